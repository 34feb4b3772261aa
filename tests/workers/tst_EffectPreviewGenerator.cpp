/*
 * Asks an EffectPreviewGenerator for small pictures of effects, transitions and shaders at a given
 * phase and checks the pixels that come back. A request names what to draw by a payload string,
 * the picture arrives later through the previewReady signal, and a signal spy matches the two by
 * that payload. Shader sources are written into a temporary folder that the tests share, while the
 * generator is made anew for each test. Expected colours are worked out from the two base colours
 * or from the values a shader is given, and compared with a small tolerance.
 */
#include "workers/EffectPreviewGenerator.h"

#include "workers/EffectPreviewRenderer.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdlib>

namespace {

// Makes the parent folders first, because names such as "effects/through.frag" lie in subfolders
// that QFile would not create. The path comes back even if the file could not be opened.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// The largest difference of any channel over the whole picture.
int largestDifference(const QImage &a, const QImage &b)
{
    // Converting both to RGB32 leaves alpha out of the comparison and gives the pixels one layout.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    // Pictures of different sizes count as the largest difference a channel can have, so a check
    // against a small tolerance fails instead of reading outside the smaller one.
    if (x.size() != y.size())
        return 255;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// Pixels whose channels differ by more than 24 anywhere.
int differingPixels(const QImage &a, const QImage &b)
{
    // The loops run over the size of the first picture and read the second at the same places, so
    // both must be equally large; the caller compares the sizes beforehand.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // A pixel counts once, however many of its channels are off.
            if (std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24
                || std::abs(qBlue(p) - qBlue(q)) > 24)
                ++count;
        }
    return count;
}

// Each channel must lie within the tolerance by itself; alpha is not looked at. The default of 3
// levels leaves room for rounding.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

const QColor blueA("#2a82da");
const QColor orangeB("#d48806");

} // namespace

class EffectPreviewGeneratorTest : public QObject
{
    Q_OBJECT

private:
    // The next preview for `payload` after asking for it at `phase`.
    QImage preview(const QString &payload, double phase)
    {
        // The spy has to exist before the request, or a quick answer could be missed. Being local,
        // it holds nothing from earlier calls, so asking twice for the same payload at different
        // phases cannot return the first picture again.
        QSignalSpy spy(generator.get(), &EffectPreviewGenerator::previewReady);
        generator->requestPreview(payload, phase);
        // Each turn looks through what has arrived, skipping other payloads, then waits up to 100
        // ms, which also runs the event loop that delivers the signal. With no signals at all this
        // gives up after about ten seconds.
        for (int i = 0; i < 100; ++i) {
            for (const QList<QVariant> &args : spy)
                if (args.at(0).toString() == payload)
                    return args.at(1).value<QImage>();
            spy.wait(100);
        }
        // A null image tells the caller that no preview came in time.
        return {};
    }

    std::unique_ptr<EffectPreviewGenerator> generator;
    QTemporaryDir dir;

private slots:
    // Qt Test calls this before each test function and each data row, so no request left by one
    // can show up in the next.
    void init()
    {
        generator = std::make_unique<EffectPreviewGenerator>();
        generator->ensureStarted();
    }
    void cleanup() { generator.reset(); }

    void requestsBeforeStartAreServedOnce()
    {
        // Replaces the generator that init() has already started, as this test needs one that has
        // not been started.
        generator = std::make_unique<EffectPreviewGenerator>();
        QSignalSpy spy(generator.get(), &EffectPreviewGenerator::previewReady);
        const QString crossfade = QStringLiteral("vorlix/transition:Crossfade");
        const QString blur = QStringLiteral("vorlix/effect:Blur");
        generator->requestPreview(crossfade, 0.1);
        generator->requestPreview(blur, 0.5);
        generator->requestPreview(crossfade, 0.4);
        generator->requestPreview(crossfade, 0.9);
        QVERIFY(!spy.wait(200)); // nothing runs before the start
        // Three requests for the crossfade and one for the blur leave two waiting: a repeated
        // payload replaces its earlier request.
        QCOMPARE(generator->pendingRequests(), 2);
        generator->ensureStarted();
        // The second call must change nothing; the wait below would catch a picture delivered
        // twice.
        generator->ensureStarted();
        QTRY_COMPARE(spy.size(), 2);
        QVERIFY(!spy.wait(200));
        // The blur comes first although the crossfade was asked for before it: asking again moves
        // a payload to the back of the queue.
        QCOMPARE(spy.at(0).at(0).toString(), blur);
        QCOMPARE(spy.at(1).at(0).toString(), crossfade);
        // The crossfade at the phase of its last request: nine tenths of B.
        const QImage image = spy.at(1).at(1).value<QImage>();
        // Gives about (195, 135, 27). The earlier request at phase 0.4 would have a red of 110,
        // far outside the tolerance, so a stale phase is noticed.
        const QColor expected = QColor::fromRgbF(0.1f * blueA.redF() + 0.9f * orangeB.redF(),
                                                 0.1f * blueA.greenF() + 0.9f * orangeB.greenF(),
                                                 0.1f * blueA.blueF() + 0.9f * orangeB.blueF());
        QVERIFY2(near(image.pixelColor(8, 8), expected), qPrintable(describe(image.pixelColor(8, 8))));
    }

