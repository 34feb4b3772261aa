/*
 * Tests finding the silent ranges of a clip and cutting them out. The detection test feeds made-up
 * waveforms straight to the search; the others go through the panel, which first analyses the
 * targeted clip into a list of checkable rows and then removes the checked ranges as one undo
 * step. Ranges are kept in source time and shown in timeline time, so the tests vary the clip's
 * start, source offset and direction. The analysis has to run before the removal, which works on
 * the ranges it left in the panel.
 */
#include "panels/AudioToolsWidget.h"
#include "panels/SilenceRemoval.h"

#include "tests/panels/AudioToolsTestSupport.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <cmath>

using namespace AudioToolsTestSupport;

namespace {

using Doubles = std::vector<double>;

bool near(double a, double b, double tolerance = 0.011)
{
    return std::abs(a - b) <= tolerance;
}

// at_silences.wav / at_silences_av.mkv: 9 s of tone, silent 2.0-3.5 s and
// 6.0-7.0 s; with the default padding the ranges are 2.15-3.35 and 6.15-6.85 s.
struct SilenceProject
{
    // The panel is given pointers to the model and the stack, so both are declared first and
    // destroyed last.
    TimelineModel model;
    QUndoStack stack;
    AudioToolsWidget panel;

    SilenceProject() { panel.setModel(&model, &stack); }

    // at_silences.wav as a selected audio clip, targeted as the window
    // targets a selection; returns the medium's id.
    int addSilencesClip(double start, double sourceIn, double duration, double speed = 1.0)
    {
        const int media = addAnalysedMedia(model, QStringLiteral("at_silences.wav"), 9.0, false);
        addClip(model, makeClip(1, media, 1, start, sourceIn, duration, speed, true));
        // The first id is the video clip's and the second the audio clip's; -1 means none.
        panel.setTargetClips(-1, 1);
        return media;
    }

    // Selects this clip alone and targets it by its track type. An id that is not in the model
    // clears the selection but leaves the panel's targets as they were.
    void select(int clipId)
    {
        for (Clip &c : model.clips) {
            c.selected = c.id == clipId;
            if (c.selected)
                panel.setTargetClips(c.trackType == 0 ? c.id : -1, c.trackType == 1 ? c.id : -1);
        }
    }

    // Messages are shown as rows of the same list, so they are returned here too.
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < panel.silenceList->count(); ++i)
            out << panel.silenceList->item(i)->text();
        return out;
    }

    // Returns copies in model order, so a result taken before an undo can still be compared after
    // the redo.
    std::vector<Clip> clipsOnTrack(int trackType) const
    {
        std::vector<Clip> out;
        for (const Clip &c : model.clips)
            if (c.trackType == trackType)
                out.push_back(c);
        return out;
    }
};

} // namespace

class SilenceRemovalTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs of silent bytes in a waveform of 100 bytes per second.
    void detection_data()
    {
        QTest::addColumn<int>("quietByte");
        QTest::addColumn<int>("runLength");
        QTest::addColumn<int>("tail");
        QTest::addColumn<double>("speed");
        QTest::addColumn<Doubles>("ranges");
        // Default criteria: level 5, at least 50 samples after 2 x 15 of padding.
        QTest::newRow("80 samples") << 5 << 80 << 100 << 1.0 << Doubles{1.15, 1.65};
        // The padding takes 30 samples off a run: 80 leave exactly the 50 required, 79 leave 49
        // and are dropped.
        QTest::newRow("79 samples") << 0 << 79 << 100 << 1.0 << Doubles{};
        // The level itself still counts as silent: 5 is found in the first row, 6 is not.
        QTest::newRow("loud at 6") << 6 << 80 << 100 << 1.0 << Doubles{};
        // A run that reaches the end of the waveform is closed there: 1.00 to 2.00 s, less 0.15 s
        // on each side, gives 1.15 to 1.85 s.
        QTest::newRow("open at the end") << 0 << 100 << 0 << 1.0 << Doubles{1.15, 1.85};
        // Reversed, in at 3 s: the clip plays 3 s down to 0 s.
        QTest::newRow("reversed") << 0 << 80 << 100 << -1.0 << Doubles{1.15, 1.65};
    }
    void detection()
    {
        QFETCH(int, quietByte);
        QFETCH(int, runLength);
        QFETCH(int, tail);
        QFETCH(double, speed);
        QFETCH(Doubles, ranges);
        MediaItem media;
        // One second of loud samples comes first, so each quiet run starts at 1.00 s.
        media.waveform = QVector<std::uint8_t>(100, 200);
        media.waveform += QVector<std::uint8_t>(runLength, std::uint8_t(quietByte));
        media.waveform += QVector<std::uint8_t>(tail, 200);
        const double length = media.waveform.size() / 100.0;
        // A reversed clip enters at the end of its source and plays down to 0, so its source
        // offset is the full length.
        const Clip clip = makeClip(1, 1, 1, 0.0, speed > 0 ? 0.0 : length, length, speed);
        const std::vector<SilenceRange> found = detectSilences(media, clip, SilenceCriteria());
        // Flattened to start, end, start, end, so that one list describes any number of ranges.
        Doubles flat;
        for (const SilenceRange &r : found)
            flat.insert(flat.end(), {r.start, r.end});
        // Checked first, because the loop below indexes both lists by the size of one.
        QCOMPARE(flat.size(), ranges.size());
        for (size_t i = 0; i < flat.size(); ++i)
            QVERIFY2(near(flat[i], ranges[i], 1e-9), qPrintable(QString::number(flat[i])));
    }

    void analyzeAndRemove()
    {
        SilenceProject p;
        // The clip starts at 1 s, so the rows show the source ranges one second later: 2.15 s is
        // listed as 3.15 s.
        p.addSilencesClip(1.0, 0.0, 9.0);
        const std::vector<Clip> before = p.model.clips;

        QTest::mouseClick(p.panel.analyzeButton, Qt::LeftButton);
        QCOMPARE(p.rows(), (QStringList{QStringLiteral("Silence 1: 3.15s - 4.35s (1.20s)"),
                                        QStringLiteral("Silence 2: 7.15s - 7.85s (0.70s)")}));
        QVERIFY(p.panel.removeSilencesButton->isEnabled());

        QSignalSpy edits(&p.panel, &AudioToolsWidget::editCompleted);
        QTest::mouseClick(p.panel.removeSilencesButton, Qt::LeftButton);
        // Both ranges go in a single edit, with one signal and one entry on the undo stack.
        QCOMPARE(edits.count(), 1);
        QCOMPARE(p.stack.count(), 1);
        QCOMPARE(p.stack.text(0), QStringLiteral("Remove Silences"));
        QCOMPARE(p.panel.silenceList->count(), 0);
        QVERIFY(!p.panel.removeSilencesButton->isEnabled());

        const std::vector<Clip> pieces = p.clipsOnTrack(1);
        QCOMPARE(pieces.size(), size_t(3));
        // Start, source offset and duration of each piece. The second starts where the first ends,
        // 1.0 + 2.15 = 3.15, and runs from 3.35 to 6.15 s of source, which is 2.8 s; the third
        // follows at 3.15 + 2.8 = 5.95.
        const double expected[][3] = {{1.0, 0.0, 2.15}, {3.15, 3.35, 2.8}, {5.95, 6.85, 2.15}};
        for (size_t i = 0; i < 3; ++i) {
            QVERIFY2(near(pieces[i].start, expected[i][0]), qPrintable(QString::number(pieces[i].start)));
            QVERIFY(near(pieces[i].sourceIn, expected[i][1]));
            QVERIFY(near(pieces[i].duration, expected[i][2]));
            QVERIFY(pieces[i].selected);
        }

        p.stack.undo();
        QCOMPARE(p.model.clips, before);
        p.stack.redo();
        // Redo has to bring back the same pieces in every compared field, not just similar ones.
        QCOMPARE(p.clipsOnTrack(1), pieces);
    }

    // A linked video and audio pair: both cut at the same source offsets, the
    // keys move with their pieces, the fades stay on the outer ends, and the
    // shorter audio clip never grows past its own material.
    void linkedPair()
    {
        SilenceProject p;
        const int media = addAnalysedMedia(p.model, QStringLiteral("at_silences_av.mkv"), 9.0, true);
        Clip video = makeClip(1, media, 0, 0.0, 0.0, 9.0);
        video.linkId = 1;
        video.fadeIn = 0.5;
        video.fadeOut = 0.4;
        video.opacity.animated = true;
        // Opacity falls from 1.0 to 0.3 over 4 s; the first cut, from 2.15 to 3.35 s, lies inside
        // that slope.
        video.opacity.keyframes = {{0.0, 1.0}, {4.0, 0.3}};
        video.selected = true;
        Clip audio = makeClip(2, media, 1, 0.0, 0.0, 8.0);
        audio.linkId = 1;
        addClip(p.model, video);
        addClip(p.model, audio);
        // With ripple off, the gaps left by the removed ranges stay open.
        p.panel.rippleCheck->setChecked(false);
        p.panel.onAnalyzeSilence();
        QCOMPARE(p.panel.silences.size(), size_t(2));
        p.panel.onStripSilence();
        QCOMPARE(p.stack.count(), 1);

        const std::vector<Clip> videos = p.clipsOnTrack(0);
        const std::vector<Clip> audios = p.clipsOnTrack(1);
        QCOMPARE(videos.size(), size_t(3));
        QCOMPARE(audios.size(), size_t(3));
        for (const Clip &c : videos) {
            QCOMPARE(c.linkId, 1);
            QVERIFY(c.selected);
        }
        // Without ripple each piece stays where its material was.
        QVERIFY(near(videos[1].start, 3.35));
        // The clip began at 0 on both scales, so a piece that has not moved starts at its own
        // source offset.
        QVERIFY(near(videos[1].start, videos[1].sourceIn, 1e-9));
        QVERIFY(near(videos[2].duration, 2.15));
        QVERIFY(near(audios[2].duration, 1.15)); // 6.85 s to the audio clip's end at 8 s
        // The key at 4.0 s lies 0.65 s into the piece that starts at 3.35 s.
        QVERIFY(near(videos[1].opacity.valueAt(4.0 - videos[1].start), 0.3, 1e-9));
        // The piece opens at the value the slope had at 3.35 s, about 0.41, and not at 1.0 or 0.3.
        QVERIFY(near(videos[1].opacity.valueAt(0.0), 1.0 - 0.7 * 3.35 / 4.0, 0.01));
        QCOMPARE(videos[0].fadeIn, 0.5);
        QCOMPARE(videos[0].fadeOut, 0.0);
        QCOMPARE(videos[1].fadeIn, 0.0);
        QCOMPARE(videos[1].fadeOut, 0.0);
        QCOMPARE(videos[2].fadeIn, 0.0);
        QCOMPARE(videos[2].fadeOut, 0.4);

        p.stack.undo();
        QCOMPARE(p.model.clips.size(), size_t(2));
        QCOMPARE(*p.model.clipById(1), video);
        QCOMPARE(*p.model.clipById(2), audio);
    }

    // Ranges found on one clip cut another clip only within its own source.
    void rangesFromAnotherClip()
    {
        SilenceProject p;
        const int media = p.addSilencesClip(0.0, 0.0, 9.0);
        // Plays 4 to 9 s of the same source, placed at 20 s on the timeline.
        addClip(p.model, makeClip(2, media, 1, 20.0, 4.0, 5.0));
        p.select(1);
        p.panel.onAnalyzeSilence();
        QCOMPARE(p.panel.silences.size(), size_t(2));
        // Changing the selection keeps the ranges found on clip 1, so the removal below applies
        // them to clip 2.
        p.select(2);
        p.panel.onStripSilence();

        std::vector<Clip> pieces;
        // Clips 1 and 2 were made by the test; the pieces get higher ids.
        for (const Clip &c : p.model.clips)
            if (c.id > 2)
                pieces.push_back(c);
        // The range 2.15 to 3.35 s lies before this clip's source, so only 6.15 to 6.85 s cuts it.
        // The first piece lasts 6.15 - 4.0 = 2.15 s, and the second follows at 22.15 s.
        QCOMPARE(pieces.size(), size_t(2));
        QVERIFY(near(pieces[0].sourceIn, 4.0, 1e-9));
        QVERIFY(near(pieces[0].duration, 2.15));
        QVERIFY(near(pieces[0].start, 20.0, 1e-9));
        QVERIFY(near(pieces[1].sourceIn, 6.85));
        QVERIFY(near(pieces[1].duration, 2.15));
        QVERIFY(near(pieces[1].start, 22.15));
    }

    // A reversed clip is analysed and cut over the source it plays.
    void reversedClip()
    {
        SilenceProject p;
        p.addSilencesClip(0.0, 9.0, 9.0, -1.0);
        p.panel.onAnalyzeSilence();
        // Played backwards, 6.15-6.85 s of source lies at 2.15-2.85 s.
        QCOMPARE(p.rows(), (QStringList{QStringLiteral("Silence 1: 5.65s - 6.85s (1.20s)"),
                                        QStringLiteral("Silence 2: 2.15s - 2.85s (0.70s)")}));
        // The rows above are numbered in source order, so on a reversed clip the first silence is
        // the later one on the timeline: source 2.15 to 3.35 s shows at 9 - 3.35 = 5.65 to 6.85 s.
        p.panel.onStripSilence();
        const std::vector<Clip> pieces = p.clipsOnTrack(1);
        QCOMPARE(pieces.size(), size_t(3));
        // Each piece enters at the upper end of its source and plays down: 9.0 to 6.85, 6.15 to
        // 3.35, and 2.15 to 0 s. The durations stay positive.
        const double expected[][3] = {{0.0, 9.0, 2.15}, {2.15, 6.15, 2.8}, {4.95, 2.15, 2.15}};
        for (size_t i = 0; i < 3; ++i) {
            QVERIFY2(near(pieces[i].start, expected[i][0]), qPrintable(QString::number(pieces[i].start)));
            QVERIFY2(near(pieces[i].sourceIn, expected[i][1]), qPrintable(QString::number(pieces[i].sourceIn)));
            QVERIFY(near(pieces[i].duration, expected[i][2]));
            QCOMPARE(pieces[i].speed, -1.0);
        }
    }

    // Each step removes the cause of the previous message, which shows the order of the checks: no
    // audio, waveform not ready, nothing found.
    void messages()
    {
        SilenceProject p;
        const int media = p.model.addMedia(QStringLiteral("/nowhere/at_mute.mp4"), 4.0);
        Clip clip = makeClip(1, media, 0, 0.0, 0.0, 4.0);
        clip.selected = true;
        addClip(p.model, clip);
        p.model.mediaById(media)->hasAudio = false;
        p.panel.onAnalyzeSilence();
        QCOMPARE(p.rows(), QStringList{QStringLiteral("Selected clip has no audio.")});
        p.model.mediaById(media)->hasAudio = true;
        p.panel.onAnalyzeSilence();
        QCOMPARE(p.rows(),
                 QStringList{QStringLiteral("Audio is still analyzing. Please wait a moment and try again.")});
        // Four seconds of samples at 100, far above the silence level of 5.
        p.model.mediaById(media)->waveform = QVector<std::uint8_t>(400, 100);
        p.model.mediaById(media)->waveformReady = true;
        p.panel.onAnalyzeSilence();
        QCOMPARE(p.rows(), QStringList{QStringLiteral("No silences found matching the criteria.")});
        // A message row has no check box, so the removal below has no range to take from it and
        // pushes nothing.
        QCOMPARE(p.panel.silenceList->item(0)->flags() & Qt::ItemIsUserCheckable, Qt::ItemFlags());
        p.panel.onStripSilence();
        QCOMPARE(p.stack.count(), 0);
    }

    // Unchecked rows are spared; nothing checked removes nothing.
    void uncheckedRows()
    {
        SilenceProject p;
        p.addSilencesClip(0.0, 0.0, 9.0);
        p.panel.onAnalyzeSilence();
        p.panel.silenceList->item(0)->setCheckState(Qt::Unchecked);
        p.panel.silenceList->item(1)->setCheckState(Qt::Unchecked);
        p.panel.onStripSilence();
        QCOMPARE(p.stack.count(), 0);
        // No new analysis is needed, since a removal with nothing checked keeps the rows and
        // ranges. One checked range then cuts the clip into two pieces.
        p.panel.silenceList->item(1)->setCheckState(Qt::Checked);
        p.panel.onStripSilence();
        QCOMPARE(p.clipsOnTrack(1).size(), size_t(2));
    }
};

QTEST_MAIN(SilenceRemovalTest)
#include "tst_SilenceRemoval.moc"
