// A custom shader sees the picture the same way up on every path that runs
// it: the preview as shown, a snapshot, the effects library's preview and the
// exported file, wherever it stands in the clip's effect chain. The shader
// paints the picture's upper half red by its texture coordinate.

#include "app/MainWindow.h"
#include "preview/VideoWidget.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/workers/ExportTestSupport.h"
#include "workers/EffectPreviewRenderer.h"

#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ExportTestSupport;

namespace {

constexpr int W = 320, H = 180;

enum class Path { Preview, Snapshot, EffectPreview, Export };

const char *const upperHalfRed = "void main()\n"
                                 "{\n"
                                 "    vec4 picture = texture2D(texRGB, vTexCoord);\n"
                                 "    gl_FragColor = vTexCoord.y < 0.5 ? vec4(1.0, 0.0, 0.0, 1.0) : picture;\n"
                                 "}\n";

bool isRed(QColor c)
{
    return c.red() > 200 && c.green() < 70 && c.blue() < 70;
}

// Empty when the upper half of `picture` is red and the lower half has no
// red; else the first row that breaks it. A band around the middle and the
// edges are left out (filtering, chroma subsampling).
QString upperHalfIsRed(const QImage &picture)
{
    if (picture.isNull())
        return QStringLiteral("no picture");
    const int h = picture.height(), w = picture.width();
    for (int y = h / 10; y < h * 9 / 10; ++y) {
        if (y > h * 4 / 10 && y < h * 6 / 10)
            continue;
        const bool upper = y < h / 2;
        for (int x = w / 10; x < w * 9 / 10; ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (isRed(c) != upper)
                return QStringLiteral("row %1 of %2 is %3 at x %4 (%5, %6, %7)")
                    .arg(y)
                    .arg(h)
                    .arg(upper ? QStringLiteral("not red") : QStringLiteral("red"))
                    .arg(x)
                    .arg(c.red())
                    .arg(c.green())
                    .arg(c.blue());
        }
    }
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Path)

class tst_ShadersEveryPath : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void upperHalfIsRedEverywhere_data();
    void upperHalfIsRedEverywhere();

private:
    WindowTestSupport::IsolatedSettings settings;
    QTemporaryDir dir;
};

void tst_ShadersEveryPath::upperHalfIsRedEverywhere_data()
{
    QTest::addColumn<Path>("path");
    QTest::addColumn<int>("before"); // other effects before the shader in the clip's chain
    QTest::addColumn<int>("after");  // and after it

    const struct
    {
        const char *name;
        Path path;
    } paths[] = {{"preview", Path::Preview}, {"snapshot", Path::Snapshot}, {"export", Path::Export}};
    const struct
    {
        const char *name;
        int before, after;
    } places[] = {{"alone", 0, 0}, {"after a blur", 1, 0}, {"before a blur", 0, 1}, {"between blurs", 1, 1},
                  {"after two blurs", 2, 0}};
    for (const auto &path : paths)
        for (const auto &place : places)
            QTest::addRow("%s, %s", path.name, place.name) << path.path << place.before << place.after;
    // The library's preview runs the shader alone on its sample picture.
    QTest::newRow("effect preview, alone") << Path::EffectPreview << 0 << 0;
}

void tst_ShadersEveryPath::upperHalfIsRedEverywhere()
{
    QFETCH(Path, path);
    QFETCH(int, before);
    QFETCH(int, after);
    const QString shader = dir.filePath(QStringLiteral("upper_half_red.frag"));
    {
        QFile file(shader);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(upperHalfRed);
    }

    if (path == Path::EffectPreview) {
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext context;
        QVERIFY(context.create() && context.makeCurrent(&surface));
        QImage picture;
        {
            EffectPreviewRenderer renderer;
            QVERIFY(renderer.initialize());
            picture = renderer.render(QStringLiteral("vorlix/shader:") + shader, 0.0);
        }
        context.doneCurrent();
        const QString problem = upperHalfIsRed(picture);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        return;
    }

    // A decoded video clip (its planes go to the GPU as they are) with a
    // near-still blur on either side of the shader.
    auto window = std::make_unique<MainWindow>();
    window->model.settings = {W, H, 30.0};
    const int a = addMedia(window->model, FixtureMedia::path(QStringLiteral("ex_counter_a.mp4")), 4.0, true, false);
    window->model.mediaById(a)->width = W;
    window->model.mediaById(a)->height = H;
    Clip &clip = addClip(window->model, a, 0, 0, 0.0, 0.2);
    ClipEffect blur;
    blur.type = ClipEffect::Blur;
    blur.params[ClipEffect::BlurRadius] = 0.01;
    ClipEffect custom;
    custom.type = ClipEffect::CustomShader;
    custom.shaderPath = shader;
    clip.effects = QVector<ClipEffect>(before, blur) << custom << QVector<ClipEffect>(after, blur);

    if (path == Path::Export) {
        const QString file = dir.filePath(QStringLiteral("shader.mkv"));
        Exporter exporter(window->model, file, W, H, 30.0, 20000000);
        QVERIFY(run(exporter));
        QVERIFY(exporter.usedGpu()); // the processors' compositor runs no custom shaders
        const QString problem = upperHalfIsRed(rgbPicture(file, W, H));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        return;
    }

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->audioDecoder.updateTimeline(&window->model);
    window->onSeek(0.1, false);
    QTRY_VERIFY_WITH_TIMEOUT(window->currentFrames.count(clip.id) && window->currentFrames[clip.id]
                                 && window->currentFrames[clip.id]->isYuv,
                             10000);
    QTest::qWait(100); // a tick of the render loop
    VideoWidget &preview = *window->videoWidget;
    QImage picture;
    if (path == Path::Snapshot) {
        picture = preview.grabCanvasImage();
    } else {
        // The widget's picture as shown, cut to where the canvas lies.
        const QImage shown = preview.grabFramebuffer();
        const VideoWidget::VideoRect r = preview.videoRect();
        const qreal ratio = shown.devicePixelRatio();
        picture = shown.copy(QRectF(r.x * ratio, (preview.height() - r.height - r.y) * ratio, r.width * ratio,
                                    r.height * ratio)
                                 .toRect());
    }
    const QString problem = upperHalfIsRed(picture);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_MAIN(tst_ShadersEveryPath)
#include "tst_ShadersEveryPath.moc"