    void crossfadeHalfwayIsTheMeanOfBothPictures()
    {
        const QImage image = preview(QStringLiteral("vorlix/transition:Crossfade"), 0.5);
        QCOMPARE(image.size(), QSize(160, 90));
        // Halfway between (42, 130, 218) and (212, 136, 6) is (127, 133, 112).
        const QColor mean((blueA.red() + orangeB.red()) / 2, (blueA.green() + orangeB.green()) / 2,
                          (blueA.blue() + orangeB.blue()) / 2);
        QVERIFY2(near(image.pixelColor(8, 8), mean), qPrintable(describe(image.pixelColor(8, 8))));
        // A second point near the opposite corner shows that the mix is not confined to one part
        // of the picture.
        QVERIFY2(near(image.pixelColor(150, 80), mean), qPrintable(describe(image.pixelColor(150, 80))));
    }

    void dipToBlackPassesThroughBlack_data()
    {
        QTest::addColumn<double>("phase");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("start") << 0.0 << blueA;
        // The first half of the dip takes A down to black, so a quarter of the way in A is at half
        // its brightness: (21, 65, 109).
        QTest::newRow("quarter") << 0.25 << QColor(blueA.red() / 2, blueA.green() / 2, blueA.blue() / 2);
        QTest::newRow("middle") << 0.5 << QColor(Qt::black);
        QTest::newRow("end") << 1.0 << orangeB;
    }

    void dipToBlackPassesThroughBlack()
    {
        QFETCH(double, phase);
        QFETCH(QColor, colour);
        const QImage image = preview(QStringLiteral("vorlix/transition:DipToBlack"), phase);
        QVERIFY2(near(image.pixelColor(8, 8), colour), qPrintable(describe(image.pixelColor(8, 8))));
    }

    void builtInEffectsChangeTheSample_data()
    {
        QTest::addColumn<QString>("payload");
        for (const char *key : {"ChromaKey", "Blur", "Pixelate", "Warp"})
            QTest::newRow(key) << QStringLiteral("vorlix/effect:") + QLatin1String(key);
    }

    void builtInEffectsChangeTheSample()
    {
        QFETCH(QString, payload);
        const QImage sample = EffectPreviewRenderer::samplePicture(false);
        const QImage image = preview(payload, 0.5);
        QCOMPARE(image.size(), sample.size());
        // Asks for a visible change over an area, not a few rounded pixels: more than 200 pixels
        // must have a channel over 24 levels off.
        QVERIFY2(differingPixels(image, sample) > 200, qPrintable(QString::number(differingPixels(image, sample))));
        // The corner, far from the picture's lines, keeps its blue except
        // where the key cuts it out.
        if (payload.endsWith(QLatin1String("ChromaKey")))
            QVERIFY2(near(image.pixelColor(2, 2), QColor(51, 51, 51)), qPrintable(describe(image.pixelColor(2, 2))));
        else
            QVERIFY2(near(image.pixelColor(2, 2), blueA), qPrintable(describe(image.pixelColor(2, 2))));
    }

    void customShadersGetTheirInputs()
    {
        // No declarations at all: every name used is added.
        const QString passThrough = writeFile(dir, "effects/through.frag",
                                              "void main() { gl_FragColor = texture2D(texRGB, vTexCoord); }\n");
        const QImage through = preview(QStringLiteral("vorlix/shader:") + passThrough, 0.5);
        QVERIFY2(largestDifference(through, EffectPreviewRenderer::samplePicture(false)) <= 3,
                 "the sample picture passes upright and unchanged");

        // Declares iTime itself (a second declaration would not compile);
        // a parameter gets its declared default.
        const QString timed = writeFile(dir, "effects/timed.frag",
                                        "// @param float gain 0 2 0.5\n"
                                        "uniform float gain;\n"
                                        "uniform float iTime;\n"
                                        "void main() { gl_FragColor = vec4(iTime, gain, iAudio.x, 1.0); }\n");
        // The shader writes its inputs as colours, so one pixel checks three of them: red is
        // iTime, equal to the phase 0.3, green is the default 0.5 that ends the @param line, and
        // blue is iAudio.x, expected at 0.5.
        const QImage image = preview(QStringLiteral("vorlix/shader:") + timed, 0.3);
        QVERIFY2(near(image.pixelColor(80, 45), QColor::fromRgbF(0.3f, 0.5f, 0.5f)),
                 qPrintable(describe(image.pixelColor(80, 45))));
    }

