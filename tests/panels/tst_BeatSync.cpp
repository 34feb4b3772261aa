#include "panels/AudioBeats.h"
#include "panels/AudioToolsWidget.h"
#include "panels/BeatAnimation.h"
#include "panels/VelocitySync.h"
#include "panels/VelocitySyncCommand.h"

#include "tests/panels/AudioToolsTestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <cmath>

using namespace AudioToolsTestSupport;

namespace {

using Doubles = std::vector<double>;

std::vector<BeatSample> samples(const Doubles &times, const std::vector<float> &strengths = {})
{
    std::vector<BeatSample> out;
    for (size_t i = 0; i < times.size(); ++i)
        out.push_back({times[i], i < strengths.size() ? strengths[i] : 0.0f});
    return out;
}

// Clicks of at_clicks_100bpm.wav: every 0.6 s from 0.6 s to 9.0 s.
const double clickPeriod = 0.6;

// The analysis reports a beat up to 0.14 s before its click.
bool nearClick(double sourceTime)
{
    const double click = std::ceil(sourceTime / clickPeriod - 1e-9) * clickPeriod;
    return click - sourceTime >= 0.0 && click - sourceTime <= 0.14;
}

struct ClickProject
{
    TimelineModel model;
    QUndoStack stack;
    AudioToolsWidget panel;
    int clicksMedia = -1;
    int videoMedia = -1;

    ClickProject()
    {
        clicksMedia = addAnalysedMedia(model, QStringLiteral("at_clicks_100bpm.wav"), 10.0, false);
        videoMedia = model.addMedia(QStringLiteral("/nowhere/at_video.mp4"), 30.0);
        model.mediaById(videoMedia)->hasAudio = false;
        panel.setModel(&model, &stack);
    }

    // The click track as audio clip 1 (reversed: played from 10 s down to
    // 0 s), under selected video clip 2 from 1 s to 5 s, both targeted.
    void addClickClips(bool reversed)
    {
        addClip(model, reversed ? makeClip(1, clicksMedia, 1, 0.0, 10.0, 10.0, -1.0)
                                : makeClip(1, clicksMedia, 1, 0.0, 0.0, 10.0));
        addClip(model, makeClip(2, videoMedia, 0, 1.0, 0.0, 4.0, 1.0, true));
        panel.setTargetClips(2, 1);
    }

    void selectRow(const QString &key)
    {
        const int row = panel.beatTargetCombo->findData(key);
        QVERIFY(row >= 0);
        panel.beatTargetCombo->setCurrentIndex(row);
    }

    // The clip-local times of the keys at the peak value.
    static Doubles peakTimes(const AnimatableProperty &p, double peak)
    {
        Doubles out;
        for (auto it = p.keyframes.cbegin(); it != p.keyframes.cend(); ++it)
            if (std::abs(it.value() - peak) < 1e-9)
                out.push_back(it.key());
        return out;
    }
};

} // namespace

class BeatSyncTest : public QObject
{
    Q_OBJECT

private slots:
    void everyNth_data()
    {
        QTest::addColumn<Doubles>("beats");
        QTest::addColumn<int>("n");
        QTest::addColumn<Doubles>("kept");
        QTest::newRow("every second") << Doubles{1.0, 1.5, 2.0, 2.5} << 2 << Doubles{1.0, 2.0};
        QTest::newRow("every one") << Doubles{1.0, 1.5} << 1 << Doubles{1.0, 1.5};
        QTest::newRow("duplicates count") << Doubles{1.0, 1.0, 2.0} << 2 << Doubles{1.0, 2.0};
        QTest::newRow("more than there are") << Doubles{1.0, 2.0} << 5 << Doubles{1.0};
    }
    void everyNth()
    {
        QFETCH(Doubles, beats);
        QFETCH(int, n);
        QFETCH(Doubles, kept);
        QCOMPARE(everyNthBeat(samples(beats), n), kept);
    }

