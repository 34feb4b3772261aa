// TimelineWidget: painting. Only the clips that reach the visible time range
// are looked at (through the row index); they are drawn in list order, so a
// later clip covers an earlier one. Clips a pixel wide or less are not drawn
// one by one: they are gathered into bands of columns per row, painted after
// the wider clips, so that a zoomed-out timeline shows where its clips lie.

#include "timeline/TimelineWidget.h"

#include "timeline/ClipStatusBadge.h"
#include "model/TimelineModel.h"

#include <QPainter>
#include <QPaintEvent>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace {

// Upper limit for the width of a cached body pixmap, which bounds its memory at high zoom. A clip
// 10000 pixels wide gets a pixmap of 8192 and a plain fill for the other 1808.
constexpr int maxBodyWidth = 8192;
// Clips narrower than this get their body only: strips, fades, handles and
// level lines would be wider than the clip and bury their neighbours.
constexpr int minDetailWidth = TimelineGeometry::minDetailWidth;
// Clips this wide or narrower go into the bands: a body pixmap of a pixel
// would show only its dark border.
constexpr int maxBandWidth = 1;
// A band column's rank: the highest of the clips in it wins.
enum BandRank { PlainBand = 1, MissingBand = 2, SelectedBand = 3 };
const QColor selectionColour(255, 200, 0);

// The body colour of an unselected clip of a kind whose medium is not missing.
QColor kindColour(int trackType)
{
    return trackType == 0 ? QColor(60, 60, 60) : QColor(40, 60, 40);
}

// The body colour of a clip whose medium is not missing.
QColor plainColour(const Clip &clip)
{
    if (clip.selected)
        return QColor(70, 130, 180);
    return kindColour(clip.trackType);
}

QPen widePen(const QColor &colour, double width)
{
    return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void setFontStyle(QPainter &p, int pointSize, int weight)
{
    // Starts from the painter's current font, so only size and weight change and the family stays.
    // The change lasts until the next font change or restore, which is why callers set 8-point
    // normal again when they are done.
    QFont f = p.font();
    f.setPointSize(pointSize);
    f.setWeight(QFont::Weight(weight));
    p.setFont(f);
}

} // namespace

