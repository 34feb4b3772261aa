#include "workers/QueueWorker.h"
#include "workers/WorkInView.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>
#include <set>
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

namespace {

struct StepRequest
{
    int value = 0;
    int generation = 0;
    bool steps = false; // a long job that lets others first between its steps
    bool holds = false; // a job that waits for `finish` without letting others first
};

} // namespace

// Answers each request with its value. A long job steps every few
// milliseconds, letting others first after each step, until `finish` gives it
// a permit; a holding job waits for one without letting others first. Each
// job counts its steps, by value.
class StepWorker : public QueueWorker<StepRequest, int>
{
    Q_OBJECT

public:
    explicit StepWorker(bool counts) : QueueWorker(nullptr)
    {
        countsInView = counts;
        startWorker();
    }
    ~StepWorker() override { stopWorker(); }

    void request(int value, bool steps = false, bool holds = false) { enqueue({value, 0, steps, holds}); }
    void showInView(std::set<int> values)
    {
        setInView([values](const StepRequest &r) { return values.count(r.value) > 0; });
    }
    int stepsOf(int value) const { return steps[value % 10].load(); }

    QSemaphore started; // one permit as each long or holding job starts
    QSemaphore finish;  // one permit ends the innermost long or holding job

signals:
    void answered(int value);

protected:
    int work(const StepRequest &r) override
    {
        if (!r.steps && !r.holds)
            return r.value;
        started.release();
        while (!jobCancelled() && !finish.tryAcquire(1, 2)) {
            if (r.steps) {
                ++steps[r.value % 10];
                letOthersFirst();
            }
        }
        return r.value;
    }
    void deliver(const StepRequest &r, int value) override { emit answered(value); }

private:
    std::atomic<int> steps[10] = {};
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

