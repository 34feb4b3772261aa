#pragma once

// The program's one editor window: owns the project model, the undo stack,
// the audio engine, the frame cache, the per-clip video decoders and every
// panel, and ties them together. Its definition is split by concern:
//   MainWindow.cpp               construction, docks, timers, keys, closing
//   MainWindowActions.cpp        actions, menus, shortcuts
//   MainWindowWorkspace.cpp      saved layouts, language switch, re-labelling
//   MainWindowEditing.cpp        clip edit actions and the undo stack's road
//   MainWindowTransportBar.cpp   the transport bar above the timeline
//   MainWindowTimeline.cpp       the timeline's links to the window
//   MainWindowProject.cpp        new, open, save, autosave, a kept safety
//                                copy, the title, the unsaved-changes question
//   MainWindowImport.cpp         import, media drops, colour media, deleting
//                                media, the workers' results
//   MainWindowClipboard.cpp      copy, cut and paste of clips and pictures
//   MainWindowPlayback.cpp       render loop, decoder synchronisation
//   MainWindowTransport.cpp      play, pause, seek and stepping
//   MainWindowAudioTools.cpp     the audio tools panel and its targets
//   MainWindowText.cpp           text clips, the text editor, pasted lyrics
//   MainWindowSubRip.cpp         SubRip export and import of the texts
//   MainWindowSubtitles.cpp      automatic subtitles from speech
//   MainWindowPanels.cpp         the library panels in their docks, the
//                                colour scopes' tick
//   MainWindowCanvas.cpp         editing a clip and its masks on the preview
//   MainWindowOverlay.cpp        tracked-object boxes and edit handles drawn
//                                over the preview
//   MainWindowTracking.cpp       object tracking jobs and manual tracking
//   MainWindowExport.cpp         the export flow and the project settings
// The window shows nothing by itself; the program entry shows it.

#include "app/AutosaveWriter.h"
#include "app/BackgroundJobs.h"
#include "app/ClipClipboard.h"
#include "app/ClipThumbnailRequests.h"
#include "playback/DecoderSet.h"
#include "playback/PictureLoader.h"
#include "engine/sound/AudioDecoder.h"
#include "engine/files/FilePresence.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/decoding/FrameCache.h"
#include "engine/decoding/MediaProbe.h"
#include "engine/pictures/VideoFrame.h"
#include "model/TimelineModel.h"
#include "workers/TrackedTransform.h"