// Paints back to front, so the order of the calls decides what covers what: rows, clips, bands,
// transitions, gap, overlaps, drag feedback, ruler, playhead and finally headers. Moving a call
// changes the stacking. Without a model only the background is filled.
void TimelineWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(20, 20, 20));
    if (!model)
        return;

    // One geometry object is handed to all the helpers, so they place things with the same scroll
    // and zoom.
    const TimelineGeometry g = geometry();
    const int hw = TimelineGeometry::headerWidth;
    const int rh = TimelineGeometry::rulerHeight;
    // paintTransitions, paintOverlaps and drawClipDetails read rowIndex directly instead of
    // calling rows(), so this call has to come before them.
    const ClipRowIndex &index = rows();

    // Keeps rows and clips out of the header column and the ruler strip, whatever the scroll
    // position.
    p.setClipRect(QRect(hw, rh, width() - hw, height() - rh));
    paintRows(p, g);

    // Clip labels use one 8-point font throughout the paint.
    setFontStyle(p, 8, QFont::Normal);
    // Two pixels expressed as time, 0.02 s at 100 pixels per second. It widens the query so that
    // clips whose rounded edge just touches the view are not missed.
    const double slack = 2.0 / pixelsPerSecond;
    const double from = g.xToTime(hw) - slack;
    const double to = g.xToTime(width()) + slack;
    std::vector<int> visible;
    index.clipsTouchingAnyRow(from, to, visible);
    // The bands are collected anew in each paint, for the columns between the header and the right
    // edge.
    narrowBands.reset(hw, width());
    for (int i : visible) {
        const Clip &clip = model->clips[i];
        if (g.spanWidth(clip.duration) <= maxBandWidth)
            addToBand(g, clip);
        else
            drawClip(p, g, clip, i, false);
    }
    paintBands(p, g);

    // A transition box is centred on a cut, so half of it can reach into view from a clip that is
    // itself outside. The search therefore widens by half the longest transition: 2 s at 100
    // pixels per second gives 1.02 s with the slack.
    const double reach = index.longestTransitionAnyRow() / 2.0 + slack;
    std::vector<int> withTransitions;
    index.clipsTouchingAnyRow(from - reach, to + reach, withTransitions);
    paintTransitions(p, g, withTransitions);

    if (gapStart >= 0 && gapStart < gapEnd && g.rowExists(gapTrackType, gapTrackIndex)) {
        const int top = g.rowTop(gapTrackType, gapTrackIndex);
        if (top > 0) {
            p.setBrush(QColor(255, 255, 255, 40));
            p.setPen(QPen(Qt::white, 1, Qt::DashLine));
            const int x0 = g.timeToX(gapStart);
            p.drawRect(QRect(x0, top, g.timeToX(gapEnd) - x0, TimelineGeometry::trackHeight));
        }
    }

    paintOverlaps(p, g);

    // Preview clips are not entries of the model's list, so they are drawn with index -1 and in
    // the ghost style.
    for (const Clip &ghost : dropPreviewClips)
        drawClip(p, g, ghost, -1, true);

    if (dragMode == DragMode::RubberBand) {
        p.setPen(QPen(QColor(42, 130, 218), 1));
        p.setBrush(QColor(42, 130, 218, 50));
        // The drag may run in any direction, so the two corners are put in order before drawing.
        p.drawRect(QRect(bandStart, bandEnd).normalized());
    }

    if (dropTransitionTime >= 0) {
        // The drop marker is one second wide and centred on the target time; at 80 pixels per
        // second it begins 40 pixels to the left of it.
        const int w = int(pixelsPerSecond);
        p.setBrush(QColor(255, 255, 255, 80));
        p.setPen(Qt::white);
        p.drawRect(QRect(g.timeToX(dropTransitionTime) - w / 2, rh, w, height() - rh));
    }

    paintRuler(p, g);

    // paintRuler leaves the clipping set to its own strip. The playhead crosses both ruler and
    // rows, so it needs a new clip rectangle.
    p.setClipRect(QRect(hw - 6, 0, width() - hw + 6, height()));
    const int px = g.timeToX(playheadTime);
    if (px >= hw - 10 && px <= width() + 10) {
        p.setPen(widePen(Qt::red, 2));
        p.drawLine(px, 0, px, height());
        p.setBrush(Qt::red);
        const QPoint triangle[3] = {{px, 0}, {px - 6, 12}, {px + 6, 12}};
        p.drawPolygon(triangle, 3);
    }

    // Painted last, so the header column covers whatever was drawn to the left of its edge.
    paintHeaders(p, g);
}

// Records a tiny clip as columns with a rank instead of drawing it. Clips on a missing row, or on
// one scrolled out of view, are left out.
void TimelineWidget::addToBand(const TimelineGeometry &g, const Clip &clip)
{
    const int type = rowType(clip);
    if (!g.rowExists(type, clip.trackIndex))
        return;
    const int y = g.rowTop(type, clip.trackIndex);
    if (y + TimelineGeometry::trackHeight < TimelineGeometry::rulerHeight || y > height())
        return;
    // Selection outranks a missing medium, so the lookup is skipped for selected clips.
    const MediaItem *medium = clip.selected ? nullptr : model->mediaById(clip.mediaId);
    const int rank = clip.selected ? SelectedBand : (medium && medium->isMissing) ? MissingBand : PlainBand;
    const int x0 = g.timeToX(clip.start);
    // The last column is inclusive, hence the minus one: a clip from x 40 to 41 fills column 40
    // only. The maximum keeps a clip whose two edges round to the same x at one column, so it does
    // not vanish.
    narrowBands.add(type, clip.trackIndex, x0, std::max(x0, g.timeToX(clip.end()) - 1), rank);
}

// Draws one rectangle per run, so the cost depends on the number of runs and not on how many clips
// were gathered.
void TimelineWidget::paintBands(QPainter &p, const TimelineGeometry &g)
{
    if (narrowBands.isEmpty())
        return;
    narrowBands.runs(bandRuns);
    const int h = TimelineGeometry::trackHeight;
    for (const NarrowClipBands::Run &run : bandRuns) {
        QColor colour = selectionColour;
        if (run.rank == MissingBand)
            colour = QColor(150, 40, 40);
        else if (run.rank == PlainBand)
            colour = kindColour(run.type);
        p.fillRect(QRect(run.x, g.rowTop(run.type, run.index), run.width, h), colour);
    }
}

