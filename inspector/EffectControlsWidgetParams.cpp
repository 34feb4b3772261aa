// The parameter rows of custom shader and native plug-in cards: parameters
// are read from the shader's "// @param" lines or package manifest, or asked
// of the plug-in library, each time the card is built. A red-green-blue
// triple of a shader becomes one colour row; image inputs become pickers of
// the project's picture media.

#include "inspector/EffectControlsWidget.h"

#include "engine/composition/ShaderSource.h"
#include "engine/plugins/VideoPluginHost.h"
#include "inspector/PropertyEdits.h"
#include "inspector/NoScrollComboBox.h"
#include "inspector/ScrubbingSpinBox.h"
#include "model/TimelineModel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QToolButton>

#include <map>

namespace {

// Builds the parameter rows of shader and native plug-in cards and carries edits of them back to
// the clip. Both sources are first read into the same Declarations, so buildParamRows can lay out
// the form without caring where a parameter came from. Declarations give names, ranges and
// defaults; the values themselves live in the effect's customProps by parameter name, and chosen
// images in imageParams as media ids. The slots for keyframe buttons and image pickers change
// these through pushEffectChange, using the effect's index on the clip.
struct DeclaredParam
{
    QString name;
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultValue = 0.5;
};

// Images are kept apart because they have no range and get a picker. Each list keeps the declared
// order, but the card shows all images below the numeric rows.
struct Declarations
{
    std::vector<DeclaredParam> params;
    QStringList images;
};

// The shader's declarations as the engine reads them. A package parameter
// without "default" shows 0.5 here, though a clip starts it at 0.
Declarations readShaderDeclarations(const QString &path)
{
    Declarations out;
    for (const ShaderSource::ShaderParam &p : ShaderSource::declaredParams(path).params) {
        if (p.kind == ShaderSource::ShaderParam::Kind::Image)
            out.images.append(p.name);
        else
            out.params.push_back({p.name, p.minimum, p.maximum, p.defaultValue});
    }
    return out;
}

// The host exists only during this call, so names and ranges are copied out of it. A library that
// does not load gives empty lists, and the card then has no parameter rows.
Declarations readNativePlugin(const QString &path)
{
    Declarations out;
    VideoPluginHost host;
    if (!host.load(path.toStdString()))
        return out;
    for (const VideoPluginParameter &p : host.getParameters())
        out.params.push_back({QString::fromStdString(p.name), p.min, p.max, p.defaultValue});
    return out;
}

// 0 red, 1 green, 2 blue, -1 none.
int colourOf(const QString &name)
{
    // Names must match exactly, including case: "colorR" and "colorRed" both give 0, while
    // "colorr" gives -1.
    static const std::map<QString, int> aliases = {
        {QStringLiteral("colorR"), 0}, {QStringLiteral("colorRed"), 0},   {QStringLiteral("colorG"), 1},
        {QStringLiteral("colorGreen"), 1}, {QStringLiteral("colorB"), 2}, {QStringLiteral("colorBlue"), 2}};
    const auto found = aliases.find(name);
    return found == aliases.end() ? -1 : found->second;
}

const char *const pickerStyle = "QComboBox { background-color: #333333; color: white; border: 1px solid #555; "
                                "border-radius: 3px; padding: 2px; }";

} // namespace