    void distinct_data()
    {
        QTest::addColumn<Doubles>("beats");
        QTest::addColumn<std::vector<float>>("strengths");
        QTest::addColumn<Doubles>("kept");
        QTest::newRow("strongest of a group")
            << Doubles{1.0, 1.2, 1.3, 1.36} << std::vector<float>{0.1f, 0.9f, 0.5f, 0.2f} << Doubles{1.2, 1.36};
        QTest::newRow("tie keeps the earlier") << Doubles{1.0, 1.1} << std::vector<float>{0.5f, 0.5f} << Doubles{1.0};
        QTest::newRow("apart") << Doubles{1.0, 1.35} << std::vector<float>{0.0f, 0.0f} << Doubles{1.0, 1.35};
    }
    void distinct()
    {
        QFETCH(Doubles, beats);
        QFETCH(std::vector<float>, strengths);
        QFETCH(Doubles, kept);
        QCOMPARE(distinctBeats(samples(beats, strengths), 0.35), kept);
    }

    // Attack and decay keys never land within 5 ms of a key already there:
    // the second beat's rise (0.954 s) and fall (1.204 s) are not added.
    void pulseKeys()
    {
        Clip clip = makeClip(1, 1, 0, 10.0, 0.0, 5.0);
        AnimatableProperty p;
        const BeatPulse pulse{2.0, 0.05, 0.2};
        applyBeatPulses(p, {10.0, 11.0, 11.004, 20.0}, clip, 1.0, pulse);
        QVERIFY(p.animated);
        const QList<double> times = p.keyframes.keys();
        const QList<double> expected{0.0, 0.2, 0.95, 1.0, 1.004, 1.2, 5.0};
        QCOMPARE(times.size(), expected.size());
        for (int i = 0; i < times.size(); ++i)
            QVERIFY2(std::abs(times[i] - expected[i]) < 1e-9, qPrintable(QString::number(times[i])));
        QCOMPARE(p.keyframes.value(0.0), 2.0); // the beat at the start replaces the base key
        QCOMPARE(p.keyframes.value(5.0), 1.0);
    }

    // Clicks at 100 beats per minute under a video clip from 1 s to 5 s: one
    // pulse per click on both scale properties, as one undo step.
    void beatKeyframesOnClickTrack()
    {
        ClickProject p;
        p.addClickClips(false);
        const Clip before = *p.model.clipById(2);
        p.selectRow(QStringLiteral("scale"));
        QCOMPARE(p.panel.peakValueSpin->value(), 1.15);

        QSignalSpy edits(&p.panel, &AudioToolsWidget::editCompleted);
        QTest::mouseClick(p.panel.applyBeatButton, Qt::LeftButton);
        QCOMPARE(edits.count(), 1);
        QCOMPARE(p.stack.count(), 1);
        QCOMPARE(p.stack.text(0), QStringLiteral("Auto-Animate to Beats"));

        const Clip &after = *p.model.clipById(2);
        const Doubles peaks = ClickProject::peakTimes(after.scaleX, 1.15);
        QCOMPARE(peaks.size(), size_t(7)); // clicks at 1.2, 1.8, ... 4.8 s
        for (double t : peaks)
            QVERIFY2(nearClick(t + 1.0), qPrintable(QString::number(t)));
        QCOMPARE(after.scaleY.keyframes, after.scaleX.keyframes);
        QCOMPARE(after.scaleX.keyframes.value(0.0), 1.0);
        QCOMPARE(after.scaleX.keyframes.value(4.0), 1.0);

        p.stack.undo();
        QCOMPARE(*p.model.clipById(2), before);
    }

