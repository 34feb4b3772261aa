// Media that do not answer, as the window shows them: a note in the
// process's record of media answers (from whichever reader, or from a
// project's presence check) marks the medium's clips and bin tile with
// "DOES NOT ANSWER" and its clips draw nothing; the marks go when the medium
// answers again, found by the window's own look at it or by any reader.

#include "PlaybackTestSupport.h"
#include "WindowTestSupport.h"
#include "engine/files/MediaAnswers.h"
#include "panels/MediaBinWidget.h"
#include "timeline/ClipStatusBadge.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

#include <chrono>
#include <cstdio>

#include <sys/stat.h>

using namespace PlaybackTestSupport;
using namespace std::chrono_literals;

namespace {

const QString silentWord = QStringLiteral("DOES NOT ANSWER");

QTreeWidgetItem *binItem(QTreeWidgetItem *parent, int mediaId)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem *child = parent->child(i);
        if (child->data(0, Qt::UserRole).toInt() == mediaId && child->data(0, Qt::UserRole).isValid())
            return child;
        if (QTreeWidgetItem *found = binItem(child, mediaId))
            return found;
    }
    return nullptr;
}

QTreeWidgetItem *binItem(MediaBinWidget *bin, int mediaId)
{
    return binItem(bin->invisibleRootItem(), mediaId);
}

// The word on clip 1's badge, as the timeline draws it.
QString badgeOf(MainWindow &window)
{
    const Clip *clip = window.model.clipById(1);
    return clip ? ClipStatusBadge::of(*clip, window.model.mediaById(clip->mediaId)).text : QString();
}

// The bin tile of the medium says it does not answer: its tool tip, and its
// picture in the badge's colour.
bool tileSaysSilent(MainWindow &window, int mediaId)
{
    QTreeWidgetItem *item = binItem(window.mediaBin, mediaId);
    const Clip *clip = window.model.clipById(1);
    if (!item || !clip)
        return false;
    const QColor badge = ClipStatusBadge::of(*clip, window.model.mediaById(mediaId)).colour;
    const QColor corner = item->icon(0).pixmap(QSize(100, 70)).toImage().pixelColor(3, 3);
    return item->toolTip(0).startsWith(QStringLiteral("Does not answer")) && corner == badge;
}

// Nothing drawn on the canvas: every pixel of the grab is black.
bool canvasIsBlack(MainWindow &window)
{
    const QImage grab = window.videoWidget->grabCanvasImage().convertToFormat(QImage::Format_RGB32);
    if (grab.isNull())
        return false;
    for (int y = 0; y < grab.height(); y += 4) {
        const auto *line = reinterpret_cast<const QRgb *>(grab.constScanLine(y));
        for (int x = 0; x < grab.width(); x += 4)
            if (qGray(line[x]) > 16)
                return false;
    }
    return true;
}

} // namespace

class tst_SilentMediaInWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useDummyClock(); }
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void cleanup() { MediaAnswers::instance().setWaits(MediaAnswers::firstWait, MediaAnswers::longestWait); }

    void noteAloneMarksTheMedium();
    void pipeReplacedByTheFileAnswersAgain();

private:
    WindowTestSupport::IsolatedSettings settings;
};

// A medium whose clip shows its picture is noted silent (by a presence check,
// say): its clip's badge and its bin tile say so, the preview draws nothing
// of it; once a read of it answers, the marks go and the picture is back.
void tst_SilentMediaInWindow::noteAloneMarksTheMedium()
{
    // Not tried again while the test looks.
    MediaAnswers::instance().setWaits(1h, 1h);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("share.mp4"));
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("counter_full_a.mp4")), path));
    auto window = makeWindow();
    QVERIFY(window);
    const int medium = window->model.addMedia(path, 8.0);
    window->model.mediaById(medium)->fps = fps;
    window->model.addClips({videoClip(1, medium, 0.0, 8.0, 0.0)});
    emit window->mediaListChanged();
    projectReady(*window);
    QTRY_COMPARE_WITH_TIMEOUT(shownIndex(*window), 0, 30000);
    QVERIFY(badgeOf(*window) != silentWord);

    MediaAnswers::instance().noteSilent(path);
    QTRY_COMPARE_WITH_TIMEOUT(badgeOf(*window), silentWord, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tileSaysSilent(*window, medium), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(canvasIsBlack(*window), 10000);

    MediaAnswers::instance().noteAnswered(path);
    QTRY_VERIFY_WITH_TIMEOUT(badgeOf(*window) != silentWord, 10000);
    QVERIFY(!tileSaysSilent(*window, medium));
    QTRY_COMPARE_WITH_TIMEOUT(shownIndex(*window), 0, 30000);
}

// The medium's path is a pipe nothing writes to (a share that stopped
// answering). Noted silent, it stays marked while each look at it finds it
// silent again; once the file is moved into its place, the window's next look
// finds it answering, the marks go and its picture shows, though nothing
// else read it meanwhile.
void tst_SilentMediaInWindow::pipeReplacedByTheFileAnswersAgain()
{
    MediaAnswers::instance().setWaits(300ms, 1s);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("share.mp4"));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    MediaAnswers::instance().noteSilent(path);
    auto window = makeWindow();
    QVERIFY(window);
    const int medium = window->model.addMedia(path, 8.0);
    window->model.mediaById(medium)->fps = fps;
    window->model.mediaById(medium)->hasAudio = false;
    window->model.addClips({videoClip(1, medium, 0.0, 8.0, 0.0)});
    emit window->mediaListChanged();
    projectReady(*window);
    QTRY_COMPARE_WITH_TIMEOUT(badgeOf(*window), silentWord, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tileSaysSilent(*window, medium), 10000);
    // Looked at again (the probe waits its answer limit on the pipe) and
    // still silent.
    QTRY_VERIFY_WITH_TIMEOUT(!MediaAnswers::instance().mayTry(path) && MediaAnswers::instance().retryIn(path) > 300ms,
                             30000);
    QCOMPARE(badgeOf(*window), silentWord);

    const QString file = dir.filePath(QStringLiteral("copy.mp4"));
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("counter_full_a.mp4")), file));
    QVERIFY(std::rename(QFile::encodeName(file).constData(), QFile::encodeName(path).constData()) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(badgeOf(*window) != silentWord && !tileSaysSilent(*window, medium), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(shownIndex(*window), 0, 30000);
    QVERIFY(!MediaAnswers::instance().isSilent(path));
}

QTEST_MAIN(tst_SilentMediaInWindow)
#include "tst_SilentMediaInWindow.moc"