void EffectControlsWidget::buildParamRows(QFormLayout *form, EffectCardUi &ui, int effectIndex,
                                          const ClipEffect &effect, double t)
{
    Declarations declared;
    if (effect.type == ClipEffect::NativePlugin) {
        // An effect without a path has nothing to ask for parameters, so its card gets no rows
        // here.
        if (effect.nativePath.isEmpty())
            return;
        declared = readNativePlugin(effect.nativePath);
    } else {
        if (effect.shaderPath.isEmpty())
            return;
        declared = readShaderDeclarations(effect.shaderPath);
    }

    // Holds pointers into declared.params, which must therefore stay unchanged until the rows are
    // built. If a shader declares both "colorR" and "colorRed", the later one takes the red place
    // and the other gets a numeric row of its own.
    std::array<const DeclaredParam *, 3> triple{};
    if (effect.type == ClipEffect::CustomShader) {
        for (const DeclaredParam &param : declared.params) {
            if (const int colour = colourOf(param.name); colour >= 0)
                triple[std::size_t(colour)] = &param;
        }
    }
    // The colour row needs all three parts; a shader with only red and green gets two ordinary
    // numeric rows.
    const bool hasTriple = triple[0] && triple[1] && triple[2];
    if (hasTriple) {
        // The three properties must exist before they are looked up by name below.
        for (const DeclaredParam *param : triple)
            ensureCustomParamDefault(effectIndex, param->name, param->defaultValue);
        // The defaults just stored are read from the model's clip.
        const Clip *clip = findTargetClip();
        const auto &props = clip->effects[effectIndex].customProps;
        const AnimatableProperty &red = props[triple[0]->name];
        const AnimatableProperty &green = props[triple[1]->name];
        const AnimatableProperty &blue = props[triple[2]->name];
        ui.colorButton = new QPushButton(ui.card);
        ui.colorButton->setFixedSize(120, 24);
        ui.colorButton->setFocusPolicy(Qt::NoFocus);
        ui.colorButton->setStyleSheet(
            PropertyEdits::colourSwatchStyle(red.valueAt(t), green.valueAt(t), blue.valueAt(t)));
        ui.keyButtons[0] = makeKeyframeButton(ui.card);
        // One button stands for three properties, so it shows as on as soon as one of them is
        // animated. It is set before the connection is made, so building the card does not toggle
        // anything.
        ui.keyButtons[0]->setChecked(red.animated || green.animated || blue.animated);
        form->addRow(QStringLiteral("Color:"), makeParamRow(ui.keyButtons[0], ui.colorButton));
        // The names are copied because declared is gone by the time the user clicks.
        const QString r = triple[0]->name, g = triple[1]->name, b = triple[2]->name;
        connect(ui.colorButton, &QPushButton::clicked, this,
                [this, effectIndex, r, g, b] { pickShaderColor(effectIndex, r, g, b); });
        connect(ui.keyButtons[0], &QToolButton::toggled, this,
                [this, effectIndex, r, g, b](bool on) { toggleShaderColorKeyframes(effectIndex, r, g, b, on); });
    }
    for (const DeclaredParam &param : declared.params) {
        // These three are already covered by the colour row.
        if (hasTriple && (param.name == triple[0]->name || param.name == triple[1]->name
                          || param.name == triple[2]->name))
            continue;
        addShaderFloatParamRow(form, ui, effectIndex, effect, t, param.name, param.minimum, param.maximum,
                               param.defaultValue);
    }
    for (const QString &name : declared.images)
        addImageParamRow(form, ui, effectIndex, effect, name);
}

void EffectControlsWidget::addShaderFloatParamRow(QFormLayout *form, EffectCardUi &ui, int effectIndex,
                                                  const ClipEffect &effect, double t, const QString &name,
                                                  double minimum, double maximum, double defaultValue)
{
    // The step is a hundredth of the range: 0 to 1 moves by 0.01, and -5 to 5 by 0.1.
    addCustomParamRow(form, ui, effectIndex, effect, t, {name, name + QLatin1Char(':'), minimum, maximum,
                                                         (maximum - minimum) / 100, defaultValue});
}

// Makes the numeric row that shader, native and VST3 parameters share. It shows the stored
// property's value at t, or the declared default if the clip has none; showing the default does
// not write it to the clip.
void EffectControlsWidget::addCustomParamRow(QFormLayout *form, EffectCardUi &ui, int effectIndex,
                                             const ClipEffect &effect, double t, const CustomParamRow &row)
{
    ScrubbingSpinBox *box = makeParamSpinBox(row.minimum, row.maximum, row.step, 3);
    QToolButton *button = makeKeyframeButton(ui.card);
    form->addRow(row.label, makeParamRow(button, box));
    {
        // Filling in the widgets must not look like an edit by the user. The blockers end with
        // this scope, so later changes are signalled as usual.
        const QSignalBlocker boxBlocker(box);
        const QSignalBlocker buttonBlocker(button);
        const auto stored = effect.customProps.constFind(row.key);
        const bool has = stored != effect.customProps.constEnd();
        box->setValue(has ? stored->valueAt(t) : row.defaultValue);
        button->setChecked(has && stored->animated);
    }
    const QString key = row.key;
    connect(button, &QToolButton::toggled, this,
            [this, effectIndex, key](bool on) { toggleCustomParamKeyframes(effectIndex, key, on); });
    ui.paramRows.push_back({key, box, button, row.defaultValue});
}