void TimelineWidget::paintRows(QPainter &p, const TimelineGeometry &g)
{
    const int hw = TimelineGeometry::headerWidth;
    const int th = TimelineGeometry::trackHeight;
    for (int type = 0; type < 2; ++type) {
        for (int j = 0; j < g.trackCount(type); ++j) {
            const int top = g.rowTop(type, j);
            // Rows entirely above or below the widget are skipped; those partly under the ruler
            // are cut by the clip rectangle.
            if (top + th < 0 || top > height())
                continue;
            p.fillRect(QRect(hw, top, width() - hw, th), j % 2 == 0 ? QColor(35, 35, 35) : QColor(30, 30, 30));
            p.setPen(QColor(50, 50, 50));
            p.drawLine(hw, top + th, width(), top + th);
        }
    }
}

// A transition is drawn only where another clip meets the cut. If the neighbour has been moved
// away, the clip keeps its transition type but shows no box.
void TimelineWidget::paintTransitions(QPainter &p, const TimelineGeometry &g, const std::vector<int> &candidates)
{
    const ClipRowIndex &index = rowIndex;
    auto box = [&](const Clip &clip, const ClipTransition &transition, double edgeTime, bool isIn) {
        const int w = g.spanWidth(transition.duration);
        const int top = g.rowTop(rowType(clip), clip.trackIndex);
        // The box straddles the cut, half its width on either side, and is 20 pixels high around
        // the middle of the row.
        const QRect r(g.timeToX(edgeTime) - w / 2, top + TimelineGeometry::trackHeight / 2 - 10, w, 20);
        // The id alone is not enough, since a clip can have a transition at both ends; the side
        // must match too.
        const bool selected = clip.id == selectedTransitionClip && selectedTransitionIsIn == isIn;
        p.setBrush(selected ? QColor(255, 200, 0, 180) : QColor(212, 136, 6, 180));
        p.setPen(QColor(255, 255, 255, 200));
        p.drawRect(r);
        // Type 1 is marked X, type 3 is marked S and the remaining types D. Type 0 means no
        // transition and does not get this far.
        const char *mark = transition.type == 1 ? "X" : transition.type == 3 ? "S" : "D";
        p.drawText(r, Qt::AlignCenter, QString::fromLatin1(mark));
    };
    for (int i : candidates) {
        const Clip &c = model->clips[i];
        if (!g.rowExists(rowType(c), c.trackIndex))
            continue;
        if (c.inTransition.type != 0 && index.hasClipEndingAt(*model, c, c.start))
            box(c, c.inTransition, c.start, true);
        if (c.outTransition.type != 0 && index.hasClipStartingAt(*model, c, c.end()))
            box(c, c.outTransition, c.end(), false);
    }
}

// Marks each overlap with a cross spanning the shared time. It comes after the clips, as their
// bodies are opaque and would hide it.
void TimelineWidget::paintOverlaps(QPainter &p, const TimelineGeometry &g)
{
    const int hw = TimelineGeometry::headerWidth;
    const int th = TimelineGeometry::trackHeight;
    p.setPen(widePen(QColor(255, 255, 255, 120), 1));
    p.setBrush(Qt::NoBrush);
    for (const ClipRowIndex::Overlap &o : rowIndex.overlaps()) {
        if (!g.rowExists(o.type, o.index))
            continue;
        const int x0 = g.timeToX(o.from), x1 = g.timeToX(o.to);
        // Only the horizontal position is tested here; rows out of view are left to the painter's
        // clipping.
        if (x1 < hw || x0 > width())
            continue;
        const int top = g.rowTop(o.type, o.index);
        p.drawLine(x0, top, x1, top + th);
        p.drawLine(x0, top + th, x1, top);
    }
}

