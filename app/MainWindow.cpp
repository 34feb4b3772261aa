// Construction and wiring of the main window, its docks and timers, the
// window's own keys, closing and teardown.

#include "app/MainWindow.h"

#include "app/DockTabTexts.h"
#include "app/MediaAnswerMarks.h"
#include "app/shell/CrashHandler.h"
#include "app/shell/KelvaneSettings.h"
#include "app/shell/Localization.h"
#include "app/VoiceoverRecorder.h"
#include "app/WorkerJobs.h"
#include "engine/decoding/VideoDecoder.h"
#include "panels/MediaBinWidget.h"
#include "preview/VideoWidget.h"
#include "timeline/TimelineWidget.h"
#include "workers/AudioAnalyzer.h"
#include "workers/MediaPresenceWorker.h"
#include "workers/MediaProbeWorker.h"
#include "workers/OpticalFlowGenerator.h"
#include "workers/ObjectTracker.h"
#include "workers/ProxyGenerator.h"
#include "workers/ThumbnailGenerator.h"
#include "workers/WaveformGenerator.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

// The stretch weighs a widget against its neighbours in layouts that read it: 6 for the central
// widget, 4 for the left docks.
QSizePolicy expandingWithStretch(int horizontalStretch)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(horizontalStretch);
    return policy;
}

} // namespace

MainWindow::MainWindow()
    : QMainWindow(nullptr)
{
    undoStack = new QUndoStack(this);
    connect(undoStack, &QUndoStack::indexChanged, this, &MainWindow::onStackChanged);
    createWorkers();
    // The function reads backgroundJobs and projectGeneration when it is called, not now, so a
    // probe goes to the jobs object in place at that time and carries the generation then current.
    answerMarks = new MediaAnswerMarks(
        model, [this](int mediaId, const QString &path) { backgroundJobs->requestProbe(mediaId, path, projectGeneration); },
        this);
    connect(answerMarks, &MediaAnswerMarks::marksChanged, this, &MainWindow::onAnswerMarksChanged);
    connect(this, &MainWindow::mediaListChanged, answerMarks, &MediaAnswerMarks::sync);
    voiceover = new VoiceoverRecorder(this);
    pictureLoader = new PictureLoader(this);
    // The loader answers later than it is asked. A null picture changes neither the cache nor the
    // redraw flag.
    connect(pictureLoader, &PictureLoader::loaded, this, [this](int mediaId, std::shared_ptr<QImage> picture) {
        if (!picture)
            return;
        imageAssetCache[mediaId] = std::move(picture);
        forceRedraw = 1;
    });
    connect(voiceover, &VoiceoverRecorder::limitReached, this, &MainWindow::finishVoiceoverRecording);

    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks | GroupedDragging);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
    // Both lower corners go to the bottom area, so the timeline dock runs beneath the side docks
    // over the window's whole width.
    setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);

    // The order matters: the panels go into docks that must exist, and connectPanels further down
    // needs the timeline that buildBottomPanel makes.
    buildCentralWidget();
    buildSideDocks();
    buildPanels();
    createInspector();
    buildBottomPanel();

    setupActions();
    setupMenus();
    loadShortcuts();
    connectTimeline();
    connectPreviewEditing();

    startTimers();
    connectPanels();

    resize(1400, 900);
    fitDocksToTexts(false);
    audioDecoder.updateTimeline(&model);
    // Taken after the docks are fitted and before any saved workspace is restored here, so these
    // two hold the built-in layout.
    defaultState = saveState(0);
    defaultGeometry = saveGeometry();

    connect(undoStack, &QUndoStack::cleanChanged, this, &MainWindow::updateWindowTitle);
    // Slots run in the order they were connected, so onStackChanged, connected at the top, still
    // sees the old count when a step arrives.
    connect(undoStack, &QUndoStack::indexChanged, this, [this] { ++stackSteps; });
    // cleanChanged comes only when the clean state changes, so the first title has to be set by
    // hand.
    updateWindowTitle(true);

    const bool snap = KelvaneSettings()
                          .value(QStringLiteral("Settings/SnapByDefault"), true)
                          .toBool();
    // The handler is called directly because setChecked emits nothing when the button already has
    // the state asked for, as with an unchecked button and a stored false.
    onToggleSnapping(snap);
    snapButton->setChecked(snap);
}

