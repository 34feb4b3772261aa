// What the timeline paints, read back from a grab of the shown widget at a
// few places the geometry names: clip bodies, selection, status strips and
// badges, fades, overlaps, transitions, the playhead, the ruler, headers, the
// rubber band, and the clip-body cache across projects.

#include "model/ClipSetCommands.h"
#include "tests/timeline/TimelineTestSupport.h"

#include <QPainter>

#include <cmath>

using namespace TimelineTest;
using ModelBuilders::clip;

namespace {

bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// `top` with its alpha over an opaque `bottom`.
QColor over(QColor top, QColor bottom)
{
    const double a = top.alphaF();
    auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

#define COMPARE_PIXEL(image, point, colour)                                                                         \
    do {                                                                                                           \
        const QColor got_ = (image).pixelColor(point);                                                             \
        QVERIFY2(near(got_, colour), qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")                \
                                                    .arg((point).x()).arg((point).y())                             \
                                                    .arg(describe(got_), describe(colour))));                      \
    } while (false)

// Some pixel within `radius` of the point has the colour.
bool nearby(const QImage &image, QPoint p, QColor colour, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (near(image.pixelColor(p + QPoint(dx, dy)), colour, 6))
                return true;
    return false;
}

QImage grab(Fixture &f)
{
    return f.widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage solid(QColor colour)
{
    QImage image(100, 60, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

const QColor rowEven(35, 35, 35);
const QColor videoBody(60, 60, 60);
const QColor selectedBody(70, 130, 180);

} // namespace

class TimelinePaintingTest : public QObject
{
    Q_OBJECT

private slots:
    void bodiesSelectionAndRows();
    void statusStrip_data();
    void statusStrip();
    void badgeNeedsWidth_data();
    void badgeNeedsWidth();
    void fadeRampAndHandles();
    void overlapCross_data();
    void overlapCross();
    void transitionBoxes();
    void playheadAndRuler();
    void headersAndLevels();
    void hoveredLevelLine();
    void wideClipBeyondCache();
    void narrowClipsDrawBodyOnly();
    void manyClipsShowZoomedOut_data();
    void manyClipsShowZoomedOut();
    void rubberBand();
    void newProjectShowsNoOldThumbnail_data();
    void newProjectShowsNoOldThumbnail();
    void cacheDropsRemovedClips();
};

void TimelinePaintingTest::bodiesSelectionAndRows()
{
    Fixture f;
    f.add({clip(1, 1, 3), clip(2, 5, 3), clip(3, 1, 3, 0, 1)});
    f.model.clipById(2)->selected = true;
    const QImage image = grab(f);
    const int top = f.rowTop(0, 0);
    COMPARE_PIXEL(image, QPoint(f.x(2.5), top + 45), videoBody);
    COMPARE_PIXEL(image, QPoint(f.x(6.5), top + 45), selectedBody);
    QVERIFY(nearby(image, QPoint(f.x(5), top + 45), QColor(255, 200, 0))); // the outline
    COMPARE_PIXEL(image, QPoint(f.x(4.5), top + 45), rowEven);
    COMPARE_PIXEL(image, QPoint(f.x(2.5), f.rowTop(1, 0) + 45), QColor(40, 60, 40));
    COMPARE_PIXEL(image, QPoint(f.x(9), f.rowTop(1, 0) + 45), rowEven);
    COMPARE_PIXEL(image, QPoint(f.x(9), 300), QColor(20, 20, 20)); // below the rows
    COMPARE_PIXEL(image, QPoint(f.x(2.5), top + 1), QColor(255, 120, 0)); // a file still making its proxy
    COMPARE_PIXEL(image, QPoint(f.x(2.5), f.rowTop(1, 0) + 1), QColor(40, 60, 40)); // audio has no strip
}

void TimelinePaintingTest::statusStrip_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("optical flow rendering") << "flow" << QColor(220, 50, 50);
    QTest::newRow("optical flow ready") << "flow ready" << QColor(140, 80, 230);
    QTest::newRow("proxy ready") << "proxy" << QColor(40, 180, 40);
    QTest::newRow("file without proxy") << "file" << QColor(255, 120, 0);
    QTest::newRow("still image") << "image" << QColor(80, 80, 80);
    QTest::newRow("solid colour") << "colour" << QColor(80, 80, 80);
}

void TimelinePaintingTest::statusStrip()
{
    QFETCH(QString, state);
    QFETCH(QColor, colour);
    Fixture f;
    Clip c = clip(1, 1, 5);
    if (state.startsWith(QLatin1String("flow"))) {
        c.interpolation = 2;
        c.opticalFlowReady = state == QLatin1String("flow ready");
    } else if (state == QLatin1String("proxy")) {
        f.model.mediaById(1)->proxyReady = true;
    } else if (state == QLatin1String("image")) {
        c.mediaId = f.model.addMedia(QStringLiteral("/media/still.png"), 0);
    } else if (state == QLatin1String("colour")) {
        c.mediaId = f.model.addMedia(QStringLiteral("vorlix://color/#ff112233"), 5);
    }
    f.add({c});
    f.widget.setSeekingRange(1, 3.0, 4.0);
    f.widget.update();
    const QImage image = grab(f);
    const int top = f.rowTop(0, 0);
    COMPARE_PIXEL(image, QPoint(f.x(1.5), top + 1), colour);
    // The decoded range shows as a green line under the strip.
    COMPARE_PIXEL(image, QPoint(f.x(3.5), top + 5), QColor(0, 255, 0));
    COMPARE_PIXEL(image, QPoint(f.x(4.5), top + 5), videoBody);
}

void TimelinePaintingTest::badgeNeedsWidth_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("badge");
    QTest::newRow("70 px") << 1.4 << false;
    QTest::newRow("71 px") << 1.42 << true;
}

void TimelinePaintingTest::badgeNeedsWidth()
{
    QFETCH(double, duration);
    QFETCH(bool, badge);
    Fixture f;
    f.add({clip(1, 1, duration)});
    const QImage image = grab(f);
    const int x0 = f.x(1), top = f.rowTop(0, 0);
    // The badge's text has a dark shadow; the name label has none.
    int dark = 0;
    for (int y = top + 5; y < top + 17; ++y)
        for (int x = x0 + 2; x < x0 + 68; ++x)
            dark += image.pixelColor(x, y).red() < 35;
    QCOMPARE(dark > 0, badge);
}

void TimelinePaintingTest::fadeRampAndHandles()
{
    Fixture f;
    Clip c = clip(1, 1, 4);
    c.fadeIn = 2.0;
    f.add({c});
    const QImage image = grab(f);
    const int x0 = f.x(1), top = f.rowTop(0, 0);
    // The ramp runs from the bottom-left corner to the handle 100 px on.
    QVERIFY(nearby(image, QPoint(x0 + 50, top + 30), Qt::white));
    QVERIFY(!nearby(image, QPoint(x0 + 50, top + 45), Qt::white));
    // The fade-in handle is a grey dot on the top edge at the fade's end.
    COMPARE_PIXEL(image, QPoint(x0 + 102, top + 2), over(QColor(200, 200, 200, 200), QColor(255, 120, 0)));
    // No fade out: the corner triangle.
    COMPARE_PIXEL(image, QPoint(f.x(5) - 3, top + 5), over(QColor(255, 255, 255, 100), videoBody));
}

void TimelinePaintingTest::overlapCross_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::newRow("visible track") << false;
    QTest::newRow("hidden track") << true;
}

void TimelinePaintingTest::overlapCross()
{
    QFETCH(bool, hidden);
    Fixture f;
    const int image = f.model.addMedia(QStringLiteral("/media/still.png"), 0);
    Clip a = clip(1, 0, 3), b = clip(2, 2, 3);
    a.mediaId = b.mediaId = image;
    f.model.videoTracks[0].hidden = hidden;
    f.add({a, b});
    const QImage shot = grab(f);
    const int top = f.rowTop(0, 0);
    const QPoint centre(f.x(2.5), top + 30);
    if (hidden) {
        COMPARE_PIXEL(shot, centre, videoBody); // still drawn, no cross
    } else {
        QVERIFY(nearby(shot, centre, over(QColor(255, 255, 255, 120), videoBody)));
    }
    // The later clip's fade-in handle stands only where no overlap hides it.
    const QPoint handle(f.x(2) + 6, top + 1);
    const QColor strip(80, 80, 80);
    if (hidden)
        COMPARE_PIXEL(shot, handle, over(QColor(255, 255, 255, 100), strip));
    else
        COMPARE_PIXEL(shot, handle, strip);
}

void TimelinePaintingTest::transitionBoxes()
{
    Fixture f;
    Clip a = clip(1, 0, 3), b = clip(2, 3, 3);
    a.outTransition.type = b.inTransition.type = 1;
    f.add({a, b});
    const int top = f.rowTop(0, 0);
    // Both clips carry the crossfade: two boxes at the cut, the later over the earlier.
    const QColor box(212, 136, 6, 180);
    const QPoint inside(250, top + 22);
    COMPARE_PIXEL(grab(f), inside, over(box, over(box, videoBody)));
    COMPARE_PIXEL(grab(f), QPoint(240, top + 22), videoBody);

    click(&f.widget, QPoint(255, top + 30));
    const QColor chosen(255, 200, 0, 180);
    // The selected box is clip 2's (drawn last); clip 1's stays below it.
    COMPARE_PIXEL(grab(f), inside, over(chosen, over(box, videoBody)));
}

void TimelinePaintingTest::playheadAndRuler()
{
    Fixture f;
    f.widget.setPlayheadTime(7.0);
    const QImage image = grab(f);
    QVERIFY(nearby(image, QPoint(f.x(7), 300), QColor(255, 0, 0)));
    COMPARE_PIXEL(image, QPoint(f.x(7), 4), QColor(255, 0, 0)); // the triangle
    COMPARE_PIXEL(image, QPoint(f.x(7) + 12, 300), QColor(20, 20, 20));
    // At 50 px/s a tick every second, 15 px tall on multiples of 5, else 8.
    const QColor tick(180, 180, 180), ruler(45, 45, 45);
    COMPARE_PIXEL(image, QPoint(f.x(5), 13), tick);
    COMPARE_PIXEL(image, QPoint(f.x(6), 13), ruler);
    COMPARE_PIXEL(image, QPoint(f.x(6), 20), tick);
    COMPARE_PIXEL(image, QPoint(f.x(6) + 1, 20), ruler);
}

void TimelinePaintingTest::headersAndLevels()
{
    Fixture f;
    f.model.videoTracks[0].opacity = 0.5;
    f.widget.update();
    const QImage image = grab(f);
    const int vTop = f.rowTop(0, 0), aTop = f.rowTop(1, 0);
    COMPARE_PIXEL(image, QPoint(60, vTop + 52), QColor(40, 40, 40));
    COMPARE_PIXEL(image, QPoint(70, vTop + 36), QColor(150, 150, 150)); // knob at half
    COMPARE_PIXEL(image, QPoint(104, aTop + 36), QColor(150, 150, 150)); // knob at full volume
    COMPARE_PIXEL(image, QPoint(90, vTop + 36), QColor(80, 80, 80));     // the slider line
    COMPARE_PIXEL(image, QPoint(60, 10), QColor(30, 30, 30));           // the corner
}

void TimelinePaintingTest::hoveredLevelLine()
{
    Fixture f;
    Clip c = clip(1, 1, 4);
    c.opacity = AnimatableProperty(0.5);
    f.add({c});
    const int top = f.rowTop(0, 0);
    const int ly = top + int(44 * 0.5) + 8;
    COMPARE_PIXEL(grab(f), QPoint(f.x(4), ly), over(QColor(200, 200, 200, 180), videoBody));
    hover(&f.widget, QPoint(f.x(4), top + 5 + 25));
    COMPARE_PIXEL(grab(f), QPoint(f.x(4), ly), Qt::white);
}

void TimelinePaintingTest::wideClipBeyondCache()
{
    Fixture f;
    f.model.mediaById(1)->isMissing = true;
    Clip c = clip(1, 0, 240); // 12 000 px at 50 px/s
    c.selected = true;
    f.add({c});
    f.widget.setHorizontalScroll(8000);
    const QImage image = grab(f);
    const int top = f.rowTop(0, 0);
    const int boundary = 120 - 8000 + 8192;
    COMPARE_PIXEL(image, QPoint(boundary - 10, top + 45), QColor(150, 40, 40));
    COMPARE_PIXEL(image, QPoint(boundary + 10, top + 45), selectedBody);
}

void TimelinePaintingTest::narrowClipsDrawBodyOnly()
{
    // Two pixels wide: no corner triangles spilling over the row, but the
    // selection still shows.
    Fixture f;
    Clip c = clip(1, 2, 0.04);
    c.selected = true;
    f.add({c, clip(2, 4, 0.04)});
    const QImage image = grab(f);
    const int top = f.rowTop(0, 0);
    COMPARE_PIXEL(image, QPoint(f.x(2), top + 45), QColor(255, 200, 0));
    COMPARE_PIXEL(image, QPoint(f.x(4) + 5, top + 2), rowEven);
    COMPARE_PIXEL(image, QPoint(f.x(4) - 5, top + 2), rowEven);
    COMPARE_PIXEL(image, QPoint(f.x(4) + 1, top + 45), videoBody); // beside its dark left border
}

void TimelinePaintingTest::manyClipsShowZoomedOut_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("tracks"); // video tracks the 600 clips take turns on
    QTest::addColumn<double>("gap"); // seconds between a track's clips
    // Level 1 is 0.1 px/s: a 2-s clip is a fifth of a pixel. Level 35 is
    // 0.56 px/s: a clip is drawn one pixel wide.
    for (int level : {1, 35}) {
        QTest::addRow("level %d, one track, butted", level) << level << 1 << 0.0;
        QTest::addRow("level %d, four tracks, butted", level) << level << 4 << 0.0;
        QTest::addRow("level %d, one track, 2-s gaps", level) << level << 1 << 2.0;
    }
}

// 600 two-second clips zoomed out: every clip still shows where it lies (as
// a band where several share a pixel), the one selected clip among them in
// the selection colour, and a butted run shows as one unbroken band.
void TimelinePaintingTest::manyClipsShowZoomedOut()
{
    QFETCH(int, level);
    QFETCH(int, tracks);
    QFETCH(double, gap);
    Fixture f;
    f.model.videoTracks.resize(size_t(tracks));
    std::vector<Clip> clips;
    for (int k = 0; k < 600; ++k)
        clips.push_back(clip(k + 1, (k / tracks) * (2.0 + gap), 2.0, k % tracks));
    clips[300].selected = true;
    f.add(clips);
    f.widget.setDuration(f.model.duration);
    f.widget.setZoomLevel(level);
    f.widget.setHorizontalScroll(0);
    f.widget.autoScroll = false;
    f.widget.setPlayheadTime(1e6); // its red line out of the way
    QCOMPARE(f.g().spanWidth(2.0), level == 1 ? 0 : 1);
    const QImage image = grab(f);
    const QColor selection(255, 200, 0);
    auto shown = [&](QPoint p) {
        const QColor c = image.pixelColor(p);
        return near(c, videoBody) || near(c, selection);
    };
    int checked = 0;
    for (const Clip &c : f.model.clips) {
        const QPoint p(f.x(c.start), f.rowTop(0, c.trackIndex) + 45);
        if (p.x() >= f.widget.width())
            continue;
        QVERIFY2(shown(p), qPrintable(QStringLiteral("clip %1 at %2 s: pixel (%3, %4) is %5")
                                          .arg(c.id).arg(c.start).arg(p.x()).arg(p.y())
                                          .arg(describe(image.pixelColor(p)))));
        ++checked;
    }
    QVERIFY(checked >= 300);
    const Clip &chosen = *f.model.clipById(301);
    COMPARE_PIXEL(image, QPoint(f.x(chosen.start), f.rowTop(0, chosen.trackIndex) + 45), selection);
    for (int track = 0; track < tracks; ++track) {
        const int y = f.rowTop(0, track) + 45;
        const int last = std::min(f.x(f.model.duration), f.widget.width());
        if (gap == 0.0)
            for (int x = f.x(0.0); x < last; ++x)
                QVERIFY2(shown(QPoint(x, y)), qPrintable(QStringLiteral("track %1: pixel (%2, %3) is %4")
                                                             .arg(track).arg(x).arg(y)
                                                             .arg(describe(image.pixelColor(x, y)))));
        if (last + 2 < f.widget.width())
            COMPARE_PIXEL(image, QPoint(last + 2, y), track % 2 == 0 ? rowEven : QColor(30, 30, 30));
    }
}

void TimelinePaintingTest::rubberBand()
{
    Fixture f;
    f.add({clip(1, 1, 2)});
    const QPoint from = f.at(5.0, 0, 0, 40);
    hover(&f.widget, from);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, from);
    move(&f.widget, from + QPoint(60, 60));
    const QImage image = grab(f);
    COMPARE_PIXEL(image, from + QPoint(30, 10), over(QColor(42, 130, 218, 50), rowEven));
    COMPARE_PIXEL(image, from + QPoint(0, 30), QColor(42, 130, 218));
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 60));
    COMPARE_PIXEL(grab(f), from + QPoint(30, 10), rowEven);
}

