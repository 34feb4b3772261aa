#include "bench/TimelineSelectionBench.h"

#include "bench/BenchRunner.h"
#include "model/TimelineModel.h"
#include "timeline/TimelineWidget.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QUndoStack>

#include <memory>

namespace {

constexpr int viewWidth = 1400;
constexpr int viewHeight = 600;
constexpr int peerCount = 60;

// A project of `count` two-second clips taking turns on four video tracks,
// butted on each, in a timeline widget of its own: every clip selected, or
// with `everyOther` every second clip of each track.
struct SelectedProject
{
    TimelineModel model;
    QUndoStack stack;
    TimelineWidget widget;
    QImage target{viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied};

    explicit SelectedProject(int count, bool everyOther = false)
    {
        model.clear();
        model.videoTracks.resize(4);
        model.addMedia(QStringLiteral("/media/take.mp4"), 600.0);
        std::vector<Clip> clips;
        clips.reserve(size_t(count));
        for (int k = 0; k < count; ++k) {
            Clip c;
            c.id = model.nextClipId + k;
            c.mediaId = 1;
            c.trackIndex = k % 4;
            c.start = (k / 4) * 2.0;
            c.duration = 2.0;
            c.selected = !everyOther || (k / 4) % 2 == 0;
            clips.push_back(c);
        }
        model.addClips(clips);
        widget.resize(viewWidth, viewHeight);
        widget.setModel(&model);
        widget.setUndoStack(&stack);
        widget.setDuration(model.duration);
    }

    void look(int level)
    {
        widget.setZoomLevel(level);
        widget.setHorizontalScroll(0);
    }

    void paint() { widget.render(&target); }

    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(pos), QPointF(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&widget, &e);
    }

    // Press on a clip of V1, ten moves of 10 px each painted, release; the
    // step it pushed is undone, so every drag starts from the same project.
    double drag()
    {
        const TimelineGeometry g = widget.geometry();
        const QPoint from(g.timeToX(5.0), g.rowTop(0, 0) + 40);
        send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int k = 1; k <= 10; ++k) {
            send(QEvent::MouseMove, from + QPoint(10 * k, 0), Qt::NoButton, Qt::LeftButton);
            paint();
        }
        send(QEvent::MouseButtonRelease, from + QPoint(100, 0), Qt::LeftButton, Qt::NoButton);
        const double moved = model.clips.back().start;
        stack.undo();
        return moved;
    }
};

} // namespace

void addTimelineSelectionBench(BenchRunner &runner)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    std::vector<std::shared_ptr<SelectedProject>> projects;
    for (int count : {peerCount, 600, 5'000})
        projects.push_back(std::make_shared<SelectedProject>(count));
    auto label = [](const SelectedProject &p) {
        const int count = int(p.model.clips.size());
        const int selected = int(p.model.selectedClipIndices().size());
        if (selected < count)
            return QStringLiteral("%1 of %2 clips").arg(selected).arg(count);
        return count == peerCount ? QStringLiteral("peer: %1 clips").arg(count) : QStringLiteral("%1 clips").arg(count);
    };
    // Every other clip of each track selected: the drag snaps the selection
    // to the edges of the clips left behind.
    const auto half = std::make_shared<SelectedProject>(10'000, true);

    for (int level : {1, 125}) {
        const QString group = QStringLiteral("drag of the selection, level %1").arg(level);
        std::vector<std::shared_ptr<SelectedProject>> dragged = projects;
        dragged.push_back(half);
        for (const auto &p : dragged)
            runner.add(group, label(*p), 5, [p, level](long n) {
                p->look(level);
                double sum = 0;
                for (long i = 0; i < n; ++i)
                    sum += p->drag();
                return sum;
            });
    }

    for (int level : {1, 35, 48, 60, 100, 125, 150, 200}) {
        const QString group = QStringLiteral("paint of all selected, level %1").arg(level);
        for (const auto &p : projects)
            runner.add(group, label(*p), 20, [p, level](long n) {
                p->look(level);
                for (long i = 0; i < n; ++i)
                    p->paint();
                return double(p->target.pixel(200, 100));
            });
    }
}