// Takes things down in the order of who can reach whom: signals into the window first, then the
// timers, the worker threads and the decoders, and only then do the members go.
MainWindow::~MainWindow()
{
    // The stack, a child, empties itself when Qt destroys the children after
    // the members; its signals must not reach this half-destroyed window.
    undoStack->disconnect(this);
    // Neither do the views' moves, as the children go after the members.
    disconnect(timelineWidget, &TimelineWidget::viewMoved, this, nullptr);
    disconnect(mediaBin, &MediaBinWidget::viewMoved, this, nullptr);
    for (QTimer *timer : {renderTimer, autosaveTimer, debugTimer, scopesTimer, accurateSeekTimer}) {
        if (timer)
            timer->stop();
    }
    // No worker thread runs, nor posts a result, once the members go.
    stopWorkers();
    // Every decoder thread, in use or parked, is joined before the frame
    // cache, the model and the audio engine go.
    decoders.closeAll();
}

// Makes each worker as a child of the window and connects its results before any work can be asked
// of it. The slots run in the window's thread even when a worker emits from its own, as Qt queues
// signals between threads.
void MainWindow::createWorkers()
{
    thumbnailGenerator = new ThumbnailGenerator(this);
    connect(thumbnailGenerator, &ThumbnailGenerator::clipThumbnailReady, this, &MainWindow::onClipThumbnailReady);
    connect(thumbnailGenerator, &ThumbnailGenerator::clipThumbnailFailed, this, &MainWindow::onClipThumbnailFailed);
    connect(thumbnailGenerator, &ThumbnailGenerator::binThumbnailReady, this, &MainWindow::onBinThumbnailReady);
    waveformGenerator = new WaveformGenerator(this);
    connect(waveformGenerator, &WaveformGenerator::waveformReady, this, &MainWindow::onWaveformReady);
    audioAnalyzer = new AudioAnalyzer(this);
    connect(audioAnalyzer, &AudioAnalyzer::analysisReady, this, &MainWindow::onAnalysisReady);
    proxyGenerator = new ProxyGenerator(this);
    connect(proxyGenerator, &ProxyGenerator::proxyReady, this, &MainWindow::onProxyReady);
    connect(proxyGenerator, &ProxyGenerator::noProxy, this, &MainWindow::onNoProxy);
    opticalFlowGenerator = new OpticalFlowGenerator(this);
    connect(opticalFlowGenerator, &OpticalFlowGenerator::opticalFlowReady, this, &MainWindow::onOpticalFlowReady);
    connect(opticalFlowGenerator, &OpticalFlowGenerator::opticalFlowFailed, this, &MainWindow::onOpticalFlowFailed);
    mediaProbeWorker = new MediaProbeWorker(this);
    connect(mediaProbeWorker, &MediaProbeWorker::probeReady, this, &MainWindow::onProbeReady);
    mediaPresenceWorker = new MediaPresenceWorker(this);
    connect(mediaPresenceWorker, &MediaPresenceWorker::checked, this, &MainWindow::onMediaPresence);
    createObjectTracker();
    // Takes the place of the plain BackgroundJobs the member starts with. It is given the workers
    // by reference, so all six must exist by now.
    backgroundJobs = std::make_unique<WorkerJobs>(*thumbnailGenerator, *waveformGenerator, *audioAnalyzer,
                                                  *proxyGenerator, *opticalFlowGenerator, *mediaProbeWorker);
}