// Narrows the clipping to the ruler strip and leaves it that way, so whatever is painted next must
// set its own.
void TimelineWidget::paintRuler(QPainter &p, const TimelineGeometry &g)
{
    const int hw = TimelineGeometry::headerWidth;
    const int rh = TimelineGeometry::rulerHeight;
    p.setClipRect(QRect(hw, 0, width() - hw, rh));
    p.fillRect(QRect(hw, 0, width() - hw, rh), QColor(45, 45, 45));
    p.setPen(QColor(100, 100, 100));
    p.drawLine(hw, rh, width(), rh);
    p.setPen(QColor(180, 180, 180));
    // Ticks are requested for the visible width at the current scroll position, so the work does
    // not grow with the length of the timeline.
    for (const RulerTick &tick : rulerTicks(pixelsPerSecond, scrollX, width() - hw)) {
        const int x = g.timeToX(tick.time);
        p.drawLine(x, rh - (tick.major ? 15 : 8), x, rh);
        if (tick.labelled)
            p.drawText(QPoint(x + 4, rh - 5), rulerLabel(tick.time));
    }
}

// Relies on paintEvent having returned early when there is no model, since it reads the track
// lists without a check.
void TimelineWidget::paintHeaders(QPainter &p, const TimelineGeometry &g)
{
    const int hw = TimelineGeometry::headerWidth;
    const int th = TimelineGeometry::trackHeight;
    // The background and border span the full height, including the corner beside the ruler, so
    // the clipping is lifted first. It is then set below the ruler so that headers scrolled
    // upwards do not cover that corner.
    p.setClipping(false);
    p.fillRect(QRect(0, 0, hw, height()), QColor(30, 30, 30));
    p.setPen(QColor(60, 60, 60));
    p.drawLine(hw - 1, 0, hw - 1, height());
    p.setClipRect(QRect(0, TimelineGeometry::rulerHeight, hw, height() - TimelineGeometry::rulerHeight));
    for (int j = 0; j < model->videoTrackCount(); ++j) {
        const Track &t = model->videoTracks[j];
        drawTrackHeader(p, g.rowTop(0, j), hw, th, QStringLiteral("V%1").arg(j + 1), true, t.hidden, false,
                        t.opacity);
    }
    for (int j = 0; j < model->audioTrackCount(); ++j) {
        const Track &t = model->audioTracks[j];
        drawTrackHeader(p, g.rowTop(1, j), hw, th, QStringLiteral("A%1").arg(j + 1), false, false, t.muted,
                        t.volume);
    }
}

