#include "inspector/VSTUIWindow.h"

#include "engine/VSTHost.h"
#include "inspector/EffectControlsWidget.h"
#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"

#include <QCloseEvent>
#include <QDebug>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// Effects of one kind and file: what tells effects apart whatever edits
// their values, states or automation keys took meanwhile.
bool sameKind(const ClipEffect &a, const ClipEffect &b)
{
    return a.type == b.type && a.vst3Path == b.vst3Path && a.shaderPath == b.shaderPath
           && a.nativePath == b.nativePath;
}

// Where the effect at `index` of `before` stands in `after`, the two lists
// taken to differ by one run of effects replaced, removed or inserted; -1
// when that run removed or replaced it. Within a run of effects of one kind
// the change is taken to be at the run's end.
int followThroughEdit(const QList<ClipEffect> &before, const QList<ClipEffect> &after, int index)
{
    const qsizetype n = before.size();
    const qsizetype m = after.size();
    qsizetype head = 0;
    while (head < n && head < m && sameKind(before[head], after[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head && sameKind(before[n - 1 - tail], after[m - 1 - tail]))
        ++tail;
    if (index < head)
        return index;
    if (index >= n - tail)
        return int(index + m - n);
    return n == m ? index : -1;
}

} // namespace

VSTUIWindow::VSTUIWindow(VSTHost *host, int clipId, int pluginIdx, EffectControlsWidget *inspector,
                         TimelineModel *model, QUndoStack *undoStack, int width, int height)
    : QDialog(inspector, Qt::Window)
    , host(host)
    , clipId(clipId)
    , pluginIdx(pluginIdx)
    , inspector(inspector)
    , model(model)
    , undoStack(undoStack)
    , modulePath(QString::fromStdString(host->modulePath()))
{
    setWindowTitle(QStringLiteral("VST3 Plugin Editor"));
    setFixedSize(width, height);
    setAttribute(Qt::WA_DeleteOnClose);

    editorContainer = new QWidget(this);
    editorContainer->setFixedSize(width, height);
    editorContainer->setAttribute(Qt::WA_NativeWindow);
    editorContainer->setAttribute(Qt::WA_OpaquePaintEvent);
    editorContainer->setAttribute(Qt::WA_DontCreateNativeAncestors);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editorContainer);

    stateTimer.setSingleShot(true);
    stateTimer.setInterval(150);
    connect(&stateTimer, &QTimer::timeout, this, &VSTUIWindow::onStateTimer);

    host->setParameterCallback([this](std::uint32_t id, double value) { onParamChanged(id, value); });

    if (const Clip *clip = model->clipById(clipId))
        seenEffects = clip->effects;
    if (undoStack) {
        const int at = undoStack->index();
        followedSteps.append({at, at > 0 ? undoStack->command(at - 1) : nullptr, pluginIdx});
        connect(undoStack, &QUndoStack::indexChanged, this, &VSTUIWindow::followEffect);
    }
}

VSTUIWindow::~VSTUIWindow()
{
    host->setParameterCallback({});
    delete host;
}

void VSTUIWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QTimer::singleShot(50, this, &VSTUIWindow::attachEditorView);
}

void VSTUIWindow::attachEditorView()
{
    editorContainer->winId();
    host->attachEditor(editorContainer->windowHandle());
}

void VSTUIWindow::onParamChanged(std::uint32_t id, double value)
{
    QMetaObject::invokeMethod(this, [this, id, value] { onParamChangedQueued(id, value); }, Qt::QueuedConnection);
}

void VSTUIWindow::onParamChangedQueued(std::uint32_t id, double value)
{
    const int index = findEffect();
    if (index < 0)
        return;
    stateTimer.start();
    emit inspector->vstParamTweaked(clipId, index, id, float(value));
}

void VSTUIWindow::onStateTimer()
{
    const int index = findEffect();
    if (index < 0)
        return;
    const std::vector<char> state = host->getState();
    emit inspector->liveVstStateChanged(clipId, index, QByteArray(state.data(), qsizetype(state.size())));
}

int VSTUIWindow::findEffect() const
{
    const Clip *clip = model->clipById(clipId);
    if (!clip || pluginIdx < 0)
        return -1;
    auto isOurs = [&](const ClipEffect &effect) {
        return effect.type == ClipEffect::Vst3Plugin && effect.vst3Path == modulePath;
    };
    if (pluginIdx < clip->effects.size() && isOurs(clip->effects[pluginIdx]))
        return pluginIdx;
    int found = -1;
    for (int i = 0; i < clip->effects.size(); ++i) {
        if (!isOurs(clip->effects[i]))
            continue;
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

void VSTUIWindow::expectRemoval(int clip, int index)
{
    removalClipId = clip;
    removalIndex = index;
}

void VSTUIWindow::followEffect()
{
    if (pluginIdx < 0)
        return;
    const int at = undoStack->index();
    const QUndoCommand *last = at > 0 ? undoStack->command(at - 1) : nullptr;
    // A cleared stack holds no step to come back to.
    if (undoStack->count() == 0)
        followedSteps.clear();
    const auto known = std::find_if(followedSteps.cbegin(), followedSteps.cend(), [&](const FollowedStep &step) {
        return step.stackIndex == at && step.last == last;
    });
    const Clip *clip = model->clipById(clipId);
    if (!clip) {
        pluginIdx = -1;
    } else if (known != followedSteps.cend()) {
        pluginIdx = known->effect;
    } else {
        const QList<ClipEffect> &now = clip->effects;
        if (removalClipId == clipId && removalIndex >= 0 && now.size() == seenEffects.size() - 1)
            pluginIdx = removalIndex == pluginIdx ? -1 : pluginIdx - (removalIndex < pluginIdx ? 1 : 0);
        else
            pluginIdx = followThroughEdit(seenEffects, now, pluginIdx);
        // A new step drops the undone ones it replaced.
        if (undoStack->count() == at)
            followedSteps.removeIf([at](const FollowedStep &step) { return step.stackIndex >= at; });
        followedSteps.append({at, last, pluginIdx});
    }
    if (clip)
        seenEffects = clip->effects;
    removalClipId = removalIndex = -1;
    if (pluginIdx < 0)
        closeWithoutWriting();
}

void VSTUIWindow::closeWithoutWriting()
{
    writeOnClose = false;
    stateTimer.stop();
    close();
}

void VSTUIWindow::closeEvent(QCloseEvent *event)
{
    // The close's own step is not a change to follow.
    if (undoStack)
        disconnect(undoStack, nullptr, this, nullptr);
    if (writeOnClose) {
        host->pushControllerStateToComponent();
        const std::vector<char> bytes = host->getState();
        const QByteArray state(bytes.data(), qsizetype(bytes.size()));
        if (const Clip *clip = model->clipById(clipId)) {
            const int index = findEffect();
            if (index < 0) {
                qWarning().noquote() << QStringLiteral("Plug-in editor closed: clip %1 no longer holds a single "
                                                       "effect of %2; its state is not written.")
                                            .arg(clipId)
                                            .arg(modulePath);
            } else {
                emit inspector->liveVstStateChanged(clipId, index, state);
                Clip after = *clip;
                after.effects[index].vst3State = state;
                undoStack->push(new ChangeClipStateCommand(model, clipId, *clip, after));
                emit inspector->clipUpdated();
            }
        }
    }
    stateTimer.stop();
    host->detachEditor();
    QDialog::closeEvent(event);
}