    // A reversed audio clip plays its beats downward from its in-point.
    void reversedBeatClip()
    {
        ClickProject p;
        p.addClickClips(true);
        p.selectRow(QStringLiteral("rotation"));
        QCOMPARE(p.panel.peakValueSpin->value(), 15.0);
        QTest::mouseClick(p.panel.applyBeatButton, Qt::LeftButton);
        QCOMPARE(p.stack.count(), 1);

        const Doubles peaks = ClickProject::peakTimes(p.model.clipById(2)->rotation, 15.0);
        QCOMPARE(peaks.size(), size_t(7)); // timeline 1.0, 1.6, ... 4.6 s
        for (double t : peaks)
            QVERIFY2(nearClick(10.0 - (t + 1.0)), qPrintable(QString::number(t)));
    }

    void addedEffectsAndMissingTargets()
    {
        ClickProject p;
        p.addClickClips(false);

        // A header row animates nothing and disables the button.
        p.selectRow(QStringLiteral("scale"));
        p.panel.beatTargetCombo->setCurrentIndex(0);
        QVERIFY(!p.panel.applyBeatButton->isEnabled());
        QCOMPARE(p.panel.peakValueSpin->value(), 1.0);
        p.panel.onApplyBeatAnim();
        QCOMPARE(p.stack.count(), 0);

        p.selectRow(QStringLiteral("add_pixelate"));
        QCOMPARE(p.panel.peakValueSpin->value(), 50.0);
        QTest::mouseClick(p.panel.applyBeatButton, Qt::LeftButton);
        const Clip &after = *p.model.clipById(2);
        QCOMPARE(after.effects.size(), 1);
        QCOMPARE(after.effects[0].type, int(ClipEffect::Pixelate));
        QCOMPARE(ClickProject::peakTimes(after.effects[0].params[ClipEffect::PixelSize], 50.0).size(), size_t(7));

        // Without analysed audio nothing happens.
        p.model.mediaById(p.clicksMedia)->analysisReady = false;
        p.panel.onApplyBeatAnim();
        QCOMPARE(p.stack.count(), 1);
    }

    // IN 2.0 s and OUT 3.0 s of source, kept beats 1.0, 1.5, 2.5 and 3.0 s.
    void velocityPieces()
    {
        TimelineModel model;
        const int media = model.addMedia(QStringLiteral("/nowhere/at_long.mp4"), 5.0);
        Clip clip = makeClip(1, media, 0, 0.0, 0.0, 10.0);
        clip.fadeIn = 0.5;
        clip.fadeOut = 0.5;
        clip.opacity.animated = true;
        clip.opacity.keyframes = {{1.7, 0.25}, {0.0, 1.0}};
        model.addClips({clip});
        const std::vector<Clip> pieces = velocitySyncPieces(model, clip, {1.0, 1.5, 2.5, 3.0}, 2.0, 3.0);
        QCOMPARE(pieces.size(), size_t(4)); // a head, then nothing after the last beat
        const double expected[][4] = {{0.0, 1.0, 1.0, 0.0}, {1.0, 0.5, 2.0, 2.0}, {1.5, 1.0, 1.0, 3.0},
                                      {2.5, 0.5, 2.0, 4.0}};
        for (size_t i = 0; i < pieces.size(); ++i) {
            QCOMPARE(pieces[i].start, expected[i][0]);
            QCOMPARE(pieces[i].duration, expected[i][1]);
            QCOMPARE(pieces[i].speed, expected[i][2]);
            QCOMPARE(pieces[i].sourceIn, expected[i][3]);
            QCOMPARE(pieces[i].id, int(i) + 2);
        }
        QCOMPARE(pieces[0].fadeIn, 0.5);
        QCOMPARE(pieces[0].fadeOut, 0.0);
        QCOMPARE(pieces[3].fadeOut, 0.0);
        QVERIFY(!pieces[0].selected && pieces[1].selected);
        // Keys keep their timeline times: 1.7 s lies 0.2 s into the piece at 1.5 s.
        const QList<double> keys = pieces[2].opacity.keyframes.keys();
        QCOMPARE(keys.size(), 2);
        QCOMPARE(keys[0], -1.5);
        QVERIFY(std::abs(keys[1] - 0.2) < 1e-9);

        // The source runs out: no piece reads past the medium's end.
        model.mediaById(media)->duration = 4.5;
        QCOMPARE(velocitySyncPieces(model, clip, {1.0, 1.5, 2.5, 3.0}, 2.0, 3.0).size(), size_t(3));

        model.mediaById(media)->duration = 10.0;
        Clip reversed = clip;
        reversed.speed = -1.0;
        const std::vector<Clip> more = velocitySyncPieces(model, reversed, {1.0, 1.2, 2.5}, 2.0, 3.0);
        QCOMPARE(more.size(), size_t(3));
        QCOMPARE(more[1].speed, 1.0); // 1 s of source in 0.2 s would be 5x: plain speed
        QCOMPARE(more[1].sourceIn, 2.0);
        QCOMPARE(more[2].sourceIn, 2.2);
        for (const Clip &piece : more)
            QVERIFY(piece.speed > 0.0);
    }

