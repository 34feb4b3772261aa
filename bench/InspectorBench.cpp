/*
 * Measures how fast the clip inspector follows playback on a heavily keyed clip, beside a grid of
 * plain spin boxes. One Panel and one PlainFields are built when the bench is registered and
 * shared by the closures of three pairs, so their playhead and value carry on from one measurement
 * to the next. Panel is built first, since its count of value fields and its widget size decide
 * how many fields the peer gets and how large it is.
 */
#include "bench/InspectorBench.h"

#include "bench/BenchRunner.h"
#include "inspector/EffectControlsWidget.h"
#include "inspector/ScrubbingSpinBox.h"
#include "model/TimelineModel.h"
#include "timeline/KeyframeTimelineWidget.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QImage>
#include <QPushButton>
#include <QUndoStack>

#include <memory>

namespace {

constexpr int maskCount = 8;
constexpr int effectCount = 10;
constexpr int keyCount = 1000;
constexpr double clipLength = 100.0;
constexpr double tick = 1.0 / 60.0;

// Spreads the keys evenly from 0 to 99.9 s, one every 0.1 s. The values jump about instead of
// rising: 37 and 101 share no factor, so i = 0, 1, 2, 3 give 0, 37, 74, 10, and each run of 101
// keys takes every whole number from 0 to 100 once before scale is applied.
void keyAll(AnimatableProperty &property, double scale)
{
    property.animated = true;
    for (int i = 0; i < keyCount; ++i)
        property.keyframes.insert(i * clipLength / keyCount, scale * ((i * 37) % 101));
}

// The clip: every transform value, every mask value and the chroma key
// values of every effect keyed.
Clip heavyClip()
{
    Clip clip;
    clip.id = 1;
    clip.mediaId = 1;
    clip.duration = clipLength;
    clip.selected = true;
    for (AnimatableProperty *p : {&clip.posX, &clip.posY, &clip.scaleX, &clip.scaleY, &clip.autoScale, &clip.rotation,
                                  &clip.opacity, &clip.borderRadius})
        keyAll(*p, 0.01);
    for (int m = 0; m < maskCount; ++m) {
        ClipMask mask;
        for (AnimatableProperty *p : {&mask.centerX, &mask.centerY, &mask.sizeX, &mask.sizeY, &mask.rotation,
                                      &mask.feather})
            keyAll(*p, 1.0);
        clip.masks.append(mask);
    }
    for (int e = 0; e < effectCount; ++e) {
        ClipEffect effect;
        for (int k = ClipEffect::KeyRed; k <= ClipEffect::Spill; ++k)
            keyAll(effect.params[std::size_t(k)], 0.01);
        clip.effects.append(effect);
    }
    return clip;
}

struct Panel
{
    TimelineModel model;
    QUndoStack stack;
    // Declared after the model and the stack it is given pointers to, so it is destroyed before
    // them.
    EffectControlsWidget widget;
    QImage target;
    double playhead = 0.0;
    int fieldCount = 0;

    Panel()
    {
        model.addMedia(QStringLiteral("/media/clip.mp4"), clipLength);
        model.clips.push_back(heavyClip());
        widget.resize(900, 900); // a tall dock; the scroll areas show part of the form and lanes
        widget.setModel(&model, &stack);
        widget.targetClipId = 1;
        // Chroma key cards as the effect cards give them: a swatch and three
        // value fields each.
        for (int e = 0; e < effectCount; ++e) {
            EffectCardUi card;
            card.effectType = ClipEffect::ChromaKey;
            card.colorButton = new QPushButton(&widget);
            for (auto &box : card.valueBoxes)
                box = widget.makeParamSpinBox(0, 1, 0.01, 3);
            widget.effectCards.push_back(card);
        }
        widget.effectCardsBasis = EffectControlsWidget::effectCardsBasisOf(model.clips.front());
        widget.setTargetClip(1);
        // Read after setTargetClip, from the cards the widget holds at that point. Eight mask
        // cards and ten effect cards give 7 + 48 + 30 = 85 fields.
        fieldCount = 7 + 6 * int(widget.maskCards.size()) + 3 * int(widget.effectCards.size());
        target = QImage(widget.size(), QImage::Format_ARGB32_Premultiplied);
    }
    // One playback tick: the playhead moves on and the panel follows, by a
    // full refresh or by the playhead re-evaluation, painted or not.
    void step(bool fullRefresh, bool paint)
    {
        // At 1/60 s a tick the playhead enters a new key interval every sixth tick and starts
        // again from 0 after about 6000.
        playhead += tick;
        if (playhead > clipLength)
            playhead = 0.0;
        if (fullRefresh) {
            widget.playheadTime = playhead;
            widget.refresh();
        } else {
            widget.setPlayheadTime(playhead);
        }
        if (paint)
            widget.render(&target);
    }
};

// The peer: as many plain number fields in a panel of the same size.
struct PlainFields
{
    QWidget panel;
    // Not owned: the boxes are children of panel, which deletes them.
    std::vector<QDoubleSpinBox *> boxes;
    QImage target;
    double value = 0.0;

    explicit PlainFields(int count, QSize size)
    {
        auto *layout = new QGridLayout(&panel);
        for (int i = 0; i < count; ++i) {
            auto *box = new QDoubleSpinBox(&panel);
            box->setRange(-10000, 10000);
            layout->addWidget(box, i / 4, i % 4);
            boxes.push_back(box);
        }
        panel.resize(size);
        target = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    void step(bool paint)
    {
        // A new value each step keeps setValue from finding nothing to change. The range of 10000
        // lasts for about 27 000 steps of 0.37 before the value is clamped.
        value += 0.37;
        for (QDoubleSpinBox *box : boxes) {
            // Holds back valueChanged, leaving the field's own update as the cost.
            const QSignalBlocker blocker(box);
            box->setValue(value);
        }
        if (paint)
            panel.render(&target);
    }
};

} // namespace

void addInspectorBench(BenchRunner &runner)
{
    // The cast is null both without an application object and with one that has no widget support,
    // and widgets can't be built in either case.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto panel = std::make_shared<Panel>();
    auto plain = std::make_shared<PlainFields>(panel->fieldCount, panel->widget.size());
    const QString peer = QStringLiteral("peer: setValue on %1 fields").arg(panel->fieldCount);
    struct Pair
    {
        const char *group;
        const char *ours;
        bool fullRefresh;
        bool paint;
        long iterations;
    };
    const Pair pairs[] = {
        {"inspector refresh, 8 masks, 10 fx", "refresh, 1000 keys each", true, false, 200},
        {"playhead tick, 8 masks, 10 fx", "setPlayheadTime, 1000 keys each", false, false, 500},
        {"playhead tick + panel paint", "setPlayheadTime + render 900x900", false, true, 10},
    };
    for (const Pair &pair : pairs) {
        const QString group = QString::fromLatin1(pair.group);
        // pair is copied into the closure because the array ends with this function; the strings
        // it points to are literals and stay.
        runner.add(group, QString::fromLatin1(pair.ours), pair.iterations, [panel, pair](long n) {
            for (long i = 0; i < n; ++i)
                panel->step(pair.fullRefresh, pair.paint);
            return panel->widget.posXBox->value();
        });
        runner.add(group, pair.paint ? peer + QStringLiteral(" + render") : peer, pair.iterations,
                   [plain, pair](long n) {
                       for (long i = 0; i < n; ++i)
                           plain->step(pair.paint);
                       return plain->value;
                   });
    }
}
