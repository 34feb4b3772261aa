#pragma once

// One clip on the timeline: which medium, where, which part at what rate, and
// everything that changes its picture or sound. A plain value, copied freely by
// undo snapshots, the clipboard and the engines; it never points at other
// records except by id.

#include "model/AnimatableProperty.h"
#include "model/ClipEffect.h"
#include "model/ClipMask.h"
#include "model/ClipTracker.h"
#include "model/ClipTransition.h"

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <set>

struct TransformKeyframeSet;

struct Clip
{
    int id = -1;
    int mediaId = -1;
    int linkId = 0;     // 0 = not linked
    int trackType = 0;  // 0 video, 1 audio
    int trackIndex = 0;
    double start = 0.0;
    double sourceIn = 0.0;
    double duration = 0.0;
    double speed = 1.0; // media seconds per timeline second; negative = reversed
    bool selected = false;
    bool isImage = false;
    bool isGif = false;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    int interpolation = 0; // 0 nearest frame, 2 optical flow
    QString opticalFlowPath;
    bool opticalFlowReady = false;
    ClipTransition inTransition;
    ClipTransition outTransition;
    ClipTracker tracker;
    AnimatableProperty posX{0.0};
    AnimatableProperty posY{0.0};
    AnimatableProperty scaleX{1.0};
    AnimatableProperty scaleY{1.0};
    AnimatableProperty autoScale{1.0};
    AnimatableProperty rotation{0.0};
    AnimatableProperty opacity{1.0}; // volume on an audio clip
    AnimatableProperty borderRadius{0.0};
    QVector<ClipMask> masks;
    QVector<ClipEffect> effects;
    QImage thumbnail;
    bool thumbnailLoaded = false;

    bool operator==(const Clip &) const = default;

    double end() const { return start + duration; }

    // Media time shown or heard at a timeline time.
    double sourceTimeAt(double timelineTime) const { return sourceIn + (timelineTime - start) * speed; }

    // Every key time of the animated properties (effect params 8-12 excluded).
    std::set<double> keyframeTimes() const;

    // Moves every key of every keyed property from t to t - delta.
    void shiftKeyframes(double delta);

    // AnimatableProperty::bound on every keyed property; true when any changed.
    bool boundKeyedValues(double valueLimit, double timeLimit);

    // This clip's tracker re-keyed for `piece`, a clip that shows the same
    // medium from its own in-point at its own speed (a part cut from this
    // one, or this one stretched or reversed): at every source time, the
    // piece gets the values this clip has there. Tracking follows the
    // picture; where a piece keeps in-point and speed (a split) this equals
    // shifting the keys.
    ClipTracker trackerFor(const Clip &piece) const;

    // The clip played backwards over the same source range: speed negated,
    // the in-point at the other end of the range, start, length and keys
    // kept; only the tracker is re-keyed, so that it stays on the picture.
    Clip reversed() const;

    // Whether the clip holds values measured or drawn on its medium's picture
    // as shown when they were set: tracker offsets, masks or a corner pin.
    bool placedOnPicture() const;

    // The tracker at clip-local time t as the shown picture carries it: a
    // picture mirrored on one axis by its scale turns the other way.
    ClipTracker::Pose trackerPoseAt(double t) const;

    TransformKeyframeSet transform() const;
    void setTransform(const TransformKeyframeSet &set);

    // The clip object of the project file. `fromJson` reads into a default
    // clip and takes the legacy transform encodings as well.
    QJsonObject toJson() const;
    void fromJson(const QJsonObject &json);
};