void MainWindow::stopWorkers()
{
    // Replaces the WorkerJobs object first, as it was given references to the workers deleted
    // below. A request made from now on goes to the plain BackgroundJobs instead.
    backgroundJobs = std::make_unique<BackgroundJobs>();
    // Every thread is told to stop before any is waited for, so the jobs
    // under way (a running optical-flow render too) end side by side; each
    // destructor then joins its thread.
    for (WorkerThread *worker : std::initializer_list<WorkerThread *>{
             objectTracker, opticalFlowGenerator, proxyGenerator, audioAnalyzer, waveformGenerator,
             thumbnailGenerator, mediaProbeWorker, mediaPresenceWorker}) {
        if (worker)
            worker->requestStop();
    }
    // Deleting a child takes it off the window's list of children, so Qt does not delete it again
    // later. The pointers become null, which makes a second call find nothing to stop or delete.
    delete objectTracker;
    objectTracker = nullptr;
    delete opticalFlowGenerator;
    delete proxyGenerator;
    delete audioAnalyzer;
    delete waveformGenerator;
    delete thumbnailGenerator;
    delete mediaProbeWorker;
    delete mediaPresenceWorker;
    mediaPresenceWorker = nullptr;
    opticalFlowGenerator = nullptr;
    proxyGenerator = nullptr;
    audioAnalyzer = nullptr;
    waveformGenerator = nullptr;
    thumbnailGenerator = nullptr;
    mediaProbeWorker = nullptr;
}

void MainWindow::buildCentralWidget()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QLabel(translateText(QStringLiteral("Preview Monitor")), central);
    header->setObjectName(QStringLiteral("previewHeader"));
    layout->addWidget(header);

    videoWidget = new VideoWidget(central);
    videoWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Lets the window's eventFilter see the preview's events before the preview does.
    videoWidget->installEventFilter(this);
    layout->addWidget(videoWidget);

    central->setSizePolicy(expandingWithStretch(6));
    setCentralWidget(central);
}

void MainWindow::buildSideDocks()
{
    auto makeDock = [this](const char *title, const char *objectName) {
        auto *dock = new QDockWidget(translateText(QString::fromUtf8(title)), this);
        // saveState and restoreState tell docks apart by object name, so the name stays
        // untranslated and the same; a changed name would lose that dock's place in layouts saved
        // earlier.
        dock->setObjectName(QString::fromUtf8(objectName));
        dock->setWidget(new QWidget(dock));
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
        return dock;
    };
    mediaBinDock = makeDock("Media Bin", "MediaBinDock");
    effectsLibraryDock = makeDock("Effects Library", "EffectsLibraryDock");
    presetsLibraryDock = makeDock("Titles and Presets", "PresetsLibraryDock");
    effectControlsDock = makeDock("Effect Controls", "EffectControlsDock");
    audioToolsDock = makeDock("Audio Tools", "AudioToolsDock");
    colorScopesDock = makeDock("Color Scopes", "ColorScopesDock");
    buildAudioTools();

    const QList<QDockWidget *> leftGroup{mediaBinDock, effectControlsDock, effectsLibraryDock, presetsLibraryDock,
                                         audioToolsDock};
    for (QDockWidget *dock : leftGroup) {
        dock->setSizePolicy(expandingWithStretch(4));
        addDockWidget(Qt::LeftDockWidgetArea, dock);
    }
    // Each dock is tabbed with the next, so five docks take four calls and end up in one group.
    for (int i = 0; i + 1 < leftGroup.size(); ++i)
        tabifyDockWidget(leftGroup[i], leftGroup[i + 1]);
    // Made after the docks are tabbed: its constructor handles the tab bars already there, its
    // event filter those made later. The window owns it.
    new DockTabTexts(this);
    // Makes the media bin the tab in front, whichever one the tabbing left there.
    mediaBinDock->raise();
    addDockWidget(Qt::RightDockWidgetArea, colorScopesDock);
}