    std::vector<int> stepAnswers;
    void listenSteps(StepWorker &worker)
    {
        stepAnswers.clear();
        connect(&worker, &StepWorker::answered, this, [this](int value) { stepAnswers.push_back(value); });
    }
    bool answered(int value) const
    {
        return std::find(stepAnswers.begin(), stepAnswers.end(), value) != stepAnswers.end();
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

    // Requests queued behind a job that lets nothing through come in view
    // first, each group in the order asked; a new view ranks the queue again.
    void requestsInViewGoFirst_data()
    {
        QTest::addColumn<std::set<int>>("before");
        QTest::addColumn<std::set<int>>("after");
        QTest::addColumn<std::vector<int>>("order");
        QTest::newRow("nothing in view") << std::set<int>{} << std::set<int>{} << std::vector<int>{0, 1, 2, 3, 4};
        QTest::newRow("in view as asked") << std::set<int>{2, 4} << std::set<int>{2, 4} << std::vector<int>{0, 2, 4, 1, 3};
        QTest::newRow("view moved meanwhile") << std::set<int>{2, 4} << std::set<int>{3} << std::vector<int>{0, 3, 1, 2, 4};
        QTest::newRow("view left") << std::set<int>{1} << std::set<int>{} << std::vector<int>{0, 1, 2, 3, 4};
    }
    void requestsInViewGoFirst()
    {
        QFETCH(std::set<int>, before);
        QFETCH(std::set<int>, after);
        QFETCH(std::vector<int>, order);
        StepWorker worker(true);
        listenSteps(worker);
        worker.showInView(before);
        worker.request(0, false, true);
        QVERIFY(worker.started.tryAcquire(1, 5000));
        for (int value = 1; value <= 4; ++value)
            worker.request(value);
        worker.showInView(after);
        worker.finish.release();
        QTRY_COMPARE(stepAnswers.size(), order.size());
        QCOMPARE(stepAnswers, order);
    }

    // A long job (1) lets a request queued behind it (2) run inside it: at
    // once when that one is in view and the long job is not, after a slice
    // when both are of a kind; never the rest inside a job in view.
    void longJobLetsOthersThrough_data()
    {
        QTest::addColumn<bool>("longInView");
        QTest::addColumn<bool>("shortInView");
        QTest::addColumn<bool>("inside");
        QTest::newRow("in view beside the rest") << false << true << true;
        QTest::newRow("rest beside the rest") << false << false << true;
        QTest::newRow("in view beside in view") << true << true << true;
        QTest::newRow("rest beside in view") << true << false << false;
    }
    void longJobLetsOthersThrough()
    {
        QFETCH(bool, longInView);
        QFETCH(bool, shortInView);
        QFETCH(bool, inside);
        StepWorker worker(false);
        listenSteps(worker);
        std::set<int> inView;
        if (longInView)
            inView.insert(1);
        if (shortInView)
            inView.insert(2);
        worker.showInView(inView);
        worker.request(1, true);
        QVERIFY(worker.started.tryAcquire(1, 5000));
        worker.request(2);
        if (inside) {
            QTRY_VERIFY(answered(2));
            QVERIFY(!answered(1));
        } else {
            // Long past a slice of steps, the short job still waits.
            const int stepsNow = worker.stepsOf(1);
            QTRY_VERIFY(worker.stepsOf(1) > stepsNow + 4 * int(StepWorker::slice.count() / 2));
            QCoreApplication::processEvents();
            QVERIFY(stepAnswers.empty());
        }
        worker.finish.release();
        QTRY_COMPARE(stepAnswers.size(), size_t(2));
        QCOMPARE(stepAnswers, inside ? (std::vector<int>{2, 1}) : (std::vector<int>{1, 2}));
    }

    // Long jobs run inside one another at most `deepest` deep: the next one
    // waits for one of them to end.
    void longJobsNestBoundedly()
    {
        StepWorker worker(false);
        listenSteps(worker);
        for (int value = 1; value <= StepWorker::deepest + 2; ++value)
            worker.request(value, true);
        QVERIFY(worker.started.tryAcquire(StepWorker::deepest + 1, 30000));
        // The innermost steps on, well past its slices, and none starts inside it.
        const int innermost = StepWorker::deepest + 1;
        QTRY_VERIFY(worker.stepsOf(innermost) > 4 * int(StepWorker::slice.count() / 2));
        QCOMPARE(worker.started.available(), 0);
        worker.finish.release();
        QTRY_COMPARE(stepAnswers, std::vector<int>{innermost});
        // The last one runs once the innermost has ended, inside the next.
        QVERIFY(worker.started.tryAcquire(1, 30000));
        worker.finish.release(StepWorker::deepest + 1);
        QTRY_COMPARE(stepAnswers.size(), size_t(StepWorker::deepest + 2));
        QCOMPARE(stepAnswers.back(), 1);
    }

    // The long jobs of the rest in one worker wait between their steps while
    // another worker has work in view, and go on once it is done.
    void workInViewHoldsTheRestElsewhere()
    {
        StepWorker shown(true);
        StepWorker rest(false);
        listenSteps(rest);
        rest.request(1, true);
        QVERIFY(rest.started.tryAcquire(1, 5000));
        QTRY_VERIFY(rest.stepsOf(1) > 0);

        shown.showInView({5});
        shown.request(5, true);
        QVERIFY(shown.started.tryAcquire(1, 5000));
        QVERIFY(WorkInView::pending() >= 1);
        // The job in view steps on while the other makes one step at most.
        const int restSteps = rest.stepsOf(1);
        QTRY_VERIFY(shown.stepsOf(5) > 50);
        QVERIFY(rest.stepsOf(1) <= restSteps + 1);

        shown.finish.release();
        QTRY_COMPARE(WorkInView::pending(), 0);
        QTRY_VERIFY(rest.stepsOf(1) > restSteps + 10);
        rest.finish.release();
        QTRY_COMPARE(stepAnswers, std::vector<int>{1});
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