    // Set IN and OUT at the playhead, then slice a clip under clicks at 100
    // beats per minute: one piece per beat interval at the fitting speed.
    void velocitySyncOnClickTrack()
    {
        ClickProject p;
        addClip(p.model, makeClip(1, p.clicksMedia, 1, 0.0, 0.0, 10.0));
        addClip(p.model, makeClip(2, p.videoMedia, 0, 0.0, 0.0, 4.0));
        const Clip original = *p.model.clipById(2);
        const std::vector<Clip> listBefore = p.model.clips;
        p.panel.setTargetClips(2, 1);

        p.panel.updatePlayheadTime(2.0);
        QTest::mouseClick(p.panel.setInButton, Qt::LeftButton);
        QCOMPARE(p.panel.cycleLabel->text(), QStringLiteral("Cycle IN: 2.00s"));
        p.panel.updatePlayheadTime(2.5);
        QTest::mouseClick(p.panel.setOutButton, Qt::LeftButton);
        QCOMPARE(p.panel.cycleLabel->text(), QStringLiteral("Cycle: 0.50s"));

        QSignalSpy selections(&p.panel, &AudioToolsWidget::selectionChanged);
        QTest::mouseClick(p.panel.velocitySyncButton, Qt::LeftButton);
        QCOMPARE(p.panel.cycleLabel->text(), QStringLiteral("Velocity Sync Applied!"));
        QCOMPARE(selections.count(), 1);
        QCOMPARE(p.stack.count(), 1);
        QCOMPARE(p.stack.text(0), QStringLiteral("Auto-Velocity Beat Sync"));
        QVERIFY(!p.model.clipById(2));

        std::vector<Clip> pieces;
        for (const Clip &c : p.model.clips)
            if (c.trackType == 0)
                pieces.push_back(c);
        QCOMPARE(pieces.size(), size_t(6)); // a head and five intervals between six clicks
        QVERIFY(nearClick(pieces[1].start));
        QCOMPARE(pieces[0].start, 0.0);
        QCOMPARE(pieces[0].duration, pieces[1].start);
        QCOMPARE(pieces[0].speed, 1.0);
        for (size_t i = 1; i < pieces.size(); ++i) {
            const Clip &piece = pieces[i];
            QVERIFY(std::abs(piece.duration - clickPeriod) < 0.03);
            QVERIFY(std::abs(piece.speed * piece.duration - 0.5) < 1e-9);
            QVERIFY(std::abs(piece.sourceIn - (2.0 + 0.5 * double(i - 1))) < 1e-9);
            if (i + 1 < pieces.size())
                QVERIFY(std::abs(piece.start + piece.duration - pieces[i + 1].start) < 1e-9);
        }

        p.stack.undo();
        QCOMPARE(p.model.clips, listBefore);
        p.stack.redo();
        std::vector<int> ids;
        for (const Clip &c : p.model.clips)
            if (c.trackType == 0)
                ids.push_back(c.id);
        QCOMPARE(ids, (std::vector<int>{3, 4, 5, 6, 7, 8}));
        QCOMPARE(original.id, 2);
    }