void EffectControlsWidget::addImageParamRow(QFormLayout *form, EffectCardUi &ui, int effectIndex,
                                            const ClipEffect &effect, const QString &name)
{
    auto *combo = new NoScrollComboBox(ui.card);
    combo->setStyleSheet(QString::fromLatin1(pickerStyle));
    combo->setFocusPolicy(Qt::NoFocus);
    // Each entry carries its media id as item data, with -1 for no image; onImageParamChanged
    // reads the id from there.
    combo->addItem(uiText("None"), -1);
    for (const auto &[id, medium] : model->media) {
        if (medium.isImage)
            combo->addItem(medium.name, id);
    }
    form->addRow(name + QStringLiteral(" (Image):"), combo);
    if (effect.imageParams.contains(name)) {
        // An id that is no longer among the project's images leaves the picker at "None" without
        // changing the stored id. The connection follows afterwards, so restoring the choice is
        // not taken for a new one.
        const int found = combo->findData(effect.imageParams.value(name));
        if (found >= 0)
            combo->setCurrentIndex(found);
    }
    connect(combo, &QComboBox::currentIndexChanged, this,
            [this, effectIndex, name, combo](int index) { onImageParamChanged(effectIndex, name, combo, index); });
    ui.imageRows.push_back({name, combo});
}

// Writes straight into the model's clip, with no undo command, so merely showing a card adds no
// undo step. A property that already exists is kept, which lets the card be rebuilt without losing
// values or keyframes.
void EffectControlsWidget::ensureCustomParamDefault(int effectIndex, const QString &name, double value)
{
    Clip *clip = findTargetClip();
    if (!clip || effectIndex < 0 || effectIndex >= clip->effects.size())
        return;
    auto &props = clip->effects[effectIndex].customProps;
    if (!props.contains(name))
        props.insert(name, AnimatableProperty(value));
}

// Choosing "None" stores -1 under the name and does not remove the entry; on the next build,
// findData(-1) leads back to "None".
void EffectControlsWidget::onImageParamChanged(int effectIndex, const QString &name, QComboBox *combo, int index)
{
    const int mediaId = combo->itemData(index).toInt();
    pushEffectChange(
        effectIndex,
        [&](Clip &clip, ClipEffect &effect) {
            effect.imageParams.insert(name, mediaId);
        },
        AfterPush::Refresh);
}

// Switches all three colour parts within one change, so that a press of the single button is also
// undone as a whole. The time is the playhead's position relative to the clip's start.
void EffectControlsWidget::toggleShaderColorKeyframes(int effectIndex, const QString &red, const QString &green,
                                                      const QString &blue, bool on)
{
    pushEffectChange(
        effectIndex,
        [&](Clip &clip, ClipEffect &effect) {
            auto &props = effect.customProps;
            for (const QString *name : {&red, &green, &blue}) {
                if (!props.contains(*name))
                    props.insert(*name, AnimatableProperty(0.0));
                PropertyEdits::toggleKeyframing(props[*name], on, playheadTime - clip.start);
            }
        },
        AfterPush::RepaintLanes);
}

// The counterpart of toggleShaderColorKeyframes for a single property; VST3 rows reach it too,
// with their automation key as the name.
void EffectControlsWidget::toggleCustomParamKeyframes(int effectIndex, const QString &name, bool on)
{
    pushEffectChange(
        effectIndex,
        [&](Clip &clip, ClipEffect &effect) {
            auto &props = effect.customProps;
            if (!props.contains(name))
                props.insert(name, AnimatableProperty(0.0));
            PropertyEdits::toggleKeyframing(props[name], on, playheadTime - clip.start);
        },
        AfterPush::RepaintLanes);
}
