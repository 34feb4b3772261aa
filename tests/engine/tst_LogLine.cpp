/*
 * Compares the text formatLogLine returns for fixed time points with exact expected lines, so the
 * results do not depend on when the tests run. The expected 12:03:04 holds only once initTestCase
 * has set the process to UTC.
 */
#include "engine/system/LogLine.h"

#include <QTest>

#include <chrono>
#include <cstdlib>
#include <ctime>

// Trace lines: "[HH:MM:SS.<ms>] [tag] message", the milliseconds truncated
// and written without leading zeros. Local time is UTC here.
class LogLineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        // Makes the C library reread TZ; without it, a local time conversion may keep the zone
        // loaded earlier.
        tzset();
    }

    void format_data()
    {
        QTest::addColumn<qint64>("microseconds"); // after 12:03:04 UTC on 2024-05-06
        QTest::addColumn<QString>("line");
        QTest::newRow("whole second") << qint64(0) << "[12:03:04.0] [Decoder] message\n";
        QTest::newRow("5 ms") << qint64(5000) << "[12:03:04.5] [Decoder] message\n";
        QTest::newRow("7.9 ms is truncated") << qint64(7900) << "[12:03:04.7] [Decoder] message\n";
        QTest::newRow("70 ms") << qint64(70000) << "[12:03:04.70] [Decoder] message\n";
        // Rounding would give 1000 ms here, which no longer fits the second.
        QTest::newRow("999 ms") << qint64(999999) << "[12:03:04.999] [Decoder] message\n";
    }
    void format()
    {
        QFETCH(qint64, microseconds);
        QFETCH(QString, line);
        using namespace std::chrono;
        // 19849 days of 86400 s leave 43384 s, which is 12:03:04.
        const system_clock::time_point second{seconds(1714996984)};
        QCOMPARE(QString::fromStdString(formatLogLine(second + std::chrono::microseconds(microseconds),
                                                      "Decoder", "message")),
                 line);
    }

    // Tag and message are written as the bytes they hold.
    void bytesAsGiven()
    {
        const std::chrono::system_clock::time_point second{std::chrono::seconds(1714996984)};
        // The backslash and n stay two characters; only the closing line break is added.
        QCOMPARE(formatLogLine(second, "UI", "Cache HIT for clip 3 \\n \xe2\x9c\xa8"),
                 std::string("[12:03:04.0] [UI] Cache HIT for clip 3 \\n \xe2\x9c\xa8\n"));
    }
};

QTEST_GUILESS_MAIN(LogLineTest)
#include "tst_LogLine.moc"