    // Slice & Sync waits for a video clip and a cycle: until it has them it
    // is disabled and its tip names what is still to set, and a Set IN or
    // Set OUT that cannot place its mark says why.
    void velocitySyncWaitsForItsCycle_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<double>("in"); // the playhead at Set IN; none when negative
        QTest::addColumn<double>("out");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("said");
        const QString setIn = QStringLiteral("Set IN at the action's start first.");
        const QString outside = QStringLiteral("Move the playhead over the selected video clip first.");
        QTest::newRow("no clip") << false << -1.0 << -1.0 << "Select a video clip first." << "";
        QTest::newRow("no marks") << true << -1.0 << -1.0 << setIn << "";
        QTest::newRow("IN only") << true << 2.0 << -1.0 << "Set OUT at the action's end first." << "";
        QTest::newRow("OUT only") << true << -1.0 << 2.5 << setIn << "";
        QTest::newRow("OUT before IN") << true << 2.5 << 2.0 << "Set OUT after IN first." << "";
        QTest::newRow("IN outside the clip") << true << 6.0 << 2.5 << setIn << outside;
        QTest::newRow("cycle set") << true << 2.0 << 2.5 << "" << "";
    }
    void velocitySyncWaitsForItsCycle()
    {
        QFETCH(bool, video);
        QFETCH(double, in);
        QFETCH(double, out);
        QFETCH(QString, missing);
        QFETCH(QString, said);
        ClickProject p;
        addClip(p.model, makeClip(1, p.clicksMedia, 1, 0.0, 0.0, 10.0));
        addClip(p.model, makeClip(2, p.videoMedia, 0, 0.0, 0.0, 4.0));
        p.panel.setTargetClips(video ? 2 : -1, 1);
        QSignalSpy status(&p.panel, &AudioToolsWidget::statusMessage);
        const auto mark = [&](double at, QPushButton *button) {
            if (at < 0.0)
                return;
            p.panel.updatePlayheadTime(at);
            QTest::mouseClick(button, Qt::LeftButton);
        };
        mark(in, p.panel.setInButton);
        mark(out, p.panel.setOutButton);
        QCOMPARE(status.isEmpty() ? QString() : status.last().at(0).toString(), said);

        QPushButton *sync = p.panel.velocitySyncButton;
        QCOMPARE(sync->isEnabled(), missing.isEmpty());
        QCOMPARE(sync->toolTip(), missing);
        const QString label = p.panel.cycleLabel->text();
        QTest::mouseClick(sync, Qt::LeftButton);
        QCOMPARE(p.stack.count(), missing.isEmpty() ? 1 : 0);
        if (missing.isEmpty())
            return;
        QCOMPARE(p.panel.cycleLabel->text(), label);
        // Run another way than by the button, it says the same.
        p.panel.onApplyVelocitySync();
        QCOMPARE(p.stack.count(), 0);
        QCOMPARE(status.last().at(0).toString(), missing);
    }

    void velocitySyncMessages()
    {
        ClickProject p;
        addClip(p.model, makeClip(2, p.videoMedia, 0, 0.0, 0.0, 4.0));
        p.panel.setTargetClips(2, -1);
        p.panel.updatePlayheadTime(3.0);
        p.panel.onSetCycleIn();
        p.panel.updatePlayheadTime(2.0);
        p.panel.onSetCycleOut();
        QCOMPARE(p.panel.cycleLabel->text(), QStringLiteral("Error: OUT must be after IN"));
        p.panel.updatePlayheadTime(3.5);
        p.panel.onSetCycleOut();
        p.panel.onApplyVelocitySync(); // no audio clip: no beats
        QCOMPARE(p.panel.cycleLabel->text(), QStringLiteral("Error: Not enough distinct beats under clip."));
        QCOMPARE(p.stack.count(), 0);
    }
};

QTEST_MAIN(BeatSyncTest)
#include "tst_BeatSync.moc"