    void transitionShadersRunFromAToB()
    {
        const QString wipe = writeFile(dir, "transitions/mix.frag",
                                       "void main() { gl_FragColor = mix(texture2D(texA, vTexCoord), "
                                       "texture2D(texB, vTexCoord), progress); }\n");
        const QString payload = QStringLiteral("vorlix/transitionShader:") + wipe;
        // At progress 0 the mix is texA alone and at 1 texB alone, so comparing whole pictures
        // shows both that the textures are not swapped and that neither is flipped.
        QVERIFY2(largestDifference(preview(payload, 0.0), EffectPreviewRenderer::samplePicture(false)) <= 3,
                 "picture A, upright");
        QVERIFY2(largestDifference(preview(payload, 1.0), EffectPreviewRenderer::samplePicture(true)) <= 3,
                 "picture B, upright");

        const QString phase = writeFile(dir, "transitions/phase.frag",
                                        "void main() { gl_FragColor = vec4(progress, iTime, vFragCoord.x / 160.0, 1.0); }\n");
        const QImage image = preview(QStringLiteral("vorlix/transitionShader:") + phase, 0.4);
        // Red and green both carry the phase, as progress and as iTime. Blue checks that
        // vFragCoord counts pixels: column 120 has its centre at 120.5, and 120.5 / 160 is about
        // 192 of 255.
        QVERIFY2(near(image.pixelColor(120, 45), QColor::fromRgbF(0.4f, 0.4f, 120.5f / 160.0f)),
                 qPrintable(describe(image.pixelColor(120, 45))));
    }

    // Red stands for a shader that gives nothing to run: no file, an empty one or a package with
    // no passes. Black stands for source that does not compile and for payloads that name no known
    // preview.
    void brokenShadersShowRedOrBlack_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QColor>("colour");
        const QString missing = dir.filePath(QStringLiteral("nowhere.frag"));
        const QString empty = writeFile(dir, "empty.frag", "");
        const QString broken = writeFile(dir, "broken.frag", "void main() { this is not GLSL }\n");
        const QString noPasses = writeFile(dir, "nopass/manifest.json", R"({"name": "None", "passes": []})");
        QTest::newRow("missing file") << QStringLiteral("vorlix/shader:") + missing << QColor(Qt::red);
        QTest::newRow("empty file") << QStringLiteral("vorlix/shader:") + empty << QColor(Qt::red);
        QTest::newRow("package without passes") << QStringLiteral("vorlix/shader:") + noPasses << QColor(Qt::red);
        QTest::newRow("missing transition") << QStringLiteral("vorlix/transitionShader:") + missing
                                            << QColor(Qt::red);
        QTest::newRow("does not compile") << QStringLiteral("vorlix/shader:") + broken << QColor(Qt::black);
        QTest::newRow("transition does not compile") << QStringLiteral("vorlix/transitionShader:") + broken
                                                     << QColor(Qt::black);
        QTest::newRow("unknown effect") << QStringLiteral("vorlix/effect:Sparkle") << QColor(Qt::black);
        QTest::newRow("not a preview") << QStringLiteral("vorlix/preset:/x.kvtext") << QColor(Qt::black);
    }

    void brokenShadersShowRedOrBlack()
    {
        QFETCH(QString, payload);
        QFETCH(QColor, colour);
        const QImage image = preview(payload, 0.5);
        // Comes before the colours because a null image has no pixels and its invalid colour reads
        // as black, which the black rows would accept.
        QCOMPARE(image.size(), QSize(160, 90));
        QVERIFY2(near(image.pixelColor(80, 45), colour), qPrintable(describe(image.pixelColor(80, 45))));
        // Centre and corner together show that the colour fills the picture.
        QVERIFY2(near(image.pixelColor(0, 0), colour), qPrintable(describe(image.pixelColor(0, 0))));
    }
};

QTEST_MAIN(EffectPreviewGeneratorTest)
#include "tst_EffectPreviewGenerator.moc"
