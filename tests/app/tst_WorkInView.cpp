// The window with its real background workers opens a project whose media
// make long jobs (the waveform and analysis of a 10-minute sound file, the
// proxy of a ProRes video) beside clips in view and clips out of view: what
// the user looks at comes first. The clips in view get their pictures before
// any clip out of view, all of them while the long jobs of the media out of
// view are still under way; the waveforms of the media in view come before
// the long file's; and a scroll of the timeline brings the pictures of the
// clips it shows before those of the clips it left.

#include "app/MainWindow.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/FixtureMedia.h"
#include "timeline/TimelineWidget.h"
#include "workers/ThumbnailGenerator.h"
#include "workers/WaveformGenerator.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QScrollBar>
#include <QSlider>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int resultTimeoutMs = 180000;
// Where the clips out of view lie, far beyond what the timeline shows.
constexpr double farOn = 3000.0;

using ProjectTestSupport::plainClip;

struct TestProject
{
    QString path;
    QSet<int> start; // clip ids of the video clips at the start
    QSet<int> far;   // clip ids of the video clips far on
    int longSound = -1, heavyVideo = -1;
    std::vector<int> mediaAtStart; // media of the clips at the start
};

// Media: the long sound file first, then a ProRes video that gets a proxy,
// two small videos and a short sound file. `count` video clips of half a
// second at the start, with the short sound file under them, and as many far
// on, with the long sound file. Clips of the long-GOP video show a picture
// decoded far from its key frame, so that each takes its worker a while.
TestProject writeProject(const QString &folder, int count)
{
    TestProject project;
    TimelineModel m;
    m.appendDefaultTrack();
    project.longSound = m.addMedia(FixtureMedia::path(QStringLiteral("pr_silence_10min.wav")), 600.0);
    project.heavyVideo = m.addMedia(FixtureMedia::path(QStringLiteral("wk_counter_prores.mov")), 12.0);
    const int longGop = m.addMedia(FixtureMedia::path(QStringLiteral("long_gop_h264.mp4")), 12.0);
    const int vp9 = m.addMedia(FixtureMedia::path(QStringLiteral("counter_vp9_vorbis.mkv")), 2.0);
    const int shortSound = m.addMedia(FixtureMedia::path(QStringLiteral("sawtooth_48k_stereo.wav")), 12.0);
    project.mediaAtStart = {longGop, vp9, shortSound};

    std::vector<Clip> clips;
    int id = 1;
    auto addGroup = [&](double from, const std::vector<int> &media, QSet<int> &ids) {
        for (int i = 0; i < count; ++i) {
            Clip clip = plainClip(id, media[std::size_t(i) % media.size()], 0, 0, from + 0.5 * i, 0.5);
            clip.sourceIn = clip.mediaId == longGop ? 9.0 : 1.0;
            clips.push_back(clip);
            ids.insert(id++);
        }
    };
    addGroup(0.0, {longGop, vp9}, project.start);
    clips.push_back(plainClip(id++, shortSound, 1, 0, 0.0, 2.0));
    addGroup(farOn, {longGop, vp9, project.heavyVideo}, project.far);
    clips.push_back(plainClip(id++, project.longSound, 1, 0, farOn, 60.0));
    m.addClips(clips);

    project.path = QDir(folder).filePath(QStringLiteral("busy.kvproj"));
    QFile file(project.path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(m.toJson()).toJson());
    return project;
}

// The clip thumbnails and waveforms of the window's workers in the order
// the window receives them.
struct Arrivals
{
    explicit Arrivals(MainWindow &window)
    {
        QObject::connect(window.thumbnailGenerator, &ThumbnailGenerator::clipThumbnailReady, &context,
                         [this](int clipId, const QImage &, int) { clips.push_back(clipId); });
        QObject::connect(window.waveformGenerator, &WaveformGenerator::waveformReady, &context,
                         [this](int mediaId, const std::vector<std::uint8_t> &, int) { waveforms.push_back(mediaId); });
    }

    QObject context;
    std::vector<int> clips;
    std::vector<int> waveforms;
};

// Shows the window at a size that shows a few seconds of the timeline, and
// gives the timeline now the zoom the window gives it once it has settled,
// so that the view moves no more by itself.
bool showSettled(MainWindow &window)
{
    window.resize(1600, 1000);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.timelineWidget->setZoomLevel(window.zoomSlider->value());
    return true;
}

