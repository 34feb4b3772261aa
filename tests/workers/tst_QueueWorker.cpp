#include "workers/QueueWorker.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>
#include <vector>

namespace {

struct EchoRequest
{
    int value = 0;
    int generation = 0;
};

} // namespace

// Answers each request with its value. While `holding` is set, a job waits for
// `release` (or for cancellation) before it answers, so tests can act while a
// job is in progress.
class EchoWorker : public QueueWorker<EchoRequest, int>
{
    Q_OBJECT

public:
    explicit EchoWorker(bool holding) : QueueWorker(nullptr), holding(holding) { startWorker(); }
    ~EchoWorker() override { stopWorker(); }

    void request(int value, int generation = 0) { enqueue({value, generation}); }
    // Replaces the queued requests of the same tens.
    void requestReplacing(int value)
    {
        enqueueReplacing({value, 0}, [value](const EchoRequest &r) { return r.value / 10 == value / 10; });
    }

    QSemaphore started;
    QSemaphore release;
    std::atomic<bool> holding;
    // Shared, so that a test can read it after the worker is gone.
    std::shared_ptr<std::atomic<bool>> sawCancel = std::make_shared<std::atomic<bool>>(false);
    // Where and in which order the thread's own set-up and tear-down ran.
    std::shared_ptr<std::vector<QString>> threadSteps = std::make_shared<std::vector<QString>>();

signals:
    void answered(int value, int generation, bool onGuiThread);

protected:
    void beginThread() override { threadSteps->push_back(stepOn(QStringLiteral("begin"))); }
    void endThread() override { threadSteps->push_back(stepOn(QStringLiteral("end"))); }
    static QString stepOn(const QString &step)
    {
        return step + (QThread::currentThread() == qApp->thread() ? QStringLiteral(" on GUI") : QString());
    }

    int work(const EchoRequest &r) override
    {
        threadSteps->push_back(QStringLiteral("work"));
        started.release();
        while (holding && !release.tryAcquire(1, 5)) {
            if (jobCancelled()) {
                *sawCancel = true;
                break;
            }
        }
        return r.value;
    }
    void deliver(const EchoRequest &r, int value) override
    {
        emit answered(value, r.generation, QThread::currentThread() == qApp->thread());
    }
};

class QueueWorkerTest : public QObject
{
    Q_OBJECT

private:
    struct Answer
    {
        int value, generation;
    };
    std::vector<Answer> answers;
    bool emittedOnGuiThread = false;
    bool receivedOffGuiThread = false;

    void listen(EchoWorker &worker)
    {
        answers.clear();
        connect(&worker, &EchoWorker::answered, this, [this](int value, int generation, bool onGui) {
            answers.push_back({value, generation});
            emittedOnGuiThread = emittedOnGuiThread || onGui;
            receivedOffGuiThread = receivedOffGuiThread || QThread::currentThread() != qApp->thread();
        });
    }
    std::vector<int> values() const
    {
        std::vector<int> v;
        for (const Answer &a : answers)
            v.push_back(a.value);
        return v;
    }

private slots:
    void answersInOrderThroughQueuedSignals()
    {
        EchoWorker worker(false);
        listen(worker);
        for (int i = 1; i <= 20; ++i)
            worker.request(i);
        QTRY_COMPARE(answers.size(), size_t(20));
        std::vector<int> expected;
        for (int i = 1; i <= 20; ++i)
            expected.push_back(i);
        QCOMPARE(values(), expected);
        QVERIFY(!emittedOnGuiThread);
        QVERIFY(!receivedOffGuiThread);
    }

    void clearDropsQueuedButNotTheJobInProgress()
    {
        EchoWorker worker(true);
        listen(worker);
        worker.request(1);
        QVERIFY(worker.started.tryAcquire(1, 5000));
        worker.request(2);
        worker.request(3);
        QCOMPARE(worker.pendingRequests(), 2);
        worker.clearQueue();
        QCOMPARE(worker.pendingRequests(), 0);
        worker.holding = false;
        worker.release.release();
        worker.request(4);
        QTRY_COMPARE(answers.size(), size_t(2));
        QCOMPARE(values(), (std::vector<int>{1, 4}));
    }

    void newerGenerationReplacesOlderWork()
    {
        EchoWorker worker(true);
        listen(worker);
        worker.request(1, 1);
        QVERIFY(worker.started.tryAcquire(1, 5000));
        worker.request(2, 1);
        worker.request(3, 2); // a new project: the rest of generation 1 is stale
        QCOMPARE(worker.pendingRequests(), 1);
        worker.request(4, 1); // late request of the old project
        QCOMPARE(worker.pendingRequests(), 1);
        QTRY_VERIFY(worker.sawCancel->load()); // the job in progress saw it is stale
        worker.holding = false;
        worker.request(5, 2);
        QTRY_COMPARE(answers.size(), size_t(2));
        QCOMPARE(values(), (std::vector<int>{3, 5}));
        QCOMPARE(answers[0].generation, 2);
    }

    void newestRequestOfAKindReplacesQueuedOnes()
    {
        EchoWorker worker(true);
        listen(worker);
        worker.request(1);
        QVERIFY(worker.started.tryAcquire(1, 5000));
        worker.requestReplacing(11);
        worker.requestReplacing(21);
        worker.requestReplacing(12);
        worker.requestReplacing(13);
        QCOMPARE(worker.pendingRequests(), 2);
        worker.holding = false;
        worker.release.release();
        QTRY_COMPARE(answers.size(), size_t(3));
        QCOMPARE(values(), (std::vector<int>{1, 21, 13}));
    }

    void threadSetUpAndTearDownRunOnTheWorkerThread()
    {
        std::shared_ptr<std::vector<QString>> steps;
        {
            EchoWorker worker(false);
            listen(worker);
            steps = worker.threadSteps;
            worker.request(1);
            QTRY_COMPARE(answers.size(), size_t(1));
        }
        QCOMPARE(*steps, (std::vector<QString>{"begin", "work", "end"}));
    }

    void destroyingIdleWorkerReturns()
    {
        QElapsedTimer timer;
        timer.start();
        {
            EchoWorker worker(false);
            worker.request(1);
            QTest::qWait(20);
        }
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }

    void stopDuringJobEndsItAndDropsItsResult()
    {
        QElapsedTimer timer;
        std::shared_ptr<std::atomic<bool>> sawCancel;
        {
            EchoWorker worker(true);
            listen(worker);
            sawCancel = worker.sawCancel;
            worker.request(1);
            worker.request(2);
            QVERIFY(worker.started.tryAcquire(1, 5000));
            timer.start();
        }
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(sawCancel->load());
        QCoreApplication::processEvents();
        QVERIFY(answers.empty());
    }
};

QTEST_GUILESS_MAIN(QueueWorkerTest)
#include "tst_QueueWorker.moc"
