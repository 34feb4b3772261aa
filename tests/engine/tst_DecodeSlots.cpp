// The process's decode slots: never more decoding at once than there are
// slots, and the decoder whose pictures are needed soonest goes first.

#include "engine/decoding/DecodeSlots.h"

#include <QFile>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A thread that waits for a slot of `gate` and keeps it until destroyed.
// The test can hold it where it stands, as a busy machine may leave a woken
// thread without a core: a signal whose handler waits for a byte on a pipe.
// Linux: what the thread does is read from /proc.
class Waiter
{
public:
    Waiter(DecodeSlots &gate, double urgency)
    {
        if (::pipe(m_pipe) != 0)
            m_pipe[0] = m_pipe[1] = -1;
        m_thread = std::thread([this, &gate, urgency, end = m_end.get_future()] {
            t_waiter = this;
            m_tid = ::gettid();
            DecodeSlots::Hold hold(gate, urgency, 30s);
            m_got = bool(hold);
            end.wait();
        });
    }
    ~Waiter()
    {
        letGo();
        m_end.set_value();
        m_thread.join();
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;

    // Catches the signal that holds a waiter, while it lives.
    class Holding
    {
    public:
        Holding()
        {
            struct sigaction action = {};
            action.sa_handler = &Waiter::holdHere;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            sigaction(holdSignal, &action, &m_before);
        }
        ~Holding() { sigaction(holdSignal, &m_before, nullptr); }
        Holding(const Holding &) = delete;
        Holding &operator=(const Holding &) = delete;

    private:
        struct sigaction m_before = {};
    };

    // Stops the thread where it is until letGo(); true once it sleeps there.
    bool hold()
    {
        if (m_pipe[0] < 0 || pthread_kill(m_thread.native_handle(), holdSignal) != 0)
            return false;
        return QTest::qWaitFor([this] { return m_held && asleep(); }, 30000);
    }
    void letGo()
    {
        if (m_held)
            (void)!::write(m_pipe[1], "g", 1);
    }
    bool got() const { return m_got; }

    // The times the thread has gone to sleep, and whether it sleeps now.
    long sleeps() const { return status(QByteArrayLiteral("voluntary_ctxt_switches:")).toLong(); }
    bool asleep() const { return status(QByteArrayLiteral("State:")).startsWith('S'); }

private:
    static constexpr int holdSignal = SIGUSR2;

    static void holdHere(int)
    {
        const int saved = errno;
        Waiter *waiter = t_waiter;
        waiter->m_held = true;
        char byte = 0;
        while (::read(waiter->m_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        waiter->m_held = false;
        errno = saved;
    }

    QByteArray status(const QByteArray &field) const
    {
        QFile file(QStringLiteral("/proc/self/task/%1/status").arg(m_tid.load()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(field.size()).trimmed();
        return {};
    }

    static inline thread_local Waiter *t_waiter = nullptr;
    int m_pipe[2] = {-1, -1};
    std::atomic<pid_t> m_tid{0};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_got{false};
    std::promise<void> m_end;
    std::thread m_thread;
};

} // namespace

class tst_DecodeSlots : public QObject
{
    Q_OBJECT

private slots:
    void leavesACoreToThePresentingThread_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("count");
        QTest::newRow("one core") << 1 << 1;
        QTest::newRow("two cores") << 2 << 1;
        QTest::newRow("four cores") << 4 << 3;
        QTest::newRow("eight cores") << 8 << 7;
    }

    void leavesACoreToThePresentingThread()
    {
        QFETCH(int, cores);
        QFETCH(int, count);
        QCOMPARE(DecodeSlots::slotsFor(cores), count);
        QCOMPARE(DecodeSlots(DecodeSlots::slotsFor(cores)).count(), count);
    }

    void codecThreadsFollowThePictures_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<double>("pixelsPerSecond");
        QTest::addColumn<int>("threads");
        const double hd30 = 1920.0 * 1080 * 30;
        const double uhd60 = 3840.0 * 2160 * 60;
        QTest::newRow("1080p30, two cores") << 2 << hd30 << 1;
        QTest::newRow("1080p30, eight cores") << 8 << hd30 << 4;
        QTest::newRow("1080p30, sixteen cores") << 16 << hd30 << 6;
        QTest::newRow("1080p60, two cores") << 2 << 2 * hd30 << 2;
        QTest::newRow("4K60, one core") << 1 << uhd60 << 2;
        QTest::newRow("4K60, three cores") << 3 << uhd60 << 4;
        QTest::newRow("4K60, eight cores") << 8 << uhd60 << 8;
        QTest::newRow("4K60, sixteen cores") << 16 << uhd60 << 8;
        QTest::newRow("8K60, 32 cores") << 32 << 4 * uhd60 << 16;
        QTest::newRow("no rate known") << 8 << 0.0 << 4;
    }

    void codecThreadsFollowThePictures()
    {
        QFETCH(int, cores);
        QFETCH(double, pixelsPerSecond);
        QFETCH(int, threads);
        QCOMPARE(DecodeSlots::codecThreadsFor(cores, pixelsPerSecond), threads);
    }

    void neverMoreHoldersThanSlots_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
    }

    void neverMoreHoldersThanSlots()
    {
        QFETCH(int, count);
        DecodeSlots gate(count);
        std::atomic<int> holding{0};
        std::atomic<int> most{0};
        std::atomic<int> taken{0};
        constexpr int threads = 6;
        constexpr int rounds = 200;
        std::vector<std::thread> decoders;
        for (int i = 0; i < threads; ++i)
            decoders.emplace_back([&, i] {
                for (int round = 0; round < rounds; ++round) {
                    DecodeSlots::Hold hold;
                    while (!hold.acquire(gate, double((i + round) % 3), 30s)) {
                    }
                    const int now = ++holding;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::yield();
                    --holding;
                    ++taken;
                }
            });
        for (std::thread &t : decoders)
            t.join();
        QCOMPARE(taken.load(), threads * rounds);
        QVERIFY2(most.load() <= count, qPrintable(QString::number(most.load())));
        QCOMPARE(gate.inUse(), 0);
        QCOMPARE(gate.waiting(), 0);
    }

    void soonestNeededGoesFirst()
    {
        // Waiters with 2 s, 0.5 s and no pictures queued (a seek's target)
        // are served from the one whose pictures are needed soonest.
        DecodeSlots gate(1);
        DecodeSlots::Hold held(gate, 0.0, 30s);
        QVERIFY(held);
        std::mutex mutex;
        std::vector<double> order;
        std::vector<std::thread> waiters;
        for (double urgency : {2.0, -1.0, 0.5})
            waiters.emplace_back([&, urgency] {
                DecodeSlots::Hold hold(gate, urgency, 30s);
                if (!hold)
                    return;
                std::lock_guard lock(mutex);
                order.push_back(urgency);
            });
        QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 3, 30000);
        held.reset();
        for (std::thread &t : waiters)
            t.join();
        QCOMPARE(order, (std::vector<double>{-1.0, 0.5, 2.0}));
    }