// Draws one clip in layers: body, details, label, then selection frame and level line. A ghost
// gets a translucent box and its label only. Below minDetailWidth the details, frame and level
// line are left out.
void TimelineWidget::drawClip(QPainter &p, const TimelineGeometry &g, const Clip &clip, int clipIndex, bool ghost)
{
    const int x = g.timeToX(clip.start);
    const int w = g.spanWidth(clip.duration);
    if (x > width() || x + w < TimelineGeometry::headerWidth)
        return;
    const int type = rowType(clip);
    if (!g.rowExists(type, clip.trackIndex))
        return;
    const int y = g.rowTop(type, clip.trackIndex);
    const int h = TimelineGeometry::trackHeight;
    // The margin of 2 pixels allows for the selection frame, whose pen reaches outside the clip's
    // rectangle.
    if (y + h + 2 < TimelineGeometry::rulerHeight || y - 2 > height())
        return;
    const MediaItem *medium = model->mediaById(clip.mediaId);
    const QRect r(x, y, w, h);

    if (ghost) {
        p.setBrush(QColor(100, 100, 100, 150));
        p.setPen(QColor(200, 200, 200, 100));
        p.drawRect(r);
    } else {
        drawClipBody(p, clip, medium, r);
        if (w >= minDetailWidth)
            drawClipDetails(p, g, clip, medium, r);
    }

    if (w > 20) {
        // Save and restore confine the bold font, the pen and the tighter clipping to the label.
        // Intersecting keeps the outer clip rectangle in force, so text cannot run into the header
        // column.
        p.save();
        p.setPen(Qt::white);
        p.setClipRect(r, Qt::IntersectClip);
        int textX = x + 5;
        // A linked clip shows a small orange square in its corner, and the name moves from 5 to 12
        // pixels to make room.
        if (clip.linkId != 0 && !ghost) {
            p.fillRect(QRect(x + 2, y + 2, 6, 6), QColor(255, 165, 0));
            textX = x + 12;
        }
        p.drawText(QPoint(textX, y + 15), medium ? medium->name : QStringLiteral("Unknown"));
        // The tolerance hides rounding noise: a speed of 1.005 shows nothing, while 1.5 is written
        // as 1.50x.
        if (std::abs(clip.speed - 1.0) > 0.01) {
            QFont f = p.font();
            f.setBold(true);
            p.setFont(f);
            p.setPen(QColor(100, 255, 100));
            p.drawText(QPoint(x + 5, y + 28), QStringLiteral("%1x").arg(clip.speed, 0, 'f', 2));
        }
        p.restore();
    }
    if (ghost)
        return;

    // A frame would not fit on so narrow a clip, so a selected one is filled entirely with the
    // selection colour.
    if (w < minDetailWidth) {
        if (clip.selected)
            p.fillRect(QRect(x, y, std::max(w, 1), h), selectionColour);
        return;
    }
    if (clip.selected) {
        p.setPen(widePen(selectionColour, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }

    const double v = clip.opacity.value;
    // Maps the level to a height with 8 pixels kept free at top and bottom. In a row 60 pixels
    // high, level 1 lies at 8, level 0.5 at 30 and level 0 at 52. The opacity value serves as the
    // volume on audio clips.
    const int ly = y + int((h - 16) * (1.0 - v)) + 8;
    const bool highlighted = (clipIndex >= 0 && clipIndex == hoverLevelClip)
                             || (dragMode == DragMode::ClipLevel && clipIndex == dragClipIndex);
    if (highlighted)
        p.setPen(widePen(Qt::white, 2));
    else
        p.setPen(widePen(clip.trackType == 0 ? QColor(200, 200, 200, 180) : QColor(100, 200, 255, 180), 1));
    p.drawLine(x, ly, x + w, ly);
    if (highlighted) {
        p.setPen(Qt::white);
        const QString text = clip.trackType == 0 ? QStringLiteral("Opacity: %1%") : QStringLiteral("Volume: %1%");
        p.drawText(QPoint(x + w / 2 - 20, ly - 5), text.arg(int(v * 100)));
    }
}

// Blits the body from a pixmap cache and renders it only when no entry matches the key. The key
// has to change whenever the body's look does, so a new visual input to the rendering below also
// needs a field in the key.
void TimelineWidget::drawClipBody(QPainter &p, const Clip &clip, const MediaItem *medium, QRect r)
{
    const bool missing = medium && medium->isMissing;
    const int w = r.width(), h = r.height();
    const int cw = std::min(w, maxBodyWidth);
    if (cw >= 1) {
        ClipBodyKey key;
        key.duration = clip.duration;
        key.zoomLevel = zoomLevel;
        key.selected = clip.selected;
        key.thumbnailLoaded = clip.thumbnailLoaded;
        key.missing = missing;
        key.speed = clip.speed;
        key.width = cw;
        key.trackType = clip.trackType;
        // The image's cache key changes when its contents do, so a replaced thumbnail leads to a
        // new body.
        key.thumbnailKey = clip.thumbnail.cacheKey();
        const QPixmap *cached = clipPixmapCache.find(clip.id, key);
        if (!cached) {
            const qreal ratio = devicePixelRatioF();
            // The pixmap is sized in device pixels but painted in logical ones: with a ratio of 2,
            // a body 100 wide is stored 200 pixels wide and stays sharp.
            QPixmap body(QSize(int(cw * ratio), int(h * ratio)));
            body.setDevicePixelRatio(ratio);
            // The body's fill covers the whole pixmap: an opaque pixmap
            // blits without blending.
            const QColor fill = missing ? QColor(150, 40, 40) : plainColour(clip);
            body.fill(fill);
            QPainter bp(&body);
            bp.setBrush(fill);
            bp.setPen(QColor(10, 10, 10));
            bp.drawRect(QRect(0, 0, cw, h));
            if (clip.trackType == 0 && clip.thumbnailLoaded && !clip.thumbnail.isNull()) {
                bp.setOpacity(0.5);
                bp.drawImage(QPoint(0, 0), clip.thumbnail);
            }
            // The painter has to let go of the pixmap before it is stored.
            bp.end();
            clipPixmapCache.store(clip.id, key, body);
            // Looked up again because the local pixmap dies at the end of this block, while the
            // pointer is used after it.
            cached = clipPixmapCache.find(clip.id, key);
        }
        p.drawPixmap(r.topLeft(), *cached);
    }
    if (cw < w)
        p.fillRect(QRect(r.x() + cw, r.y(), w - cw, h), plainColour(clip));
}

void TimelineWidget::drawClipDetails(QPainter &p, const TimelineGeometry &g, const Clip &clip,
                                     const MediaItem *medium, QRect r)
{
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // Limits the per-pixel work to columns in view. With a header 150 wide and a clip starting at
    // x -500, the first column is 650.
    const int firstColumn = std::max(TimelineGeometry::headerWidth - x, 0);
    const int endColumn = std::min(width() - x, w);

    if (clip.trackType != 0 && medium && medium->waveformReady && !medium->waveform.isEmpty()) {
        p.setPen(QColor(100, 200, 100));
        const int half = h / 2;
        // The waveform holds 100 values per second of source. With a source start of 2 s and 50
        // pixels per second, the base is 200 and the step 2, so column 10 reads value 220.
        const int base = int(clip.sourceIn * 100);
        const double step = 100.0 / pixelsPerSecond;
        QVarLengthArray<QLine, 2048> lines;
        for (int i = firstColumn; i < endColumn; ++i) {
            // Columns that fall before or after the waveform data are left blank.
            const int k = base + int(i * step);
            if (k < 0 || k >= medium->waveform.size())
                continue;
            // A value of 255 reaches 90 percent of half the row height, drawn both up and down
            // from the middle.
            const int a = int(medium->waveform[k] / 255.0 * half * 0.9);
            lines.append(QLine(x + i, y + half - a, x + i, y + half + a));
        }
        p.drawLines(lines.constData(), int(lines.size()));
    }

    if (clip.trackType != 0 && medium && medium->analysisReady && !medium->beatMarkers.isEmpty()) {
        p.setPen(widePen(QColor(0, 255, 255, 200), 1.5));
        // Beats are in source time, so distances are divided by the speed: with a source start of
        // 10 s and speed 2, a beat at 14 s lies 2 s into the clip. Near zero speed the divisor
        // becomes 1 to avoid dividing by zero.
        const double rate = std::abs(clip.speed) <= 0.0001 ? 1.0 : std::abs(clip.speed);
        const double last = std::abs(clip.speed) * clip.duration + clip.sourceIn;
        const auto &beats = medium->beatMarkers;
        // The binary search needs the beat markers in ascending order; the loop stops at the end
        // of the source span the clip uses.
        for (auto it = std::lower_bound(beats.begin(), beats.end(), clip.sourceIn); it != beats.end() && *it < last;
             ++it) {
            const int px = int((*it - clip.sourceIn) / rate * pixelsPerSecond);
            if (px >= firstColumn && px < endColumn)
                p.drawLine(x + px, y + h - 12, x + px, y + h);
        }
    }

    if (clip.trackType == 0) {
        p.fillRect(QRect(x, y, w, 4), QColor(0, 0, 0, 150));
        auto range = seekingRanges.find(clip.id);
        if (range != seekingRanges.end()) {
            // The range is in timeline time and is cut to the clip's own span, so it cannot be
            // drawn beyond the clip; an empty result draws nothing.
            const double s = std::max(clip.start, range->second.first);
            const double e = std::min(clip.end(), range->second.second);
            if (s < e) {
                const QRect strip(g.timeToX(s), y + 4, g.timeToX(e) - g.timeToX(s), 3);
                // The fill is translucent, and three passes bring it to about 99 percent cover.
                for (int k = 0; k < 3; ++k)
                    p.fillRect(strip, QColor(0, 255, 0, 200));
            }
        }
        const ClipStatusBadge status = ClipStatusBadge::of(clip, medium);
        const QColor &colour = status.colour;
        const QString &badge = status.text;
        p.fillRect(QRect(x, y, w, 4), colour);
        if (!badge.isEmpty() && w > 70)
            drawClipBadge(p, QPoint(x, y + 4), badge);
    }

    // Where another clip overlaps an end, that end shows neither fade line nor handle.
    const bool headOverlap = rowIndex.headOverlapIds().count(clip.id) != 0;
    const bool tailOverlap = rowIndex.tailOverlapIds().count(clip.id) != 0;
    p.setPen(widePen(Qt::white, 1.5));
    p.setBrush(Qt::NoBrush);
    if (!headOverlap && clip.fadeIn > 0.001) {
        // The fade line is capped at the clip's width; 0.5 s at 100 pixels per second spans 50
        // pixels, rising from the bottom left corner.
        const int f = std::min(int(clip.fadeIn * pixelsPerSecond), w);
        p.drawLine(x, y + h, x + f, y);
    }
    if (!tailOverlap && clip.fadeOut > 0.001) {
        const int f = std::min(int(clip.fadeOut * pixelsPerSecond), w);
        p.drawLine(x + w - f, y, x + w, y + h);
    }
    p.setPen(Qt::NoPen);
    if (!headOverlap) {
        // An existing fade has a round handle at its inner end; without one, a faint triangle
        // marks the corner instead.
        if (clip.fadeIn > 0) {
            p.setBrush(QColor(200, 200, 200, 200));
            p.drawEllipse(QPoint(x + int(clip.fadeIn * pixelsPerSecond), y), 4, 4);
        } else {
            p.setBrush(QColor(255, 255, 255, 100));
            const QPoint t[3] = {{x, y}, {x + 10, y}, {x, y + 10}};
            p.drawPolygon(t, 3);
        }
    }
    if (!tailOverlap) {
        if (clip.fadeOut > 0) {
            p.setBrush(QColor(200, 200, 200, 200));
            p.drawEllipse(QPoint(x + w - int(pixelsPerSecond * clip.fadeOut), y), 4, 4);
        } else {
            p.setBrush(QColor(255, 255, 255, 100));
            const QPoint t[3] = {{x + w, y}, {x + w - 10, y}, {x + w, y + 10}};
            p.drawPolygon(t, 3);
        }
    }
}

// Draws the text twice, a dark copy one pixel down and right and then the white one, so it stays
// legible over a thumbnail. It ends by returning to the font the clip labels expect.
void TimelineWidget::drawClipBadge(QPainter &p, QPoint at, const QString &text)
{
    setFontStyle(p, 8, QFont::Bold);
    p.setPen(QColor(0, 0, 0, 200));
    p.drawText(QPoint(at.x() + 5, at.y() + 11), text);
    p.setPen(Qt::white);
    p.drawText(QPoint(at.x() + 4, at.y() + 10), text);
    setFontStyle(p, 8, QFont::Normal);
}

void TimelineWidget::drawTrackHeader(QPainter &p, int y, int width, int height, const QString &label, bool isVideo,
                                     bool hidden, bool muted, double value)
{
    p.fillRect(QRect(0, y, width, height), QColor(40, 40, 40));
    p.setPen(QColor(60, 60, 60));
    p.drawLine(0, y + height, width, y + height);
    p.drawLine(width - 1, y, width - 1, y + height);

    setFontStyle(p, 10, QFont::Bold);
    p.setPen(QColor(200, 200, 200));
    p.drawText(QPoint(8, y + 20), label);
    setFontStyle(p, 8, QFont::Normal);
    p.setPen(QColor(150, 80, 80));
    p.drawText(QPoint(width - 20, y + 16), QStringLiteral("X"));

    const QImage &icon = isVideo ? (hidden ? eyeClosedIcon : eyeOpenIcon) : (muted ? audioOffIcon : audioOnIcon);
    // An icon that failed to load is simply left out; the rest of the header is unaffected.
    if (!icon.isNull())
        p.drawImage(QPoint(8, y + 30), icon);

    p.setPen(QColor(80, 80, 80));
    p.drawLine(35, y + 36, 105, y + 36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 150));
    // The knob is 6 pixels wide, so its centre runs from 35 to 105, exactly the ends of the line.
    // Clamping keeps levels above 1 at the right end.
    p.drawEllipse(QRect(32 + int(70 * std::clamp(value, 0.0, 1.0)), y + 33, 6, 6));
}
