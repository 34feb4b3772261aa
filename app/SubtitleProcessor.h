#pragma once

// One run of automatic subtitles: the clips still to transcribe, the subtitle
// clips made so far (added to the model only when the run ends), the settings,
// the progress window and the one generator at work. Clips are transcribed
// one after another; a cancel stops the generator at work and ends the run
// with what was made. The window owns the run between its request and its end.

#include "app/SubtitlePlacement.h"
#include "app/dialogs/SubtitleSettingsDialog.h"
#include "model/Clip.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <deque>
#include <vector>

class MainWindow;
class QProgressDialog;
class SubtitleGenerator;
struct SubtitleSegment;

class SubtitleProcessor
{
public:
    SubtitleProcessor(MainWindow &window, std::deque<int> requests, const SubtitleSettings &settings,
                      const QString &modelPath, QProgressDialog *progress);
    // Stops and joins the generator at work.
    ~SubtitleProcessor();
    SubtitleProcessor(const SubtitleProcessor &) = delete;
    SubtitleProcessor &operator=(const SubtitleProcessor &) = delete;

    // Starts the next clip, or ends the run when none is left or the user
    // cancelled; `done()` then turns true.
    void processNext();
    // The generator of `clipId` answered; its segments become pending clips.
    void addSegments(bool success, int clipId, const QList<SubtitleSegment> &segments);
    // The progress window's label for a status of the generator at work.
    void showProgress(int percent, const QString &status);

    bool done() const { return finished; }
    const std::vector<Clip> &pendingClips() const { return pending; }

private:
    bool startClip(int clipId);
    void finish();

    MainWindow &window;
    std::deque<int> requests;
    const SubtitleSettings settings;
    const QString modelPath;
    QPointer<QProgressDialog> progress;
    std::vector<Clip> pending;
    bool finished = false;

    // The clip at work.
    SubtitleGenerator *generator = nullptr;
    Clip current;
    SubtitlePlacement::SourceRange range;
    int remaining = 0; // clips still waiting when it started
};