    void aWaiterThatGivesUpLetsTheNextGo()
    {
        // The first in line stops waiting (its decoder was asked to stop):
        // it leaves the line, and the next one takes the slot that comes free.
        DecodeSlots gate(1);
        DecodeSlots::Hold held(gate, 0.0, 30s);
        QVERIFY(held);
        std::atomic<bool> laterGot{false};
        std::thread later([&] { laterGot = bool(DecodeSlots::Hold(gate, 1.0, 30s)); });
        QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 1, 30000);
        QVERIFY(!gate.acquire(-1.0, 1ms)); // first in line, gives up at once
        held.reset();
        later.join();
        QVERIFY(laterGot);
        QCOMPARE(gate.inUse(), 0);
    }

    void aWaiterThatTakesASlotWakesTheNext()
    {
        // Both slots come free while both waiters are held, as a busy machine
        // may leave woken threads waiting for a core. The later one looks
        // first, finds the sooner one still ahead of it, and waits again.
        // Then the sooner one takes a slot: the one left is the later one's,
        // which only a wake from the sooner one tells it.
        Waiter::Holding holding;
        DecodeSlots gate(2);
        DecodeSlots::Hold first(gate, 0.0, 30s);
        DecodeSlots::Hold second(gate, 0.0, 30s);
        QVERIFY(first && second);
        Waiter sooner(gate, -1.0);
        Waiter later(gate, 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 2, 30000);
        QVERIFY(sooner.hold());
        QVERIFY(later.hold());
        first.reset();
        second.reset();
        const long sleeps = later.sleeps();
        later.letGo();
        QTRY_VERIFY_WITH_TIMEOUT(later.sleeps() > sleeps && later.asleep(), 30000);
        QVERIFY(!later.got());
        QCOMPARE(gate.inUse(), 0);

        sooner.letGo();
        // Well within the 30 s the later one would wait unwoken.
        QTRY_VERIFY_WITH_TIMEOUT(sooner.got() && later.got(), 10000);
        QCOMPARE(gate.inUse(), 2);
        QCOMPARE(gate.waiting(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_DecodeSlots)
#include "tst_DecodeSlots.moc"
