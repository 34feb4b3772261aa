// The process's decode slots: never more decoding at once than there are
// slots, and the decoder whose pictures are needed soonest goes first.

#include "engine/DecodeSlots.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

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
        // the next one takes the slot that comes free.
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
};

QTEST_GUILESS_MAIN(tst_DecodeSlots)
#include "tst_DecodeSlots.moc"
