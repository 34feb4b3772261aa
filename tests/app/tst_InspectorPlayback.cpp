// The inspector's fields during playback in the real window: they follow
// the playhead tick by tick with the keyed values of the playing clip, and
// playing records nothing. A medium the inspector reports as changed is read
// again by the preview.

#include "app/MainWindow.h"
#include "inspector/EffectControlsWidget.h"
#include "inspector/ScrubbingSpinBox.h"
#include "tests/app/PlaybackTestSupport.h"
#include "tests/app/WindowTestSupport.h"

#include <QDockWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <cmath>

using namespace PlaybackTestSupport;

class tst_InspectorPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useDummyClock(); }
    void fieldsFollowPlayback();
    void changedMediumIsReadAgain();
};

void tst_InspectorPlayback::fieldsFollowPlayback()
{
    WindowTestSupport::IsolatedSettings settings;
    auto window = windowWithClip(0.0);
    QVERIFY(window);
    Clip &clip = *window->model.clipById(1);
    clip.posX.animated = true;
    clip.posX.keyframes = {{0.0, 0.0}, {8.0, 800.0}};
    clip.opacity.animated = true;
    clip.opacity.keyframes = {{0.0, 1.0}, {8.0, 0.2}};
    clip.selected = true;
    window->onTimelineSelectionChanged();
    window->effectControlsDock->raise();
    EffectControlsWidget *inspector = window->effectControls;
    QCOMPARE(inspector->targetClipId, 1);
    QSignalSpy updated(inspector, &EffectControlsWidget::clipUpdated);

    // Each render tick that moves the playhead hands it to the inspector,
    // whose fields then show the clip's values at that time.
    std::vector<double> shown;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, inspector, [&] {
        if (!window->isPlaying)
            return;
        const double t = inspector->playheadTime;
        QCOMPARE(t, window->playhead);
        // The fields show two decimals: a value that lies on a rounding edge
        // may come out one step either way.
        QVERIFY(std::abs(inspector->posXBox->value() - 100.0 * t) <= 0.0051);
        QVERIFY(std::abs(inspector->opacityBox->value() - (1.0 - 0.1 * t) * 100.0) <= 0.0051);
        shown.push_back(inspector->posXBox->value());
    });
    sampler.start(40);
    window->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(window->playhead > 1.5, 10000);
    window->togglePlayPause();
    sampler.stop();

    QVERIFY2(shown.size() >= 5, qPrintable(QString::number(shown.size())));
    QVERIFY(std::is_sorted(shown.begin(), shown.end()));
    QVERIFY(shown.back() > shown.front());
    QCOMPARE(window->undoStack->count(), 0);
    QCOMPARE(updated.count(), 0);
}

void tst_InspectorPlayback::changedMediumIsReadAgain()
{
    WindowTestSupport::IsolatedSettings settings;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("still.png"));
    auto paint = [&](const QColor &colour) {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(colour);
        return picture.save(path);
    };
    QVERIFY(paint(Qt::red));
    auto window = makeWindow();
    QVERIFY(window);
    const int still = window->model.addMedia(path, 5.0);
    window->model.mediaById(still)->isImage = true;
    Clip clip = videoClip(1, still, 0.0, 5.0, 0.0);
    clip.isImage = true;
    window->model.addClips({clip});
    projectReady(*window, 1.0);
    auto centre = [&] { return QColor(window->videoWidget->grabCanvasImage().pixel(160, 120)); };
    QTRY_COMPARE(centre(), QColor(Qt::red));

    // The file changes under the same name; the inspector names the medium.
    QVERIFY(paint(Qt::blue));
    emit window->effectControls->mediaPropertiesChanged(still);
    QTRY_COMPARE(centre(), QColor(Qt::blue));
}

QTEST_MAIN(tst_InspectorPlayback)
#include "tst_InspectorPlayback.moc"
