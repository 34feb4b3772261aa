/*
 * Registers paint, zoom-step, live-edit and hover cases on two projects, each a model with its own
 * timeline widget, beside simpler peers. The widget is rendered into an image and gets its mouse
 * events directly, so no window has to be shown. All cases of a project share its one widget, so
 * each case on the widget first sets zoom and scroll with look() instead of relying on what ran
 * before. The cases hold the projects by shared pointer and return a number taken from the result
 * of their work.
 */
#include "bench/TimelineBench.h"

#include "bench/BenchRunner.h"
#include "bench/ProjectBuilder.h"
#include "model/TimelineModel.h"
#include "timeline/TimelineWidget.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QUndoStack>

#include <cmath>
#include <memory>

namespace {

constexpr int viewWidth = 1400;
constexpr int viewHeight = 600;

// A project of the builder's kind (six rows, a 3.5-s clip every 4 s on
// each), with waveforms on every medium, fades, and in its middle a dense
// stack of 200 overlapping clips on video track 0.
struct Project
{
    // The widget is given pointers to the model and the stack. Members are destroyed in reverse
    // order, so declaring it after them makes it go first.
    TimelineModel model;
    QUndoStack stack;
    TimelineWidget widget;
    QImage target{viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied};
    double middle = 0.0;

    explicit Project(int clipCount)
    {
        ProjectBuilder::fill(model, clipCount);
        for (auto &[id, item] : model.media) {
            item.waveform.resize(60000);
            // A repeatable pattern: 0, 37, 74 and so on, with entry 7 wrapping from 259 to 3. As
            // 37 is odd, it passes through all 256 byte values before repeating.
            for (int i = 0; i < item.waveform.size(); ++i)
                item.waveform[i] = std::uint8_t((i * 37) % 256);
            item.waveformReady = true;
        }
        // Taken before the stack is added, so it is the middle of the builder's clips; look() and
        // the hover cases aim at this same point.
        middle = model.duration / 2;
        std::vector<Clip> dense;
        for (int i = 0; i < 200; ++i) {
            Clip c;
            c.id = model.nextClipId + i;
            c.mediaId = 1;
            // Starts lie 0.05 s apart and clips last 5 s, so about 100 overlap once the stack is
            // full; the last one starts 9.95 s after the middle.
            c.start = middle + i * 0.05;
            c.duration = 5.0;
            c.fadeIn = 0.5;
            dense.push_back(c);
        }
        model.addClips(dense);
        // Runs after addClips, so every third clip of the whole list gets a fade-out, the stack
        // included.
        for (size_t i = 0; i < model.clips.size(); i += 3)
            model.clips[i].fadeOut = 1.0;
        widget.resize(viewWidth, viewHeight);
        widget.setModel(&model);
        widget.setUndoStack(&stack);
        widget.setDuration(model.duration);
    }

    // The view at a zoom level with the project's middle at its centre.
    void look(int level)
    {
        widget.setZoomLevel(level);
        // Read after setZoomLevel, because the scale depends on the level.
        const double pps = widget.geometry().pixelsPerSecond;
        // The leftmost 120 pixels are left out, so half the remaining width is 640. With the
        // middle at 100 s and 50 pixels a second the scroll is 5000 - 640 = 4360; max() stops it
        // going below 0.
        widget.setHorizontalScroll(std::max(0, int(middle * pps - (viewWidth - 120) / 2)));
    }

    void paint() { widget.render(&target); }