// The titles are the keys given to translateText, so they must match those the docks were built
// with. The timeline's entry is null until buildBottomPanel has run.
std::vector<std::pair<QDockWidget *, const char *>> MainWindow::docksWithTitles() const
{
    return {{mediaBinDock, "Media Bin"},
            {effectsLibraryDock, "Effects Library"},
            {presetsLibraryDock, "Titles and Presets"},
            {effectControlsDock, "Effect Controls"},
            {audioToolsDock, "Audio Tools"},
            {colorScopesDock, "Color Scopes"},
            {timelineDock, "Timeline"}};
}

void MainWindow::buildBottomPanel()
{
    auto *bottomPanel = new QWidget(this);
    bottomPanel->setObjectName(QStringLiteral("bottomPanel"));
    auto *layout = new QVBoxLayout(bottomPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The transport bar's buttons pass their states to the timeline as they
    // are set up: the timeline exists first.
    createTimeline(bottomPanel);
    buildTransportBar();
    layout->addWidget(transportBar);
    layout->addWidget(timelineWidget);
    timelineScrollBar = new QScrollBar(Qt::Horizontal, bottomPanel);
    layout->addWidget(timelineScrollBar);

    timelineDock = new QDockWidget(translateText(QStringLiteral("Timeline")), this);
    timelineDock->setObjectName(QStringLiteral("TimelineDock"));
    timelineDock->setWidget(bottomPanel);
    timelineDock->setAllowedAreas(Qt::AllDockWidgetAreas);
    addDockWidget(Qt::BottomDockWidgetArea, timelineDock);
}

// The timers fire only from the event loop, so starting them here runs no handler in the middle of
// the constructor.
void MainWindow::startTimers()
{
    auto makeTimer = [this](int intervalMs, bool singleShot, void (MainWindow::*handler)()) {
        auto *timer = new QTimer(this);
        timer->setInterval(intervalMs);
        timer->setSingleShot(singleShot);
        connect(timer, &QTimer::timeout, this, handler);
        return timer;
    };
    // A tick every 16 ms makes about 62 a second; the safety copy below comes every 30 seconds.
    renderTimer = makeTimer(16, false, &MainWindow::renderLoop);
    autosaveTimer = makeTimer(30000, false, &MainWindow::autoSave);
    debugTimer = makeTimer(1000, false, &MainWindow::debugLoop);
    // The two single-shot timers are made but not started. Starting one that already runs begins
    // its wait anew, so a quick series of starts fires once, after the last.
    accurateSeekTimer = makeTimer(400, true, &MainWindow::triggerAccurateSeek);
    idleCacheTimer = makeTimer(500, true, &MainWindow::onIdleCacheTriggered);
    for (QTimer *timer : {renderTimer, autosaveTimer, debugTimer})
        timer->start();
}

// Gets the keys that neither a shortcut nor the focused widget took. Escape and the arrows end
// here even when they do nothing, as the arrows do during playback; other keys go on to
// QMainWindow.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (canvasEditMode) {
            canvasEditMode = false;
            videoWidget->update(); // the edit overlay goes at once
        }
        return;
    case Qt::Key_Right:
    case Qt::Key_Left:
        // The step is 1 for right and -1 for left; the second argument tells a held key's repeats
        // from the first press.
        if (!isPlaying)
            onArrowKeyStep(event->key() == Qt::Key_Right ? 1 : -1, event->isAutoRepeat());
        return;
    default:
        QMainWindow::keyPressEvent(event);
    }
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    // A held key can send releases between its repeats, marked as auto-repeat. Only the real
    // release seeks, once, to where the stepping ended, with fastSeek false.
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && !event->isAutoRepeat() && !isPlaying)
        onSeek(playhead, false);
    QMainWindow::keyReleaseEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A take in progress becomes a clip first, so that the question about
    // unsaved changes covers it.
    finishVoiceoverRecording();
    // The crash handler and the exports are touched only after the user has agreed, so a cancelled
    // close leaves them running. A take already placed stays on the timeline either way.
    if (maybeSave()) {
        uninstallCrashHandler();
        endExportsForQuit();
        event->accept();
        emit closingForGood();
    } else {
        // Ignoring the event keeps the window open, and closingForGood is not emitted.
        event->ignore();
    }
}
