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
    stateTimer.start();
    emit inspector->vstParamTweaked(clipId, pluginIdx, id, float(value));
}

void VSTUIWindow::onStateTimer()
{
    const std::vector<char> state = host->getState();
    emit inspector->liveVstStateChanged(clipId, pluginIdx, QByteArray(state.data(), qsizetype(state.size())));
}

int VSTUIWindow::effectForState(const Clip &clip, int recordedIndex, const QString &modulePath)
{
    auto isOurs = [&](const ClipEffect &effect) {
        return effect.type == ClipEffect::Vst3Plugin && effect.vst3Path == modulePath;
    };
    if (recordedIndex >= 0 && recordedIndex < clip.effects.size() && isOurs(clip.effects[recordedIndex]))
        return recordedIndex;
    int found = -1;
    for (int i = 0; i < clip.effects.size(); ++i) {
        if (!isOurs(clip.effects[i]))
            continue;
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

void VSTUIWindow::closeWithoutWriting()
{
    writeOnClose = false;
    stateTimer.stop();
    close();
}

void VSTUIWindow::closeEvent(QCloseEvent *event)
{
    if (writeOnClose) {
        host->pushControllerStateToComponent();
        const std::vector<char> bytes = host->getState();
        const QByteArray state(bytes.data(), qsizetype(bytes.size()));
        emit inspector->liveVstStateChanged(clipId, pluginIdx, state);
        if (const Clip *clip = model->clipById(clipId)) {
            const int index = effectForState(*clip, pluginIdx, modulePath);
            if (index < 0) {
                qWarning().noquote() << QStringLiteral("Plug-in editor closed: clip %1 no longer holds a single "
                                                       "effect of %2; its state is not written.")
                                            .arg(clipId)
                                            .arg(modulePath);
            } else {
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
