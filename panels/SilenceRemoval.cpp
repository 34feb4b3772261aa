/*
 * Finds quiet runs in a clip's peak bytes and builds the clips that remain once chosen runs are
 * cut out. detectSilences yields ranges in source seconds; silencePieces takes such ranges, maps
 * them through localRange to the target's local time, inverts them into stretches to keep and
 * copies each clip to cut once per stretch. Speed is split into magnitude and direction, so
 * reversed clips share the same play-order arithmetic.
 */
#include "panels/SilenceRemoval.h"

#include "model/TimelineModel.h"

#include <algorithm>
#include <cmath>

namespace {

double magnitudeOf(const Clip &clip)
{
    // Near-zero speed counts as 1, which keeps the divisions by it finite.
    const double s = std::abs(clip.speed);
    return s < 0.0001 ? 1.0 : s;
}

bool reversed(const Clip &clip)
{
    return clip.speed <= -0.0001;
}

struct LocalSpan
{
    double start = 0.0;
    double end = 0.0;
};

} // namespace

std::vector<SilenceRange> detectSilences(const MediaItem &media, const Clip &clip, const SilenceCriteria &criteria)
{
    std::vector<SilenceRange> found;
    const double span = clip.duration * magnitudeOf(clip);
    // A reversed clip covers source below its in-point: in-point 10, duration 2 and speed -2 span
    // 6 to 10 s, samples 600 to 1000.
    const double low = reversed(clip) ? clip.sourceIn - span : clip.sourceIn;
    const int length = int(media.waveform.size());
    const int first = std::max(0, int(std::trunc(low * 100.0)));
    const int last = int(std::min(std::trunc((low + span) * 100.0), double(length)));
    const int p = criteria.paddingSamples;

    int runStart = -1;
    // Goes one step past the last sample: at i == last nothing is read and `silent` is false,
    // which closes a run reaching the end.
    for (int i = first; i <= last; ++i) {
        const bool silent = i < last && int(media.waveform[i]) <= criteria.level;
        if (silent) {
            if (runStart < 0)
                runStart = i;
            continue;
        }
        // With the default criteria a run needs 80 samples: 200 to 280 leaves 50 after padding and
        // becomes 2.15 to 2.65 s.
        if (runStart >= 0 && i - runStart - 2 * p >= criteria.minSamples)
            found.push_back({(runStart + p) / 100.0, (i - p) / 100.0});
        runStart = -1;
    }
    return found;
}

void localRange(const Clip &clip, const SilenceRange &range, double &localStart, double &localEnd)
{
    const double s = magnitudeOf(clip);
    if (reversed(clip)) {
        // The range's end plays first here, so the bounds swap: in-point 10, speed -2 and range 6
        // to 8 give local 1 to 2.
        localStart = (clip.sourceIn - range.end) / s;
        localEnd = (clip.sourceIn - range.start) / s;
    } else {
        localStart = (range.start - clip.sourceIn) / s;
        localEnd = (range.end - clip.sourceIn) / s;
    }
}

std::vector<Clip> silencePieces(TimelineModel &model, const Clip &target, const std::vector<Clip> &toCut,
                                const std::vector<SilenceRange> &ranges, bool ripple)
{
    // The cuts in the target's clip-local time, within the clip and in play order.
    std::vector<LocalSpan> cuts;
    for (const SilenceRange &range : ranges) {
        LocalSpan cut;
        localRange(target, range, cut.start, cut.end);
        cut.start = std::max(cut.start, 0.0);
        cut.end = std::min(cut.end, target.duration);
        if (cut.end > cut.start)
            cuts.push_back(cut);
    }
    // The pass below needs play order, and ascending source ranges come out descending on a
    // reversed clip.
    std::stable_sort(cuts.begin(), cuts.end(), [](const LocalSpan &a, const LocalSpan &b) { return a.start < b.start; });

    const double targetSpeed = magnitudeOf(target);
    std::vector<LocalSpan> keeps;
    double cursor = 0.0;
    for (const LocalSpan &cut : cuts) {
        if (cut.start > cursor)
            keeps.push_back({cursor, cut.start});
        // Overlapping or nested cuts must not move the cursor back, or cut material would be kept.
        cursor = std::max(cursor, cut.end);
    }
    // A remainder of 10 ms of source or less is dropped.
    if (cursor < target.duration - 0.01 / targetSpeed)
        keeps.push_back({cursor, target.duration});

    std::vector<Clip> pieces;
    for (const Clip &clip : toCut) {
        const double s = magnitudeOf(clip);
        const double direction = reversed(clip) ? -1.0 : 1.0;
        double packed = clip.start;
        const size_t firstPiece = pieces.size();
        for (const LocalSpan &keep : keeps) {
            // The same source offset from each clip's own in-point, in play order.
            const double offset = keep.start * targetSpeed;
            // Equal source offsets, not equal local times: a keep from 2 s at target speed 2 is
            // offset 4, which a partner at speed 1 reaches at 4 s.
            const double begin = offset / s;
            const double end = std::min((keep.end * targetSpeed) / s, clip.duration);
            if (end - begin <= 1e-9)
                continue;
            Clip piece = clip;
            // One failed id drops the whole result, so no partial set is returned.
            if (!model.drawClipId(piece.id))
                return {};
            piece.sourceIn = clip.sourceIn + direction * offset;
            piece.duration = end - begin;
            piece.start = ripple ? packed : clip.start + begin;
            packed += piece.duration;
            piece.shiftKeyframes(begin);
            piece.thumbnail = QImage();
            piece.thumbnailLoaded = false;
            piece.selected = true;
            piece.inTransition.type = 0;
            piece.outTransition.type = 0;
            piece.fadeIn = 0.0;
            piece.fadeOut = 0.0;
            pieces.push_back(piece);
        }
        // A clip that ends before the first keep has no piece; indexing below would then run past
        // the vector's end.
        if (pieces.size() == firstPiece)
            continue;
        // Transitions and fades stay on the outer ends of the whole.
        pieces[firstPiece].inTransition = clip.inTransition;
        pieces[firstPiece].fadeIn = clip.fadeIn;
        pieces.back().outTransition = clip.outTransition;
        pieces.back().fadeOut = clip.fadeOut;
    }
    return pieces;
}