void TimelinePaintingTest::newProjectShowsNoOldThumbnail_data()
{
    QTest::addColumn<bool>("resetByHost");
    QTest::newRow("same clip id, other picture") << false;
    QTest::newRow("host resets the view") << true;
}

void TimelinePaintingTest::newProjectShowsNoOldThumbnail()
{
    QFETCH(bool, resetByHost);
    Fixture f;
    Clip c = clip(1, 1, 4);
    c.thumbnailLoaded = true;
    c.thumbnail = solid(Qt::red);
    f.add({c});
    const QPoint p(f.x(2), f.rowTop(0, 0) + 45);
    COMPARE_PIXEL(grab(f), p, over(QColor(255, 0, 0, 128), videoBody));

    // A new project in the same model: clip ids start again at 1.
    f.model.clear();
    f.model.addMedia(QStringLiteral("/media/other.mp4"), 100.0);
    if (resetByHost) {
        f.widget.projectReset();
        QCOMPARE(f.widget.clipBodyCacheSize(), 0);
    }
    c.thumbnail = solid(Qt::blue);
    f.add({c});
    COMPARE_PIXEL(grab(f), p, over(QColor(0, 0, 255, 128), videoBody));
}

void TimelinePaintingTest::cacheDropsRemovedClips()
{
    Fixture f;
    f.add({clip(1, 1, 2), clip(2, 4, 2), clip(3, 7, 2)});
    grab(f);
    QCOMPARE(f.widget.clipBodyCacheSize(), 3);
    f.stack.push(new DeleteCommand(&f.model, {1}, false));
    grab(f);
    QCOMPARE(f.widget.clipBodyCacheSize(), 2);
}

QTEST_MAIN(TimelinePaintingTest)
#include "tst_TimelinePainting.moc"