#include <QByteArray>
#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QLineF>
#include <QPoint>
#include <QPointF>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QColor;
class QImage;
class QKeySequence;
class QComboBox;
class QDockWidget;
class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;
class QSlider;
class QTimer;
class QToolButton;
class QUndoStack;
class AudioAnalyzer;
class OpticalFlowGenerator;
class AudioToolsWidget;
class ColorScopesWidget;
class EffectsLibraryWidget;
class MediaBinWidget;
class PresetsLibraryWidget;
class CanvasGeometry;
class ObjectTracker;
class QMouseEvent;
class QPainter;
struct TrackingJob;
class ProxyGenerator;
class MediaAnswerMarks;
class MediaProbeWorker;
class MediaPresenceWorker;
struct MediaProbe;
class ThumbnailGenerator;
class WaveformGenerator;
class KeyframeTimelineWidget;
class TimelineWidget;
class EffectControlsWidget;
class VUMeterWidget;
class VoiceoverRecorder;
struct ClipTiming;
namespace FrameChoice {
struct Wanted;
}
class VideoDecoder;
class VideoWidget;
class SubtitleProcessor;
struct SubtitleSegment;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // Menus and entries (actions, menus and shortcuts).
    QMenu *fileMenu = nullptr;
    QMenu *editMenu = nullptr;
    QMenu *playbackMenu = nullptr;
    QMenu *windowMenu = nullptr;
    QMenu *languageMenu = nullptr;
    QAction *saveWorkspaceAction = nullptr;
    QAction *loadWorkspaceAction = nullptr;
    QAction *resetWorkspaceAction = nullptr;
    QAction *exitAction = nullptr;
    QPushButton *exportButton = nullptr;

    // Decoders and shown frames (render loop and decoder synchronisation).
    DecoderSet decoders; // by clip id, with the pool of idle decoders
    std::map<int, double> lastSyncedSourceTime;                            // by clip id
    std::map<int, VideoFramePtr> currentFrames;                            // by clip id
    std::map<int, std::shared_ptr<QImage>> imageAssetCache;                // by media id
    PictureLoader *pictureLoader = nullptr; // fills imageAssetCache off the GUI thread
    // Media whose proxy was made while playing: their clips read what they
    // read until playback stops, as switching files would hold the picture
    // while the proxy opens and seeks.
    std::set<int> proxiesOnStop;

    AudioDecoder audioDecoder;
    FrameCache frameCache{300};

    // Transport.
    int playState = 0; // 1 while playing
    int forceRedraw = 0;
    double playhead = 0.0;
    bool isPlaying = false;
    bool seekIsFast = false;
    bool waitingForDecoders = false;
    std::int64_t waitStartMs = 0;
    double accurateSeekTarget = -1.0;
    std::int64_t lastSeekMs = 0;
    double pendingFastSeek = -1.0;
    int seekThrottleMs = 30;

    // Editing on the preview.
    bool canvasEditMode = false;
    bool manualTrackingEnabled = false;
    int canvasEditClipId = -1;
    int canvasEditMaskIndex = -1;
    int activeHandle = 0;
    int overlayButton = 0;
    QPoint pressPos;
    QPoint lastDragPos;
    Clip dragStartClip;
    VideoFramePtr frozenDragFrame;
    double pressRotation = 0.0;
    double pressScaleX = 1.0;
    double pressScaleY = 1.0;
    double pressMaskRotation = 0.0;
    double anchorX = 0.0;
    double anchorY = 0.0;
    double anchorCanvasX = 0.0;
    double anchorCanvasY = 0.0;
    double pressAngle = 0.0;

    // Panels and docks.
    VideoWidget *videoWidget = nullptr;
    QDockWidget *mediaBinDock = nullptr;
    QDockWidget *effectsLibraryDock = nullptr;
    QDockWidget *presetsLibraryDock = nullptr;
    QDockWidget *effectControlsDock = nullptr;
    QDockWidget *audioToolsDock = nullptr;
    QDockWidget *timelineDock = nullptr;
    TimelineWidget *timelineWidget = nullptr;
    QDockWidget *colorScopesDock = nullptr;
    AudioToolsWidget *audioToolsWidget = nullptr;
    QTimer *scopesTimer = nullptr;
    std::atomic<bool> scopesFrameReady{false};

    TimelineModel model;
    QUndoStack *undoStack = nullptr;
    // Every action under its untranslated English name.
    QMap<QString, QAction *> actions;

    // Transport bar.
    QWidget *transportBar = nullptr;
    QLabel *timeLabel = nullptr;
    QToolButton *rippleButton = nullptr;
    QToolButton *snapButton = nullptr;
    QToolButton *followButton = nullptr;
    QToolButton *flipHButton = nullptr;
    QToolButton *flipVButton = nullptr;
    QToolButton *addTextButton = nullptr;
    QToolButton *pasteLyricsButton = nullptr;
    QToolButton *snapshotButton = nullptr;
    QComboBox *micCombo = nullptr;
    QToolButton *recordButton = nullptr;
    VUMeterWidget *vuMeter = nullptr;
    QPushButton *playButton = nullptr;
    QSlider *zoomSlider = nullptr;
    QScrollBar *timelineScrollBar = nullptr;

    QTimer *renderTimer = nullptr;
    QTimer *autosaveTimer = nullptr;
    QTimer *debugTimer = nullptr;
    QTimer *accurateSeekTimer = nullptr;
    QTimer *idleCacheTimer = nullptr;
    std::atomic<bool> previewDirty{true};
    double lastRenderedPlayhead = -1.0;

    // Voice-over recording (MainWindowCapture.cpp): the take in progress and
    // the playhead when its device opened.
    VoiceoverRecorder *voiceover = nullptr;
    double recordStartTime = 0.0;

    // Channels and rate of object tracking.
    bool trackPos = true;
    bool trackRot = false;
    bool trackScale = false;
    double trackingRate = 1.0;

    // The layout built by the constructor.
    QByteArray defaultState;
    QByteArray defaultGeometry;
    QString currentProjectPath;

    // Project life cycle, import and the clip clipboard.
    ClipClipboard clipClipboard;
    // Raised by New and Open. Background work is asked for with the current
    // generation and its results are dropped when they carry another one.
    int projectGeneration = 0;
    // Clip thumbnails asked for in this generation, and those that failed.
    ClipThumbnailRequests clipThumbnailRequests;
    // Changes that count as unsaved although they are no undo step; cleared
    // by Save, New and Open.
    bool modifiedOutsideStack = false;
    // Where requests for background work go: the workers below, unless a
    // test puts a stand-in in their place.
    std::unique_ptr<BackgroundJobs> backgroundJobs = std::make_unique<BackgroundJobs>();
    // The background workers, children of the window, each on its own thread.
    ThumbnailGenerator *thumbnailGenerator = nullptr;
    WaveformGenerator *waveformGenerator = nullptr;
    AudioAnalyzer *audioAnalyzer = nullptr;
    ProxyGenerator *proxyGenerator = nullptr;
    OpticalFlowGenerator *opticalFlowGenerator = nullptr;
    MediaProbeWorker *mediaProbeWorker = nullptr;
    MediaPresenceWorker *mediaPresenceWorker = nullptr;
    // Marks the media that do not answer and has them looked at again.
    MediaAnswerMarks *answerMarks = nullptr;
    // Started once per tracking job.
    ObjectTracker *objectTracker = nullptr;

    // Actions, menus and shortcuts.
    using Handler = void (MainWindow::*)();
    // Makes and registers an action that runs `handler`.
    QAction *createAction(const QString &identifier, const QString &text, const QKeySequence &defaultShortcut,
                          Handler handler);
    void setupActions();
    void setupMenus();
    void loadShortcuts();
    void toggleAutoScroll();

    // Workspace and language.
    void saveWorkspace();
    void restoreWorkspace();
    void resetWorkspace();
    // Gives the tabbed group of docks the width of its whole row of tabs
    // and the scopes dock that of its title, as at start: at least the
    // default widths, or, when `keepWiderDocks`, the widths they have.
    void fitDocksToTexts(bool keepWiderDocks);
    static void switchLanguage(MainWindow *window, const QString &code, QAction *entry);
    void retranslateUI();

    // Transport bar.
    QToolButton *createToolButton(const QString &name, const QString &toolTip);
    static QPushButton *createColorSwatchButton(const QColor &colour);
    void onToggleSnapping(bool checked);
    void onAutoScrollTimelineToggled(bool checked);
    void onTimelineScrollSync(int value, int maximum, int pageStep);

    // The timeline (MainWindowTimeline.cpp).
    void createTimeline(QWidget *parent);
    void connectTimeline();
    // Disables the commands that change the clip list while a drag on the
    // timeline or a key drag in the keyframe lanes is in progress, and
    // enables them again once neither is.
    void holdListCommands();
    std::vector<QAction *> heldCommands;

    // Project file.
    bool maybeSave();
    // Writes the project to `path`, which becomes the project's file only
    // once the write took; says why when it did not.
    void saveProjectTo(const QString &path);
    // Unsaved: the stack is not clean, a change outside the stack was made,
    // or an untitled project holds clips or media.
    bool isUnsaved() const;
    void markModifiedOutsideStack();
    // Opens a project file; false when it was not opened (cancelled, not
    // readable, not answering, not a project), and then the open project is
    // untouched. The file is read off this thread, whose events go on
    // meanwhile, and given up after `projectFileAnswerLimit`.
    bool loadProjectFile(const QString &path);
    // How long Open, Save and Save As wait for the project file's answer.
    std::chrono::milliseconds projectFileAnswerLimit = ff::Interrupt::defaultAnswerLimit;
    // How long each read of an import's or a relink's probe waits for its file.
    std::chrono::milliseconds mediaProbeAnswerLimit = MediaProbe::answerLimit;
    // A project file is being read or written: no other Open or Save starts.
    bool projectFileBusy = false;
    // The files of an import are being probed: no other import starts.
    bool importProbing = false;
    // True, once the status bar says why, when `command` (its name, as the
    // user knows it) cannot run now: the window waits for the project file
    // with its events going on, or, for an import (`importing`), for the
    // files of another import. New, Open, Save, Save As and imports ask.
    bool cannotRunWhileWaiting(const QString &command, bool importing = false);
    // Each step of the undo stack (a push or merge, an undo, a redo, a
    // clear) raises `stackSteps`, each change outside it `outsideChanges`:
    // a save marks saved only what it wrote, so only when neither moved
    // while the file was written, and a drop places its files only on the
    // timeline it was made on.
    quint64 stackSteps = 0;
    quint64 outsideChanges = 0;
    quint64 projectRevision() const { return stackSteps + outsideChanges; }
    // Says that a run which did not end normally left its safety copy,
    // kept at `path`, and opens it when the user wants.
    void offerKeptAutosave(const QString &path);
    // Opens a kept safety copy untitled and unsaved: Save asks where to keep
    // it. False, with nothing changed, as loadProjectFile.
    bool openKeptAutosave(const QString &path);
    // Writes the safety copy off the GUI thread (autoSave).
    AutosaveWriter autosaveWriter;
    // The steps New and Open share: before the model is replaced, and after.
    void leaveCurrentProject();
    void finishProjectChange(const QString &path);
    // Media presence at a project's open and relinking (MainWindowPresence.cpp).
    // Nothing there touches a medium's file: the presence worker looks, off
    // this thread, and answers with `onMediaPresence`.
    void checkMediaPresence();
    // One part of the answer, a file system's paths; the last part finishes it.
    void onMediaPresence(const QStringList &paths, const std::vector<FilePresence> &answers, int ticket,
                         int generation, bool last);
    // The media of the open project whose presence answer came, handled as
    // they answer: their work is asked for, the missing ones marked.
    void takePresenceAnswers(bool last);
    // Asks whether to locate the missing media, then locates them one by one.
    void relinkMissingMedia();
    // The next step of locating: a look for the next missing files in the
    // folder the last one was found in, or a file dialog for the next one.
    void relinkNext();
    // Probes the files located for missing media (`files[i]` for `ids[i]`),
    // off this thread while the window goes on, and points each medium at
    // its file as an import takes a file in; the files that do not read as
    // media, or do not answer, are said in the status bar and their media
    // put in `refused`. False when the project was replaced, or the
    // application began to quit, meanwhile.
    bool locateMedia(const std::vector<int> &ids, const QStringList &files, std::vector<int> &refused);
    void finishRelinking();
    // The background work a project's medium gets once its file answered.
    void requestOpenedMediumJobs(MediaItem &item);
    // A project's media being located: those still to do, where the last
    // one was found, whether that folder was looked in for them already.
    struct Relinking
    {
        std::deque<int> waiting;
        QString folder;
        bool folderLooked = false;
        std::vector<int> relinked;
    };
    std::optional<Relinking> relinking;
    // The open project's presence answer has not come yet, or not whole.
    bool presenceAsked = false;
    // The answers of the presence question under way, so far, and the media
    // of the open project already handled by them.
    QHash<QString, FilePresence> presenceSaid;
    QSet<int> presenceTaken;
    // Presence is being asked or media are being located.
    bool mediaPresencePending() const { return presenceAsked || relinking.has_value(); }
    void resetProjectViews(bool loaded);
    // Drops decoders, shown frames and readers of every clip and medium.
    void forgetPlaybackState();

    // Import and media records.
    // `importFiles` without its status bar message: `note` gets the words
    // naming each file left out with its reason (unreadable, silent, no id
    // left), empty when every file came in; `refused` the same, one line
    // for each file left out.
    QList<int> importReadableFiles(const QStringList &paths, QString &note, QStringList &refused);
    // Names what an import left out: in the status bar until the user's next
    // action, or in a box when nothing of the pick (`ids`) came in.
    void sayLeftOut(const QList<int> &ids, const QString &note, const QStringList &refused);
    // Bin thumbnail, waveform, analysis and (when `withProxy`) proxy, each
    // where the kind of file allows.
    void requestMediaJobs(const MediaItem &item, bool withProxy);
    // The refresh after the window added clips itself.
    void refreshAfterAddingClips();
    // Whether the model can still draw that many ids; when not, the action
    // asking does nothing and the status bar says so.
    bool idsLeftFor(int clipIds, int linkIds, int mediaIds);
    void reportIdsUsedUp();
    void onOpticalFlowFailed(int clipId, int generation);
    void onClipThumbnailFailed(int clipId, int generation);
    // Media were marked as not answering, or answered again: shows it, and
    // asks again for what the workers could not make of those that answered.
    void onAnswerMarksChanged(const QList<int> &answeredAgain);
    // The record or clip a worker's result is for; null when the result
    // belongs to a replaced project or its record no longer exists.
    MediaItem *mediaForResult(int mediaId, int generation);
    Clip *clipForResult(int clipId, int generation);

    // Clipboard.
    void pasteClips();
    void pastePicture();

    // Snapshots and voice-over (MainWindowCapture.cpp).
    // Next to the project file, or the home folder for an untitled project.
    QString captureFolder() const;
    // Registers a picture file as a medium and places it as the only
    // selected clip at the playhead on the lowest free video track, as one
    // "Add Clips" step; the playhead then moves to the clip's end.
    void addPictureAtPlayhead(const QString &path, double duration);
    // Pushes a new clip of the medium over [start, start + length) on the
    // lowest free track of its kind (appended when none is) as the only
    // selected clip, in one "Add Clips" step; pictures are video clips.
    bool pushPlacedClip(int mediaId, int trackType, double start, double length);
    // Ends a take in progress and places it (closing, New and Open).
    void finishVoiceoverRecording();

    // Playback (render loop, decoder synchronisation and transport).
    void setPlaying(bool play);
    void syncDecoders(bool force, bool fast);
    void syncDecodersToTime(double time, bool fast);
    void nextFrame();
    void prevFrame();
    // Asks for the thumbnail of every clip that lacks one, those in view first.
    void regenerateClipThumbnails();
    // Tells the workers what is in view now (the timeline's clips, the bin's
    // tiles), whose work goes first, and returns it.
    ItemsInView showWorkInView();
    // Asks for the clip's thumbnail when it has none and no request of it is
    // pending or failed on the same file.
    void requestClipThumbnail(const Clip &clip);
    void invalidateMediaCaches(int mediaId);
    void updateTimecodeLabel();

    // The library panels (MainWindowPanels.cpp).
    MediaBinWidget *mediaBin = nullptr;
    EffectsLibraryWidget *effectsLibrary = nullptr;
    PresetsLibraryWidget *presetsLibrary = nullptr;
    ColorScopesWidget *colorScopes = nullptr;
    // Puts each panel into its dock and connects it to the window.
    void buildPanels();
    // Once the timeline exists: its links to the panels, the scopes' tick
    // and the preview worker's start.
    void connectPanels();
    void onScopesTimer();
    void retranslatePanels();
    // Whether the focus widget is the media bin or lies inside it.
    bool mediaBinHasFocus() const;
    // Delete while the media bin has the focus deletes the bin's selection;
    // true when it did.
    bool deleteInMediaBin();
    // The clip inspector in the "Effect Controls" dock (MainWindowInspector.cpp).
    EffectControlsWidget *effectControls = nullptr;
    void createInspector();
    // Gives the inspector the first selected video clip, else the first
    // selected audio clip, else none.
    void updateInspectorTarget();
    void onClipUpdated();

    // Plug-in parameter automation and the inspector cards' links to the
    // window (MainWindowAutomation.cpp).
    void connectInspectorCards();
    // A parameter moved in a plug-in's editor: reaches the playing instance,
    // and is recorded into the effect's automation key when that key exists
    // or the card's "⏱ Automate" box is checked.
    void onVstParamTweaked(int clipId, int pluginIdx, std::uint32_t paramId, float value);
    void forwardLiveVstState(int clipId, int pluginIdx, const QByteArray &state);

    // Clip edit actions.
    void onAudioToolsEditCompleted();

    // The audio tools panel (MainWindowAudioTools.cpp).
    void buildAudioTools();
    // Hands the panel the first selected video and audio clip (-1 for none).
    void retargetAudioTools();
    // The clips that the deletes take when nothing is selected: the topmost
    // visible video clip and the earliest audible audio clip under the playhead.
    std::vector<int> clipIndicesUnderPlayhead() const;
    // While the keyframe lanes hold the focus, Copy, Cut, Paste and Delete
    // run the lanes' own command on the selected keys: true when they took it.
    bool keyframeLanesTake(void (KeyframeTimelineWidget::*command)());

    // Text clips, lyrics, SubRip and automatic subtitles.
    // Adds clips the window made itself as one "Add Clips" step: clears the
    // selection first, then seeks to `seekTo` and refreshes.
    void addOwnClips(const std::vector<Clip> &clips, double seekTo);
    // The speech model file: the first existing of its places, empty when
    // there is none; `lastCandidateFolder` gets the folder a user should use.
    static QString speechModelPath(QString *lastCandidateFolder = nullptr);
    // The automatic subtitles under way; null between runs.
    std::shared_ptr<SubtitleProcessor> subtitleProcessor;
    // A subtitle generator's answers (connected per generator).
    void addSubtitleClips(bool success, int clipId, const QList<SubtitleSegment> &segments);
    void onSubtitleProgress(int percent, const QString &status);

    // Editing on the preview (MainWindowCanvas.cpp). Handle codes: 0 none,
    // 1 anchor, 2 move, 3-6 corners (top-left, top-right, bottom-left,
    // bottom-right), 7 rotate, 8 tracker point, 13-16 corner radius.
    int hitTestClipHandles(QPoint position, const Clip &clip) const;
    int hitTestMaskHandles(QPoint position, const Clip &clip, int maskIndex) const;
    // 1 rotate button, 2 scale button, 0 neither.
    int hitTestOverlayButtons(QPoint position) const;
    bool handlesFitInPreview(const Clip &clip) const;
    QPointF widgetToCanvas(double x, double y) const;
    QPointF canvasToWidget(double x, double y) const;
    // The write of every drag: the static value, or a key at t (an existing
    // key within 0.05 s takes the value).
    static void setValueOrKeyframe(AnimatableProperty &property, double t, double value);

    // Overlays over the preview picture (MainWindowOverlay.cpp).
    void paintPreviewOverlay(QPainter &painter);
    // Whether the overlays draw anything that moves with the playhead: the
    // canvas handles, a tracked clip's box.
    bool overlayFollowsPlayhead() const;
    void drawTrackingOverlay(QPainter &painter);
    void drawCanvasEditOverlay(QPainter &painter);
    void drawOverlayHandle(QPainter &painter, QPointF centre, float radius);

    // Object tracking (MainWindowTracking.cpp): the job for a line drawn on
    // the preview, none when the clip, its medium or the playhead does not allow one.
    std::optional<TrackingJob> trackingJobFor(int clipId, const QLineF &line) const;
    // Ends a running tracking job without a result, and a request for a line.
    void stopTracking();

