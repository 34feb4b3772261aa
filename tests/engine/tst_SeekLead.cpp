// How far before a target seeks in a file begin: the longest recovery seen
// between a key frame landed on and the first picture after it, per file. The rule for
// going back after a late landing is in tst_DecoderState; seeks in real
// media that begin so, in tst_VideoDecoder.

#include "engine/decoding/SeekLead.h"

#include <QTest>

#include <limits>

class TestSeekLead : public QObject
{
    Q_OBJECT

private slots:
    void leadIsTheLongestRecoveryOfAFile();
};

void TestSeekLead::leadIsTheLongestRecoveryOfAFile()
{
    const QString path = QStringLiteral("/nowhere/intra-refresh.mp4");
    const double step = 1.0 / 25.0;
    const auto landing = [](double keyShown, double firstFrame) {
        SeekLead::Landing found;
        found.keyShown = keyShown;
        found.keyDecoded = keyShown - 0.1;
        found.firstFrame = firstFrame;
        return found;
    };
    QCOMPARE(SeekLead::of(path), 0.0);
    // Counted from the key frame's decoding time.
    SeekLead::note(path, landing(2.0, 3.25), step);
    QCOMPARE(SeekLead::of(path), 1.35);
    // A shorter recovery, no key frame, no picture, the key frame's own
    // picture first, one before it: nothing that changes the lead.
    SeekLead::note(path, landing(4.0, 4.5), step);
    SeekLead::note(path, landing(std::numeric_limits<double>::quiet_NaN(), 9.0), step);
    SeekLead::note(path, landing(6.0, std::numeric_limits<double>::infinity()), step);
    SeekLead::note(path, landing(6.0, 6.0), step);
    SeekLead::note(path, landing(6.0, 5.9), step);
    QCOMPARE(SeekLead::of(path), 1.35);
    SeekLead::note(path, landing(6.0, 7.5), step);
    QCOMPARE(SeekLead::of(path), 1.6);
    QCOMPARE(SeekLead::of(QStringLiteral("/nowhere/other.mp4")), 0.0);
}

QTEST_APPLESS_MAIN(TestSeekLead)
#include "tst_SeekLead.moc"
