// Checks that the libraries and the test machine offer what the editor is
// built on: GL with shaders and read-back under Xvfb, the CSRT tracker, the
// real FFT of libavutil, SDL's file-writing audio driver, and the fixture
// media with their frame counter.

#include "tests/support/FixtureMedia.h"

#include <QImageReader>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/tracking.hpp>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void glRendersIntoFramebuffer();
    void csrtTrackerFollowsSquare();
    void realFftFindsTone();
    void sdlDiskDriverWritesStream();
    void gifFixtureCarriesFrameIndex();
};

void TestPlatform::glRendersIntoFramebuffer()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    // The context has to exist and be current before the framebuffer and the shaders can be
    // created.
    QVERIFY2(context.create(), "no OpenGL context: run under xvfb-run with Mesa");
    QVERIFY(context.makeCurrent(&surface));

    QOpenGLFramebufferObject fbo(8, 8);
    QVERIFY(fbo.bind());
    QOpenGLShaderProgram program;
    QVERIFY(program.addShaderFromSourceCode(QOpenGLShader::Vertex,
        "attribute vec2 pos; void main() { gl_Position = vec4(pos, 0.0, 1.0); }"));
    QVERIFY(program.addShaderFromSourceCode(QOpenGLShader::Fragment,
        "void main() { gl_FragColor = vec4(1.0, 0.5, 0.0, 1.0); }"));
    // Attribute locations take effect at link time, so this has to come before link().
    program.bindAttributeLocation("pos", 0);
    QVERIFY(program.link());
    QVERIFY(program.bind());

    auto *gl = context.functions();
    gl->glViewport(0, 0, 8, 8);
    // The corners of clip space in strip order: two triangles that cover the whole viewport.
    const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    program.enableAttributeArray(0);
    // Two floats per vertex. The pointer is read when drawing, so the array has to live until
    // glDrawArrays.
    program.setAttributeArray(0, GL_FLOAT, quad, 2);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    const QImage image = fbo.toImage();
    const QColor c = image.pixelColor(4, 4);
    QCOMPARE(c.red(), 255);
    // Half of 255 is 127.5, which may be rounded either way, hence the tolerance of 1.
    QVERIFY(std::abs(c.green() - 128) <= 1);
    QCOMPARE(c.blue(), 0);
    context.doneCurrent();
}

void TestPlatform::csrtTrackerFollowsSquare()
{
    auto frameWithSquare = [](int x) {
        cv::Mat m(120, 160, CV_8UC3, cv::Scalar(20, 20, 20));
        cv::rectangle(m, cv::Rect(x, 40, 20, 20), cv::Scalar(255, 255, 255), cv::FILLED);
        return m;
    };
    cv::Ptr<cv::TrackerCSRT> tracker = cv::TrackerCSRT::create();
    // The start box leaves a margin of 2 pixels around the square, which spans 40 to 60 both ways.
    tracker->init(frameWithSquare(40), cv::Rect(38, 38, 24, 24));
    cv::Rect box;
    // Ten steps of 2 pixels. The square ends at x 60, so its centre is at 70, the value checked
    // below.
    for (int x = 42; x <= 60; x += 2)
        QVERIFY(tracker->update(frameWithSquare(x), box));
    QVERIFY2(std::abs(box.x + box.width / 2 - 70) <= 3, "tracker lost the square");
}

void TestPlatform::realFftFindsTone()
{
    constexpr int n = 1024;
    AVTXContext *tx = nullptr;
    av_tx_fn fn = nullptr;
    const float scale = 1.0f;
    QCOMPARE(av_tx_init(&tx, &fn, AV_TX_FLOAT_RDFT, 0, n, &scale, 0), 0);

    // The SIMD transforms need buffers aligned the way av_malloc aligns them,
    // and the real transform of this FFmpeg reads the two floats past the
    // input, so they must be zero.
    auto *in = static_cast<float *>(av_mallocz((n + 2) * sizeof(float)));
    // The transform yields n / 2 + 1 complex values, which is n + 2 floats: 1026 for 1024 samples.
    auto *out = static_cast<float *>(av_mallocz((n + 2) * sizeof(float)));
    // Exactly 37 whole periods fit into the buffer, so the tone falls into bin 37 without
    // spreading to its neighbours.
    for (int i = 0; i < n; ++i)
        in[i] = std::cos(2.0 * M_PI * 37.0 * i / n);
    fn(tx, out, in, sizeof(float));
    av_tx_uninit(&tx);

    int peak = 0;
    float best = 0;
    // Bins 0 to n / 2 inclusive, each stored as a real part followed by an imaginary part.
    for (int k = 0; k <= n / 2; ++k) {
        const float mag = std::hypot(out[2 * k], out[2 * k + 1]);
        if (mag > best) {
            best = mag;
            peak = k;
        }
    }
    av_free(in);
    av_free(out);
    QCOMPARE(peak, 37);
}

void TestPlatform::sdlDiskDriverWritesStream()
{
    QTemporaryDir dir;
    const QByteArray file = (dir.path() + "/out.raw").toUtf8();
    // SDL picks its driver when the audio subsystem starts, so both variables have to be set
    // before that.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", file);
    QCOMPARE(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);

    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    // Atomic because SDL calls back on its own thread while the test polls the count.
    QAtomicInt callbacks = 0;
    want.userdata = &callbacks;
    want.callback = [](void *calls, Uint8 *stream, int len) {
        // Any value but zero would do: it sets the callback's bytes apart from the silence before
        // them.
        SDL_memset(stream, 0x11, len);
        static_cast<QAtomicInt *>(calls)->fetchAndAddRelaxed(1);
    };
    SDL_AudioSpec have{};
    // No changes to the format are allowed, so a buffer is 1024 frames of 2 floats, and have.size
    // is 8192 bytes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    QVERIFY2(device != 0, SDL_GetError());
    // A device opens paused; the callback runs only after this call.
    SDL_PauseAudioDevice(device, 0);
    QTRY_VERIFY_WITH_TIMEOUT(callbacks.loadRelaxed() >= 4, 10000);
    // Closing ends the callbacks, so the count and the file are final before they are compared.
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    // Whatever silence the device wrote while it was still paused, then
    // every buffer the callback filled, each whole.
    QFile raw(QString::fromUtf8(file));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    const qsizetype silence = std::find_if(bytes.begin(), bytes.end(), [](char b) { return b != 0; }) - bytes.begin();
    // Silence is written in whole buffers too, so its length has to be a multiple of 8192.
    QCOMPARE(silence % qsizetype(have.size), qsizetype(0));
    const QByteArray filled = bytes.mid(silence);
    QCOMPARE(filled.size(), qsizetype(have.size) * callbacks.loadRelaxed());
    QCOMPARE(filled.count(char(0x11)), filled.size());
}

void TestPlatform::gifFixtureCarriesFrameIndex()
{
    QImageReader reader(FixtureMedia::path("animated.gif"));
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QVector<int> indices;
    QImage frame;
    // read() moves on to the next frame and returns false after the last one, which ends the loop.
    while (reader.read(&frame))
        indices.append(FixtureMedia::frameIndexFromRgb(frame));
    // Checks the number of frames and their order as well as the indices.
    QCOMPARE(indices, (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

QTEST_MAIN(TestPlatform)
#include "tst_Platform.moc"