// The timeline shows the clips of one group from about `from` on (up to 6
// seconds of them) and none of the other's, with the first sound row.
bool showsOneGroup(TimelineWidget *timeline, double from)
{
    const TimelineGeometry g = timeline->geometry();
    const double to = g.xToTime(timeline->width());
    return std::abs(g.xToTime(TimelineGeometry::headerWidth) - from) < 1.0 && to > from + 7.0 && to < from + farOn
           && g.rowTop(1, 0) + TimelineGeometry::trackHeight <= timeline->height();
}

} // namespace

class tst_WorkInView : public QObject
{
    Q_OBJECT

private slots:
    // Proxies go to a temporary folder of the test's own.
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));
        QCOMPARE(QDir::tempPath(), QDir(scratch.path()).canonicalPath());
    }
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void clipsInViewComeBeforeTheRest();
    void scrollBringsTheClipsItShowsFirst();

private:
    WindowTestSupport::IsolatedSettings settings;
    QTemporaryDir scratch;
};

void tst_WorkInView::clipsInViewComeBeforeTheRest()
{
    QTemporaryDir folder;
    const TestProject project = writeProject(folder.path(), 6);
    MainWindow window;
    QVERIFY(showSettled(window));
    DialogScript dialogs;
    Arrivals arrivals(window);
    // What the long jobs had made when the last picture in view came.
    bool longJobsDone = true;
    int farBefore = -1;
    QObject::connect(window.thumbnailGenerator, &ThumbnailGenerator::clipThumbnailReady, &arrivals.context, [&] {
        int start = 0;
        for (int id : arrivals.clips)
            start += project.start.contains(id) ? 1 : 0;
        if (start != project.start.size() || farBefore >= 0)
            return;
        farBefore = int(arrivals.clips.size()) - start;
        const MediaItem *sound = window.model.mediaById(project.longSound);
        const MediaItem *heavy = window.model.mediaById(project.heavyVideo);
        longJobsDone = sound->waveformReady || sound->analysisReady || heavy->proxyReady;
    });

    // The timeline shows the clips at the start: those far on, with the long
    // sound file and the video that gets a proxy, are out of view.
    QVERIFY(ProjectTestSupport::openProject(window, project.path));
    QVERIFY(showsOneGroup(window.timelineWidget, 0.0));
    QTRY_COMPARE_WITH_TIMEOUT(int(arrivals.clips.size()), project.start.size() + project.far.size(), resultTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(window.model.mediaById(project.longSound)->waveformReady, resultTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(window.model.mediaById(project.heavyVideo)->proxyReady, resultTimeoutMs);

    // The waveforms of the media in view before the long sound file's.
    const auto place = [&](int mediaId) {
        return std::find(arrivals.waveforms.begin(), arrivals.waveforms.end(), mediaId) - arrivals.waveforms.begin();
    };
    for (int medium : project.mediaAtStart)
        QVERIFY2(place(medium) < place(project.longSound), qPrintable(QString::number(medium)));
    // Every picture in view before those out of view, while the long jobs
    // were still under way.
    QCOMPARE(farBefore, 0);
    QVERIFY2(!longJobsDone, "a long job of a medium out of view finished before the pictures in view");
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_WorkInView::scrollBringsTheClipsItShowsFirst()
{
    QTemporaryDir folder;
    const TestProject project = writeProject(folder.path(), 12);
    MainWindow window;
    QVERIFY(showSettled(window));
    DialogScript dialogs;
    Arrivals arrivals(window);
    QVERIFY(window.loadProjectFile(project.path));
    QVERIFY(showsOneGroup(window.timelineWidget, 0.0));
    // At once, while the pictures of the clips at the start are being made:
    // the timeline's scroll bar now shows the clips far on.
    const double pixelsPerSecond = window.timelineWidget->geometry().pixelsPerSecond;
    window.timelineScrollBar->setValue(int(farOn * pixelsPerSecond));
    QVERIFY(showsOneGroup(window.timelineWidget, farOn));

    QTRY_COMPARE_WITH_TIMEOUT(int(arrivals.clips.size()), project.start.size() + project.far.size(), resultTimeoutMs);
    int lastFar = -1, lastStart = -1;
    for (int i = 0; i < int(arrivals.clips.size()); ++i)
        (project.far.contains(arrivals.clips[std::size_t(i)]) ? lastFar : lastStart) = i;
    QVERIFY2(lastFar < lastStart, qPrintable(QStringLiteral("the last picture far on came %1th, the last at the start %2th")
                                                 .arg(lastFar + 1)
                                                 .arg(lastStart + 1)));
    dialogs.answerButton(QMessageBox::Discard);
}

QTEST_MAIN(tst_WorkInView)
#include "tst_WorkInView.moc"