    // Looks at the horizontal extent alone, whatever the row. A clip drops out when it starts
    // right of pixel 1400 or ends left of pixel 120: from x 50, a width of 60 is hidden and a
    // width of 80 counts.
    int visibleClips() const
    {
        const TimelineGeometry g = widget.geometry();
        int n = 0;
        for (const Clip &c : model.clips) {
            const int x = g.timeToX(c.start);
            n += !(x > viewWidth || x + g.spanWidth(c.duration) < 120);
        }
        return n;
    }
};

void addPaintCases(BenchRunner &runner, const std::vector<std::shared_ptr<Project>> &projects, int level)
{
    const QString group = QStringLiteral("timeline paint, zoom level %1").arg(level);
    for (const auto &p : projects) {
        // Needed already at registration, because the case's name carries the number of clips
        // visible at this level.
        p->look(level);
        const QString name = QStringLiteral("%1 clips, %2 visible").arg(p->model.clips.size()).arg(p->visibleClips());
        runner.add(group, name, 20, [p, level](long n) {
            // Set again when the case runs, since other cases move the same widget in between.
            p->look(level);
            for (long i = 0; i < n; ++i)
                p->paint();
            return double(p->target.pixel(700, 100));
        });
    }
}

// The peer: as many plain rectangles as the larger project has clips,
// filled and outlined by QPainter on an image of the widget's size.
void addRectanglePeer(BenchRunner &runner, const QString &group, int count)
{
    auto image = std::make_shared<QImage>(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied);
    runner.add(group, QStringLiteral("peer: %1 plain rectangles").arg(count), 20, [image, count](long n) {
        // The fixed seed gives the same rectangles on every run.
        QRandomGenerator random(3);
        std::vector<QRect> rects;
        // Six rows 60 pixels apart, with tops from 30 to 330.
        for (int i = 0; i < count; ++i)
            rects.emplace_back(int(random.bounded(viewWidth)), 30 + int(random.bounded(6)) * 60, 40, 60);
        for (long k = 0; k < n; ++k) {
            QPainter p(image.get());
            p.fillRect(image->rect(), QColor(20, 20, 20));
            p.setPen(QColor(10, 10, 10));
            p.setBrush(QColor(60, 60, 60));
            for (const QRect &r : rects)
                p.drawRect(r);
        }
        return double(image->pixel(10, 10));
    });
}

void addHoverCases(BenchRunner &runner, const std::vector<std::shared_ptr<Project>> &projects)
{
    const QString group = QStringLiteral("timeline hover, dense stack, level 125");
    for (const auto &p : projects) {
        runner.add(group, QStringLiteral("%1 clips").arg(p->model.clips.size()), 2000, [p](long n) {
            p->look(125);
            const TimelineGeometry g = p->widget.geometry();
            const int y = g.rowTop(0, 0) + 40;
            // Two seconds into the stack, where 41 of its clips have already started and none has
            // ended.
            const int x0 = g.timeToX(p->middle + 2.0);
            for (long i = 0; i < n; ++i) {
                // Sweeps 40 pixels and starts over, so successive moves differ in position.
                const QPointF pos(x0 + (i % 40), y);
                // No button is down, so the widget gets a hover and not a drag.
                QMouseEvent e(QEvent::MouseMove, pos, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(&p->widget, &e);
            }
            return double(p->widget.cursor().shape());
        });
    }
    // The peer: the plain scan a hover makes without an index, every pair of
    // clips of the row tested for an edit point under the cursor.
    const auto big = projects.back();
    runner.add(group, QStringLiteral("peer: pair scan of the row, %1 clips").arg(big->model.clips.size()), 5,
               [big](long n) {
                   // The row is collected once per call; the n rounds repeat the pair loop, whose
                   // cost grows with the square of the row's length.
                   const std::vector<Clip> &clips = big->model.clips;
                   std::vector<int> row;
                   for (size_t i = 0; i < clips.size(); ++i)
                       if (clips[i].trackType == 0 && clips[i].trackIndex == 0)
                           row.push_back(int(i));
                   double hits = 0;
                   const double t = big->middle + 2.0;
                   for (long k = 0; k < n; ++k)
                       for (int l : row)
                           for (int r : row)
                               hits += l != r && std::abs(clips[l].end() - clips[r].start) < 0.0001
                                       && std::abs(t - clips[r].start) < 0.15;
                   return hits;
               });
}

} // namespace

void addTimelineBench(BenchRunner &runner)
{
    // The cast also gives null for a plain QCoreApplication, under which widgets cannot be
    // created.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Smaller project first: addHoverCases takes the last one for its pair scan.
    const std::vector<std::shared_ptr<Project>> projects{std::make_shared<Project>(1'000),
                                                         std::make_shared<Project>(10'000)};
    for (int level : {200, 125, 60, 1}) {
        addPaintCases(runner, projects, level);
        // 10 000 clips plus the stack of 200. The group text has to equal the one in
        // addPaintCases, or the peer lands in another group.
        addRectanglePeer(runner, QStringLiteral("timeline paint, zoom level %1").arg(level), 10'200);
    }

    // The first paint after a zoom step repaints every visible clip body.
    const QString zoomGroup = QStringLiteral("timeline paint after a zoom step");
    for (const auto &p : projects)
        runner.add(zoomGroup, QStringLiteral("%1 clips, levels 124/125").arg(p->model.clips.size()), 20,
                   [p](long n) {
                       for (long i = 0; i < n; ++i) {
                           // Alternates 124 and 125, so each paint inside the loop follows a
                           // change of level.
                           p->look(124 + int(i % 2));
                           p->paint();
                       }
                       return double(p->target.pixel(700, 100));
                   });
    // A live drag writes the clip list on every move: the next paint
    // re-indexes the rows first.
    const QString editGroup = QStringLiteral("timeline paint after a live edit");
    for (const auto &p : projects)
        runner.add(editGroup, QStringLiteral("%1 clips, level 125").arg(p->model.clips.size()), 20, [p](long n) {
            p->look(125);
            for (long i = 0; i < n; ++i) {
                // Announces a change without altering a clip, so each round paints the same
                // picture.
                p->widget.clipsChanged();
                p->paint();
            }
            return double(p->target.pixel(700, 100));
        });

    addHoverCases(runner, projects);
}