signals:
    // Media records were added or removed; the media bin rebuilds its tree.
    void mediaListChanged();
    // For the clip inspector: a drag on the preview changed the edited clip
    // (refresh), the tracking job's progress (100 also when a job ended
    // without keys), and a request to set the manual tracking button.
    void canvasClipEdited();
    void trackingProgressChanged(int percent);
    void manualTrackModeRequested(bool enabled);
    // The window accepted its close (File > Exit, the window's close button):
    // the program quits from here on (the start-up arms the exit's deadline).
    void closingForGood();

public slots:
    // From the clip inspector.
    void onMaskSelected(int maskIndex);
    void onStartTrackingRequested(int clipId, bool trackPos, bool trackRot, bool trackScale);
    void onManualTrackToggled(bool enabled);
    void toggleManualTrack();
    // From the preview and the object tracker.
    void onTrackingLineSelected(int clipId, QLineF line);
    void onTrackingProgress(int percent);
    void onTrackingFinished(int clipId, QPointF initialCenter, const QMap<double, TrackedTransform> &results,
                            int generation);
    void onTrackingError(const QString &message, int generation);

public slots:
    void onNewProject();
    void importMedia();
    QList<int> importFiles(const QStringList &paths);
    void saveProject();
    void saveProjectAs();
    // Whether `path`, named by adding its kind's extension to the name typed
    // in a file chooser (which asked only about that name), may be written:
    // nothing is there, or the user agrees under `title` to replace it. A
    // place that does not answer is said so (`notAnswering`, under
    // `failureTitle`) and refused.
    bool mayReplaceRenamed(const QString &path, const QString &title, const QString &failureTitle,
                           const QString &notAnswering);
    void loadProject();
    void updateWindowTitle(bool clean);
    void autoSave();
    void onCut();
    void onCopy();
    void onPaste();
    void onInterpolationChanged(int clipId, int mode);
    // Results of background work, each with the generation it was asked for last.
    void onOpticalFlowReady(int clipId, const QString &path, int generation);
    void onClipThumbnailReady(int clipId, const QImage &image, int generation);
    void onBinThumbnailReady(int mediaId, const QImage &image, int generation);
    void onWaveformReady(int mediaId, const std::vector<std::uint8_t> &data, int generation);
    void onProbeReady(int mediaId, const MediaProbe &probe, int generation);
    void onAnalysisReady(int mediaId, const std::vector<double> &beatMarkers, const std::vector<float> &eLow,
                         const std::vector<float> &eMid, const std::vector<float> &eHigh,
                         const std::vector<std::vector<float>> &spectrum, int generation);
    void onProxyReady(int mediaId, const QString &proxyPath, int generation);
    void onNoProxy(int mediaId, int generation);
    void onClipsDropped();
    // A drop made the timeline add a medium itself (a text preset).
    void onTimelineAddedMedia();
    void onExternalFilesDroppedOnTimeline(const QStringList &paths, double dropTime, int trackType, int trackIndex);
    void onCreateSolidColor(const QColor &color);
    void onCreateTransparent();
    void onDeleteMedia(const QList<int> &mediaIds);
    void toggleRippleEdit();
    void togglePlayPause();
    void onSeek(double time, bool fastSeek);
    void onSplit();
    void onTrackPropertyChanged();
    void onDelete();
    void onLiftDelete();
    void onUndo();
    void onRedo();
    void onSelectAll();
    void onDeselectAll();
    void onToggleLink();
    void openShortcutDialog();
    void onFlipHorizontal();
    void onFlipVertical();
    void onReverseClip();
    void onZoomChanged(int value);
    // The one hand-over of the selection: the inspector and the audio tools
    // take the selected clips, and editing on the preview ends for a clip no
    // longer selected. Runs on every selection change and after every step
    // of the undo stack (steps add, remove, select and deselect clips).
    void onTimelineSelectionChanged();
    void renderLoop();
    void debugLoop();
    void onStackChanged();
    void onArrowKeyStep(int direction, bool isRepeat);
    void triggerAccurateSeek();
    void onNextKeyframe();
    void onPrevKeyframe();
    void onIdleCacheTriggered();
    void takeSnapshot();
    void toggleVoiceoverRecording();
    void onAddText();
    // Edits a generated text medium (the media bin's double click).
    void onMediaDoubleClicked(int mediaId);
    void onPasteLyrics();
    void onExportSRT();
    void onImportSRT();
    // Transcribes the selected clips that carry sound into subtitle clips
    // (the audio tools' request; the selection defines the work).
    void onAutoSubtitleRequested(int clipId);
    void onExport();
    void onProjectSettings();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Tab and Shift+Tab pass over the controls of docks behind another dock's tab.
    bool focusNextPrevChild(bool next) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // One undoable "Change Project Settings" step to `settings`.
    void changeProjectSettings(const ProjectSettings &settings);
    // Ends every running export for a window that closes for good; the
    // destructor waits for them.
    void endExportsForQuit();
    // Creates the workers, connects their results and hands them the requests.
    void createWorkers();
    // Stops and joins every worker thread; requests go nowhere afterwards.
    void stopWorkers();
    void buildCentralWidget();
    void buildSideDocks();
    void buildBottomPanel();
    void buildTransportBar();
    void startTimers();
    // The seven docks in menu order with their untranslated titles.
    std::vector<std::pair<QDockWidget *, const char *>> docksWithTitles() const;
    // Deletes the selected clips, or those under the playhead when none is
    // selected; a ripple delete closes the freed time.
    void deleteClips(bool ripple);
    // Negates the horizontal or vertical scale of the selected video clips.
    void flipSelection(bool horizontal);
    // Sets `selected` on every clip; true when any clip changed.
    bool setAllSelected(bool selected);

    // Playback helpers.
    static std::int64_t nowMs(); // monotonic
    // The clip is decoded from its optical-flow render (ready, and it opened).
    bool readsOpticalFlow(const Clip &clip) const;
    ClipTiming timingOf(const Clip &clip) const;
    // What the render loop wants of a clip read through `timing`: its frame
    // at source time `time`, played, paused or scrubbed as now, beside the
    // frame it shows.
    FrameChoice::Wanted wantedFrame(const Clip &clip, const ClipTiming &timing, double time, bool scrubbing) const;
    std::optional<DecoderSet::Request> decoderRequest(const Clip &clip) const;
    bool anyDecoderBusy() const;
    void followPlaybackClock(std::int64_t now);
    // Ends the hold for the decoders: the sound, and with it the clock, runs.
    void endHold();
    // Moves decoded frames into the cache and picks each clip's frame; true
    // when a shown frame changed. `allSettled` is cleared for a clip with none.
    bool drainDecoders(bool &allSettled);
    void showPrefetchProgress();
    void publishPlayhead();
    void showTransportState(const char *text);
    // Editing on the preview and object tracking.
    void createObjectTracker();
    void connectPreviewEditing();
    double clipLocalTime(const Clip &clip) const;
    QPointF toWidget(QPointF canvasPoint) const;
    void startCanvasEditing(const Clip &clip);
    bool canvasDoubleClick();
    bool canvasPress(QMouseEvent *event);
    void freezeFrameForGesture(int clipId);
    bool canvasMove(QMouseEvent *event);
    bool canvasRelease();
    void dragOverlayButton(Clip &clip, QPoint position, bool shift);
    void dragMask(Clip &clip, QPoint position, bool shift);
    void dragClipHandle(Clip &clip, QPoint position, bool shift, bool ctrl);
    // Moves the clip so that the anchor stays where it was at the press.
    void keepAnchor(Clip &clip, double t, double alpha, double scaleX, double scaleY);
    void writeScales(Clip &clip, double t, double scaleX, double scaleY, bool quarterSteps);
    // A moved position with the picture's centre or edges snapped to the canvas's.
    QPointF snappedPosition(const Clip &clip, double t, QPointF p) const;
    void drawTransformHandles(QPainter &painter, const CanvasGeometry &geometry);
    void drawOverlayButtons(QPainter &painter, const CanvasGeometry &geometry);
    bool rippleEditMode = true; // the state "Ripple Toggle" switches, shown by its action and button
};
