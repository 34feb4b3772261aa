// How far before a target seeks in a file begin: the longest gap between a
// key frame landed on and the first picture after it, per file. The rule for
// going back after a late landing is in tst_DecoderState; seeks in real
// media that begin so, in tst_VideoDecoder.

#include "engine/decoding/SeekLead.h"

#include <QTest>

#include <limits>

class TestSeekLead : public QObject
{
    Q_OBJECT

private slots:
    void leadIsTheLongestGapOfAFile();
};

void TestSeekLead::leadIsTheLongestGapOfAFile()
{
    const QString path = QStringLiteral("/nowhere/intra-refresh.mp4");
    const double none = std::numeric_limits<double>::quiet_NaN();
    QCOMPARE(SeekLead::of(path), 0.0);
    SeekLead::note(path, 2.0, 3.25);
    QCOMPARE(SeekLead::of(path), 1.25);
    // A shorter gap, no key frame, no picture, a picture before its key frame:
    // nothing that changes the lead.
    SeekLead::note(path, 4.0, 4.5);
    SeekLead::note(path, none, 9.0);
    SeekLead::note(path, 6.0, std::numeric_limits<double>::infinity());
    SeekLead::note(path, 6.0, 5.9);
    QCOMPARE(SeekLead::of(path), 1.25);
    SeekLead::note(path, 6.0, 7.5);
    QCOMPARE(SeekLead::of(path), 1.5);
    QCOMPARE(SeekLead::of(QStringLiteral("/nowhere/other.mp4")), 0.0);
}

QTEST_APPLESS_MAIN(TestSeekLead)
#include "tst_SeekLead.moc"
