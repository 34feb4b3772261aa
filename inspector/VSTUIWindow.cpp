/*
 * Runs a plug-in's editor from first show to close. Showing the window attaches the host's view to
 * a native child widget; parameter callbacks are then queued to the window's thread, passed on at
 * once, and restart a timer that reports the whole state once the moves pause. Each report asks
 * effectIndex anew, since the effect may have moved within its clip. Closing writes the final
 * state unless writeOnClose was cleared or the effect is gone, and detaches the view before the
 * destructor deletes the host.
 */
#include "inspector/VSTUIWindow.h"

#include "engine/plugins/VSTHost.h"
#include "inspector/EffectControlsWidget.h"
#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"

#include <QCloseEvent>
#include <QDebug>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWindow>

VSTUIWindow::VSTUIWindow(VSTHost *host, int clipId, int pluginIdx, EffectControlsWidget *inspector,
                         TimelineModel *model, QUndoStack *undoStack, int width, int height)
    : QDialog(inspector, Qt::Window)
    , host(host)
    , clipId(clipId)
    , inspector(inspector)
    , model(model)
    , undoStack(undoStack)
{
    setWindowTitle(QStringLiteral("VST3 Plugin Editor"));
    setFixedSize(width, height);
    setAttribute(Qt::WA_DeleteOnClose);

    editorContainer = new QWidget(this);
    editorContainer->setFixedSize(width, height);
    // The editor view needs a native window of its own; WA_DontCreateNativeAncestors keeps Qt from
    // making the parent widgets native as well.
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

    const Clip *clip = model->clipById(clipId);
    // With no such clip or index, effectId stays 0 and effectIndex answers -1 from then on.
    if (clip && pluginIdx >= 0 && pluginIdx < clip->effects.size())
        effectId = clip->effects[pluginIdx].identity.value;
    if (undoStack)
        connect(undoStack, &QUndoStack::indexChanged, this, &VSTUIWindow::followEffect);
}

VSTUIWindow::~VSTUIWindow()
{
    // The callback captures this window, so it is removed before the host goes.
    host->setParameterCallback({});
    delete host;
}

void VSTUIWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Attaching waits 50 ms in the event loop; with this window as context, the call is dropped if
    // the window is destroyed first.
    QTimer::singleShot(50, this, &VSTUIWindow::attachEditorView);
}

void VSTUIWindow::attachEditorView()
{
    // winId() forces the native window into being; until then windowHandle() can be null.
    editorContainer->winId();
    host->attachEditor(editorContainer->windowHandle());
}

void VSTUIWindow::onParamChanged(std::uint32_t id, double value)
{
    // Queued even when the caller is already on this window's thread, so the handler never runs
    // inside the host's callback.
    QMetaObject::invokeMethod(this, [this, id, value] { onParamChangedQueued(id, value); }, Qt::QueuedConnection);
}

void VSTUIWindow::onParamChangedQueued(std::uint32_t id, double value)
{
    const int index = effectIndex();
    if (index < 0)
        return;
    // Each move restarts the wait: moves at 0, 100 and 200 ms give one state report, at 350 ms.
    stateTimer.start();
    emit inspector->vstParamTweaked(clipId, index, id, float(value));
}

void VSTUIWindow::onStateTimer()
{
    const int index = effectIndex();
    if (index < 0)
        return;
    const std::vector<char> state = host->getState();
    emit inspector->liveVstStateChanged(clipId, index, QByteArray(state.data(), qsizetype(state.size())));
}

int VSTUIWindow::effectIndex() const
{
    const Clip *clip = effectId != 0 ? model->clipById(clipId) : nullptr;
    if (!clip)
        return -1;
    for (int i = 0; i < clip->effects.size(); ++i) {
        if (clip->effects[i].identity.value == effectId)
            return i;
    }
    return -1;
}

void VSTUIWindow::followEffect()
{
    if (effectIndex() < 0)
        closeWithoutWriting();
}

void VSTUIWindow::closeWithoutWriting()
{
    // Cleared before close(), which runs closeEvent before it returns.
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
            const int index = effectIndex();
            if (index < 0) {
                qWarning().noquote() << QStringLiteral("Plug-in editor closed: clip %1 no longer holds its effect; "
                                                       "its state is not written.")
                                            .arg(clipId);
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
