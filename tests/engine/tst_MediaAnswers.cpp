// The record of media that did not answer: when each may be tried again, how
// the wait grows while it keeps failing, and that an answer clears it. A
// record of the test's own, on a clock the test moves.

#include "engine/files/MediaAnswers.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace std::chrono_literals;

namespace {

const QString medium = QStringLiteral("/share/film.mov");

// What happens to the medium, in order: "s@T" a note of silence at T ms,
// "a@T" a note that it answered at T ms.
using Events = QStringList;

} // namespace

class TestMediaAnswers : public QObject
{
    Q_OBJECT

private slots:
    void retryRule_data();
    void retryRule();
    void waitsGrowToTheirBound();
    void changesAreSignalledFromAnyThread();
    void otherMediaAreNotHeld();
};

void TestMediaAnswers::retryRule_data()
{
    QTest::addColumn<Events>("events");
    QTest::addColumn<int>("askAt");
    QTest::addColumn<bool>("mayTry");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("retryIn");

    QTest::newRow("never noted") << Events{} << 0 << true << false << 0;
    QTest::newRow("silent: held") << Events{"s@0"} << 0 << false << true << 5000;
    QTest::newRow("silent: held until its time") << Events{"s@0"} << 4999 << false << true << 1;
    QTest::newRow("silent: its time came") << Events{"s@0"} << 5000 << true << true << 0;
    QTest::newRow("silent: tried later still") << Events{"s@0"} << 60000 << true << true << 0;
    QTest::newRow("a try that failed again doubles the wait") << Events{"s@0", "s@5000"} << 14999 << false << true
                                                              << 1;
    QTest::newRow("the doubled wait ends") << Events{"s@0", "s@5000"} << 15000 << true << true << 0;
    QTest::newRow("third failure in a row") << Events{"s@0", "s@5000", "s@15000"} << 15000 << false << true << 20000;
    QTest::newRow("readers giving up together are one failure")
        << Events{"s@0", "s@10", "s@4999"} << 4999 << false << true << 1;
    QTest::newRow("answered again") << Events{"s@0", "a@100"} << 100 << true << false << 0;
    QTest::newRow("answered after its time") << Events{"s@0", "s@5000", "a@20000"} << 20000 << true << false << 0;
    QTest::newRow("silent after an answer starts over")
        << Events{"s@0", "s@5000", "s@15000", "a@40000", "s@41000"} << 41000 << false << true << 5000;
    QTest::newRow("an answer never noted silent") << Events{"a@0"} << 0 << true << false << 0;
}

void TestMediaAnswers::retryRule()
{
    QFETCH(Events, events);
    QFETCH(int, askAt);
    QFETCH(bool, mayTry);
    QFETCH(bool, silent);
    QFETCH(int, retryIn);

    const MediaAnswers::Clock::time_point start{};
    MediaAnswers::Clock::time_point now = start;
    MediaAnswers answers;
    answers.setClock([&now] { return now; });
    for (const QString &event : events) {
        const QStringList parts = event.split(QLatin1Char('@'));
        now = start + std::chrono::milliseconds(parts[1].toInt());
        if (parts[0] == QLatin1String("s"))
            answers.noteSilent(medium);
        else
            answers.noteAnswered(medium);
    }
    now = start + std::chrono::milliseconds(askAt);
    QCOMPARE(answers.mayTry(medium), mayTry);
    QCOMPARE(answers.isSilent(medium), silent);
    QCOMPARE(answers.retryIn(medium).count(), qint64(retryIn));
    QCOMPARE(answers.silentMedia(), silent ? QStringList{medium} : QStringList{});
}

// Failing at every try, the waits go 5, 10, 20 and 40 s, then stay at 60 s.
void TestMediaAnswers::waitsGrowToTheirBound()
{
    const MediaAnswers::Clock::time_point start{};
    MediaAnswers::Clock::time_point now = start;
    MediaAnswers answers;
    answers.setClock([&now] { return now; });
    QList<qint64> waits;
    for (int i = 0; i < 7; ++i) {
        QVERIFY(answers.mayTry(medium));
        answers.noteSilent(medium);
        waits << answers.retryIn(medium).count();
        now += answers.retryIn(medium);
    }
    QCOMPARE(waits, (QList<qint64>{5000, 10000, 20000, 40000, 60000, 60000, 60000}));
    QCOMPARE(answers.waitAfter(100).count(), qint64(MediaAnswers::longestWait.count()));
}

// Notes come from readers' threads: the record tells each change once, and
// a receiver on this thread hears of it through its event loop.
void TestMediaAnswers::changesAreSignalledFromAnyThread()
{
    MediaAnswers answers;
    QStringList heard;
    connect(&answers, &MediaAnswers::changed, this, [&heard](const QString &path) { heard << path; },
            Qt::QueuedConnection);
    std::thread reader([&answers] {
        answers.noteSilent(medium);
        answers.noteSilent(medium); // the same silence: no change
        answers.noteAnswered(medium);
        answers.noteAnswered(medium); // not silent: no change
    });
    reader.join();
    QTRY_COMPARE(heard, (QStringList{medium, medium}));
}

void TestMediaAnswers::otherMediaAreNotHeld()
{
    MediaAnswers answers;
    answers.noteSilent(medium);
    QVERIFY(!answers.mayTry(medium));
    QVERIFY(answers.mayTry(QStringLiteral("/share/other.mov")));
    QVERIFY(!answers.isSilent(QStringLiteral("/share/other.mov")));
    answers.noteSilent(QString()); // no medium: nothing to remember
    QCOMPARE(answers.silentMedia(), QStringList{medium});
}

QTEST_GUILESS_MAIN(TestMediaAnswers)
#include "tst_MediaAnswers.moc"
