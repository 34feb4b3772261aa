// Reading ".cube" LUTs, shader parameter lines and package manifests, and
// preparing custom fragment sources; no GL context involved.

#include "engine/composition/CubeLut.h"
#include "engine/composition/ShaderSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using ShaderSource::ShaderParam;

namespace {

// Makes missing folders on the way, so a name such as "pkg/manifest.json" needs no setup by the
// caller. A failed write ends the whole run through qFatal, since QVERIFY returns without a value
// and so cannot stand in a function that returns one.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Closed, and so flushed, when it leaves scope at the return: the caller can read the path at
    // once.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The eight entries of a 2-point cube, entry i holding (i, 10 + i, 20 + i).
QByteArray eightEntries(int count = 8)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QByteArray::number(i) + ' ' + QByteArray::number(10 + i) + ' ' + QByteArray::number(20 + i) + '\n';
    // With the default count, entry 3 is the line "3 13 23". The counts 7 and 9 serve the rows
    // where the number of entries does not fit the size.
    return text;
}

// Arguments go in the order of a "// @param float" line: range first, then default. The kind is
// left as ShaderParam starts it, which the comparisons below take to be a float.
ShaderParam floatParam(const QString &name, double min, double max, double def)
{
    ShaderParam p;
    p.name = name;
    p.minimum = min;
    p.maximum = max;
    p.defaultValue = def;
    return p;
}

// Range and default keep their initial values, because an image declaration carries nothing but
// its name.
ShaderParam imageParam(const QString &name)
{
    ShaderParam p;
    p.kind = ShaderParam::Kind::Image;
    p.name = name;
    return p;
}

// The block that preparing a source inserts, compared as exact text, so the order and the line
// break after each declaration matter. Rows with declarations of their own derive what they expect
// by removing whole lines from it.
const char *const allDeclarations =
    "uniform sampler2D texRGB;\n"
    "uniform float opacity;\n"
    "uniform vec2 texRes;\n"
    "uniform vec2 iResolution;\n"
    "uniform float iTime;\n"
    "uniform vec3 iAudio;\n"
    "uniform float iAudioSpectrum[64];\n"
    "varying vec2 vTexCoord;\n"
    "varying vec2 vFragCoord;\n";

} // namespace

// Slots share no state: those that touch files make their own temporary folder, removed when the
// slot returns. A slot with a "_data" partner runs once for each row that partner adds.
class TestShaderSources : public QObject
{
    Q_OBJECT

private slots:
    // Each entry of the file holds its own number, so a wrong axis order shows up as a wrong
    // value. For r = 1, g = 0, b = 1 the entry is 1 + 0 + 4 = 5, its offset 15, and its values 5,
    // 15 and 25.
    void lutEntriesRunRedFastest()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = writeFile(dir, "two.cube", "LUT_3D_SIZE 2\n" + eightEntries());

        const CubeLut lut = readCubeLut(path);
        QVERIFY(lut.isValid());
        QCOMPARE(lut.size, 2);
        // 2 * 2 * 2 entries of three floats each.
        QCOMPARE(lut.values.size(), 24);
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r) {
                    const int entry = r + 2 * g + 4 * b;
                    const qsizetype at = lut.offset(r, g, b);
                    QCOMPARE(at, entry * 3);
                    QCOMPARE(lut.values.at(at), float(entry));
                    QCOMPARE(lut.values.at(at + 1), float(10 + entry));
                    QCOMPARE(lut.values.at(at + 2), float(20 + entry));
                }

        // Both outputs start with junk, so the comparison fails if loadCubeLut appends to the
        // vector or leaves the size alone.
        QVector<float> values{42.0f};
        int size = -1;
        QVERIFY(loadCubeLut(path, values, size));
        QCOMPARE(size, 2);
        QCOMPARE(values, lut.values);
    }

    void lutSkipsCommentsAndIgnoredLines()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The title and the first comments carry three numbers on purpose: were one of those
        // lines, or a DOMAIN line, taken as an entry, there would be nine entries for a size of 2
        // and the LUT would be refused. The size of 17 does no harm, as the count is held against
        // the last size given.
        const QByteArray text =
            "# made by hand\n"
            "TITLE \"Warm 1 2 3\"\n"
            "\n"
            "   # indented comment 1 2 3\n"
            "DOMAIN_MIN 0.0 0.0 0.0\n"
            "DOMAIN_MAX 1.0 1.0 1.0\n"
            "0.5 0.25\n"                       // too short: adds nothing
            "LUT_3D_SIZE 17\n"
            "\tLUT_3D_SIZE     2  \r\n"        // a later size line wins, spaces and CR trimmed
            "0.0 0.0 0.0\n"
            "1.0 0.0 0.0 extra words\n"        // only the first three words count
            "0 1 0\n"
            "1 1 0\n"
            "0 0 1\n"
            "1 0 1\n"
            "0 1 1\n"
            "1e0 1 1\n";
        const CubeLut lut = readCubeLut(writeFile(dir, "commented.cube", text));
        QVERIFY(lut.isValid());
        QCOMPARE(lut.size, 2);
        const QVector<float> expected{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
        QCOMPARE(lut.values, expected);

        // The run of spaces between the keyword and its number is not part of the number.
        const CubeLut wide = readCubeLut(writeFile(dir, "wide.cube",
                                                   "LUT_3D_SIZE      2\n" + eightEntries()));
        QCOMPARE(wide.size, 2);
    }

    // Most rows are wrong in one respect only, with the rest of the text fit for a 2-point cube,
    // so that the refusal can be traced to the rule the row names.
    void lutInvalid_data()
    {
        QTest::addColumn<QByteArray>("text");

        // One entry is the right count for a size of 1, so only a lower bound on the size can
        // refuse this.
        QTest::newRow("size 1") << "LUT_3D_SIZE 1\n0 0 0\n"_qba;
        QTest::newRow("size 257") << "LUT_3D_SIZE 257\n"_qba + eightEntries();
        // 4294967298 is 2^32 + 2: cut down to 32 bits it would be 2, which the eight entries fit.
        // The size must be checked before it is narrowed.
        QTest::newRow("huge size") << "LUT_3D_SIZE 4294967298\n"_qba + eightEntries();
        // Too large even for 64 bits, so here the conversion to a number is what fails.
        QTest::newRow("enormous size") << "LUT_3D_SIZE 99999999999999999999999\n"_qba + eightEntries();
        QTest::newRow("negative size") << "LUT_3D_SIZE -2\n"_qba + eightEntries();
        QTest::newRow("non-numeric size") << "LUT_3D_SIZE two\n"_qba + eightEntries();
        QTest::newRow("fractional size") << "LUT_3D_SIZE 2.0\n"_qba + eightEntries();
        QTest::newRow("size without number") << "LUT_3D_SIZE\n"_qba + eightEntries();
        // Eight entries would make a 2-point cube, but the size is not worked out from their
        // count.
        QTest::newRow("no size") << eightEntries();
        // The entries already read do not save the LUT: the last size line counts even when it is
        // the bad one.
        QTest::newRow("later bad size wins") << "LUT_3D_SIZE 2\n"_qba + eightEntries() + "LUT_3D_SIZE 0\n";
        QTest::newRow("1D LUT") << "LUT_1D_SIZE 8\n"_qba + eightEntries();
        QTest::newRow("too few values") << "LUT_3D_SIZE 2\n"_qba + eightEntries(7);
        QTest::newRow("too many values") << "LUT_3D_SIZE 2\n"_qba + eightEntries(9);
        QTest::newRow("empty") << QByteArray();
        // The long line is blank and would otherwise be skipped like an empty one; its length
        // alone refuses the file.
        QTest::newRow("overlong line") << "LUT_3D_SIZE 2\n"_qba + QByteArray(10000, ' ') + '\n' + eightEntries();
        // Every value of an entry is a finite number of a sane size, or the LUT is refused.
        const QByteArray seven = "LUT_3D_SIZE 2\n"_qba + eightEntries(7);
        // In this row and those after it the bad line is the eighth entry. If its value were let
        // through as a number, the count would be right and the LUT would pass.
        QTest::newRow("NaN") << seven + "nan 0 0\n";
        QTest::newRow("infinity") << seven + "0 inf 0\n";
        QTest::newRow("minus infinity") << seven + "0 0 -inf\n";
        QTest::newRow("hexadecimal") << seven + "0x10 0 0\n";
        QTest::newRow("decimal comma") << seven + "1,5 0 0\n";
        QTest::newRow("a word") << seven + "1 1 x\n";
        // 1e39 is an ordinary double but beyond the largest float, about 3.4e38, so it would turn
        // infinite when stored.
        QTest::newRow("overflowing a float") << seven + "0 0 1e39\n";
        // 1e38 does fit a float, so a check for finite values is not enough: there is also a bound
        // on magnitude, and the next row tries it on the negative side.
        QTest::newRow("huge") << seven + "1e38 0 0\n";
        QTest::newRow("huge negative") << seven + "0 -1e10 0\n";
    }

    void lutInvalid()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = writeFile(dir, "bad.cube", text);

        const CubeLut lut = readCubeLut(path);
        QVERIFY(!lut.isValid());
        // A refused LUT comes back empty, with no partial values and no size left from the lines
        // read before the fault.
        QCOMPARE(lut.size, 0);
        QVERIFY(lut.values.isEmpty());

        // The outputs start as if a LUT had been loaded before; a failed load must clear them, so
        // that a caller cannot go on with the old one.
        QVector<float> values{1.0f, 2.0f};
        int size = 5;
        QVERIFY(!loadCubeLut(path, values, size));
        QCOMPARE(size, 0);
        QVERIFY(values.isEmpty());
    }

    void lutUnreadable()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(!readCubeLut(dir.filePath("missing.cube")).isValid());
        // A folder exists but has no text to read, so checking for existence alone would not do.
        QVERIFY(!readCubeLut(dir.path()).isValid());

        // These paths lead to no file: the answer comes from the name alone. Case is ignored, and
        // only the last suffix counts.
        QVERIFY(isCubeLutPath("/a/b/grade.CUBE"));
        QVERIFY(isCubeLutPath("look.cube"));
        QVERIFY(!isCubeLutPath("look.cube.png"));
    }

    void paramLines_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QList<ShaderParam>>("expected");

        // Expected parameters stand in the order of their lines, with kinds mixed. Indentation and
        // the carriage return are trimmed, "1e1" is read as 10, and words after the default are
        // passed over.
        QTest::newRow("float and image")
            << "// @param float amount 0 2 0.5\n"
               "void main() {}\n"
               "   // @param image overlay\r\n"
               "//   @param float ignored 0 1 0\n"            // does not begin with "// @param"
               "// @param float gain -1.5 1e1 1 trailing words\n"
            << QList<ShaderParam>{floatParam("amount", 0, 2, 0.5), imageParam("overlay"),
                                  floatParam("gain", -1.5, 10, 1)};
        // A float needs its name, both bounds and a default; an image needs its name. A line short
        // of one is dropped rather than filled in.
        QTest::newRow("too few words") << "// @param float amount 0 1\n// @param image\n"
                                       << QList<ShaderParam>{};
        QTest::newRow("bad numbers") << "// @param float a zero 1 0\n// @param float b 0 1 nan\n"
                                     << QList<ShaderParam>{};
        // The kind is matched as a whole word: "floaty" and "images" begin with a known kind and
        // still declare nothing.
        QTest::newRow("unknown kind") << "// @param int a 0 1 0\n// @param floaty b 0 1 0\n// @param images c\n"
                                      << QList<ShaderParam>{};
        QTest::newRow("not at line start") << "float x; // @param float a 0 1 0\n"
                                           << QList<ShaderParam>{};
        // Names are shared between kinds, so the float "a" shuts out the later image "a" as well
        // as the later float.
        QTest::newRow("first of a name wins") << "// @param float a 0 1 0.25\n// @param image a\n// @param float a 5 6 5\n"
                                              << QList<ShaderParam>{floatParam("a", 0, 1, 0.25)};
        // 1e400 is beyond a double, so it counts as infinite or unreadable; either way the line is
        // dropped.
        QTest::newRow("not finite") << "// @param float a 0 inf 0\n// @param float b -inf 1 0\n// @param float c 0 1e400 0\n"
                                    << QList<ShaderParam>{};
        // A refused line does not take its name: the reversed "a" is dropped, and the second "a"
        // is then the first valid one.
        QTest::newRow("reversed range") << "// @param float a 1 0 0.5\n// @param float a 0 1 0.5\n"
                                        << QList<ShaderParam>{floatParam("a", 0, 1, 0.5)};
        // A default outside its range is moved to the nearer bound, 7 to 1 and 0 to -1. A range of
        // one point is allowed, so 3 to 3 turns the default 0 into 3.
        QTest::newRow("default clamped") << "// @param float high 0 1 7\n// @param float low -2 -1 0\n// @param float one 3 3 0\n"
                                         << QList<ShaderParam>{floatParam("high", 0, 1, 1), floatParam("low", -2, -1, -1),
                                                               floatParam("one", 3, 3, 3)};
    }

    void paramLines()
    {
        QFETCH(QString, source);
        QFETCH(QList<ShaderParam>, expected);
        QCOMPARE(ShaderSource::parseParams(source), expected);
    }

    void packageManifest()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Entries of the wrong type are mixed in: a number among the passes and among the image
        // names, a number as an asset, a parameter with no name and one that is a string. Each is
        // passed over by itself, and the package stays valid.
        const QByteArray manifest = R"({
            "name": "Film Look",
            "thumbnail": "thumb.png",
            "passes": ["grade.frag", 7, "sub/grain.glsl"],
            "assets": {"lut": "looks/warm.cube", "dust": "dust.png", "bad": 3},
            "parameters": [
                {"name": "strength", "min": -1, "max": 2, "default": 0.75},
                {"name": "grain"},
                {"min": 0},
                "nonsense"
            ],
            "imageParams": ["overlay", 1, "mask"]
        })";
        const QString path = writeFile(dir, "film/manifest.json", manifest);
        // Paths in a manifest are relative to its own folder, and the reader gives them back
        // absolute.
        const QString folder = QDir(dir.path()).absoluteFilePath("film");

        QVERIFY(ShaderSource::isPackageManifest(path));
        const ShaderSource::ShaderPackage package = ShaderSource::readPackage(path);
        QVERIFY(package.valid);
        QCOMPARE(package.folder, folder);
        QCOMPARE(package.name, "Film Look");
        QCOMPARE(package.thumbnail, folder + "/thumb.png");
        // Neither pass was written to disk: reading a package settles the paths without asking
        // that the files exist.
        QCOMPARE(package.passes, QStringList({folder + "/grade.frag", folder + "/sub/grain.glsl"}));
        const QMap<QString, QString> assets{{"lut", folder + "/looks/warm.cube"}, {"dust", folder + "/dust.png"}};
        QCOMPARE(package.assets, assets);
        QCOMPARE(package.imageParams, QStringList({"overlay", "mask"}));

        QCOMPARE(package.parameters.size(), 2);
        QCOMPARE(package.parameters.at(0), floatParam("strength", -1, 2, 0.75));
        QCOMPARE(package.parameters.at(0).clipDefault(), 0.75);
        // Without a range or default the parameter runs from 0 to 1 with 0.5 as its default value.
        // As the manifest gave no default, hasDefault is false and clipDefault() gives 0 instead
        // of 0.5, whereas "strength" gets its declared 0.75 from both.
        const ShaderParam grain = package.parameters.at(1);
        QCOMPARE(grain.name, "grain");
        QCOMPARE(grain.minimum, 0.0);
        QCOMPARE(grain.maximum, 1.0);
        QCOMPARE(grain.defaultValue, 0.5);
        QVERIFY(!grain.hasDefault);
        QCOMPARE(grain.clipDefault(), 0.0);

        const ShaderSource::EffectPasses passes = ShaderSource::effectPasses(path);
        QCOMPARE(passes.passes, package.passes);
        QCOMPARE(passes.assets, assets);

        // A path that is not a manifest is its own single pass, without assets. The file is not
        // opened for this; it does not exist here.
        const ShaderSource::EffectPasses single = ShaderSource::effectPasses(folder + "/grade.frag");
        QCOMPARE(single.passes, QStringList{folder + "/grade.frag"});
        QVERIFY(single.assets.isEmpty());
    }

    void brokenManifest_data()
    {
        QTest::addColumn<QByteArray>("text");
        // This is well-formed JSON, but a manifest must be an object at its root.
        QTest::newRow("array") << "[\"a.frag\"]"_qba;
        QTest::newRow("not JSON") << "{\"passes\": [\"a.frag\""_qba;
        QTest::newRow("empty") << QByteArray();
    }

    void brokenManifest()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = writeFile(dir, "pkg/manifest.json", text);
        QVERIFY(!ShaderSource::readPackage(path).valid);
        QVERIFY(ShaderSource::effectPasses(path).passes.isEmpty());
        QVERIFY(!ShaderSource::readPackage(dir.filePath("none/manifest.json")).valid);
        // The manifest's name is matched with its case, unlike the ".cube" suffix.
        QVERIFY(!ShaderSource::isPackageManifest(dir.filePath("pkg/Manifest.JSON")));
    }

    void packageParametersFollowTheLineRule()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Three of the six parameters survive. The second "a" is a repeat, "reversed" has its
        // minimum above its maximum, and one name is empty. The default 3 of the first "a" is
        // clamped to 1.
        const QString path = writeFile(dir, "pkg/manifest.json", R"({"parameters": [
            {"name": "a", "min": 0, "max": 1, "default": 3},
            {"name": "a", "min": 5, "max": 6, "default": 5},
            {"name": "reversed", "min": 2, "max": 1, "default": 1.5},
            {"name": "", "default": 1},
            {"name": "above", "min": 2, "max": 4},
            {"name": "img"}
        ], "imageParams": ["img", "mask", "mask"]})");
        const ShaderSource::ShaderPackage package = ShaderSource::readPackage(path);
        QVERIFY(package.valid);
        QCOMPARE(package.parameters.size(), 3);
        QCOMPARE(package.parameters.at(0), floatParam("a", 0, 1, 1));
        const ShaderParam above = package.parameters.at(1);
        QCOMPARE(above.name, "above");
        // The usual default of 0.5 is brought into the range 2 to 4, which gives 2; the middle of
        // the range would have been 3.
        QCOMPARE(above.defaultValue, 2.0);
        QCOMPARE(above.clipDefault(), 2.0); // 0 is below the range
        QCOMPARE(package.parameters.at(2).name, "img");
        // "img" is already a float parameter, so the image of that name is dropped, and the
        // repeated "mask" is kept once.
        QCOMPARE(package.imageParams, QStringList{"mask"});

        // The one reader of declarations: a package's floats, then its images.
        const ShaderSource::DeclaredParams declared = ShaderSource::declaredParams(path);
        QVERIFY(declared.ok);
        QCOMPARE(declared.params, package.parameters + QList<ShaderParam>{imageParam("mask")});
        const QString file = writeFile(dir, "one.frag", "// @param image a\n// @param float a 0 1 0\n// @param float b 0 2 1\n");
        // A shader file keeps the order of its lines, so here an image can come before a float.
        QCOMPARE(ShaderSource::declaredParams(file).params, (QList<ShaderParam>{imageParam("a"), floatParam("b", 0, 2, 1)}));
    }

    void packagePathsStayInside_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<bool>("valid");
        // An object left open after a good pass, for rows to complete with one bad path: a fault
        // outside the passes must refuse the package too.
        const QByteArray pass = R"({"passes": ["a.frag"], )";
        // ".." is not forbidden in itself. What counts is where the path ends up, and
        // "sub/../a.frag" is back in the folder.
        QTest::newRow("inside after ..") << QByteArray(R"({"passes": ["sub/../a.frag", "./b.frag"], "thumbnail": "t.png"})") << true;
        QTest::newRow("pass climbs out") << QByteArray(R"({"passes": ["../../../../etc/passwd"]})") << false;
        QTest::newRow("absolute pass") << QByteArray(R"({"passes": ["/etc/hostname"]})") << false;
        QTest::newRow("asset climbs out") << pass + R"("assets": {"lut": "../look.cube"}})" << false;
        QTest::newRow("absolute thumbnail") << pass + R"("thumbnail": "/etc/hostname"})" << false;
        // The name "pkg2" begins with "pkg", so a bare comparison of leading text would take this
        // sibling for the package's own folder.
        QTest::newRow("sibling folder") << QByteArray(R"({"passes": ["../pkg2/a.frag"]})") << false;
        QTest::newRow("through a link") << QByteArray(R"({"passes": ["out/secret.frag"]})") << false;
        QTest::newRow("a linked file") << QByteArray(R"({"passes": ["linked.frag"]})") << false;
        // Links are judged by their target: this one leads to a file in the same folder and is
        // allowed.
        QTest::newRow("a link inside") << QByteArray(R"({"passes": ["alias.frag"]})") << true;
        // The file does not exist, so there is no real path of its own to compare; the link above
        // it must be followed all the same.
        QTest::newRow("missing under a link") << QByteArray(R"({"passes": ["out/none/x.frag"]})") << false;
    }

    void packagePathsStayInside()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        writeFile(dir, "outside/secret.frag", "void main() {}\n");
        writeFile(dir, "pkg/a.frag", "void main() {}\n");
        // QFile::link takes the target first and the link's own path second. Of the three links,
        // the first two lead out of the package and the last stays within it.
        QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("pkg/out")));
        QVERIFY(QFile::link(dir.filePath("outside/secret.frag"), dir.filePath("pkg/linked.frag")));
        QVERIFY(QFile::link(dir.filePath("pkg/a.frag"), dir.filePath("pkg/alias.frag")));
        const QString path = writeFile(dir, "pkg/manifest.json", manifest);

        const ShaderSource::ShaderPackage package = ShaderSource::readPackage(path);
        QCOMPARE(package.valid, valid);
        QCOMPARE(ShaderSource::effectPasses(path).passes.isEmpty(), !valid);
        if (!valid) {
            // One bad path empties the whole package, including the good "a.frag" of some rows, so
            // no caller can use part of it.
            QVERIFY(package.passes.isEmpty() && package.assets.isEmpty() && package.thumbnail.isEmpty());
            // This ties the test to the wording of the message: rewording it in the reader means
            // changing it here.
            QVERIFY2(package.problem.contains("outside its folder"), qPrintable(package.problem));
            QVERIFY(!ShaderSource::declaredParams(path).ok);
        }
    }

    void refusesFilesNoShaderCouldBe_data()
    {
        QTest::addColumn<QString>("target"); // what the shader and manifest names lead to
        // A device reports no useful size and its bytes never end, so a check of the size before
        // reading would not stop it.
        QTest::newRow("endless device") << "/dev/zero";
        QTest::newRow("folder") << "folder";
        QTest::newRow("far too large") << "large";
        QTest::newRow("missing") << "missing";
    }

    void refusesFilesNoShaderCouldBe()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QFile large(dir.filePath("large"));
        // Resizing gives the file its 64 MB length without the test writing that much data.
        QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(qint64(64) * 1024 * 1024));
        large.close();
        const QString resolved = target.startsWith('/') ? target : dir.filePath(target);
        // For "missing" this link leads nowhere. Creating it succeeds anyway, as a symbolic link
        // does not need its target.
        QVERIFY(QFile::link(resolved, dir.filePath("shader.frag")));
        QDir().mkpath(dir.filePath("pkg"));
        QVERIFY(QFile::link(resolved, dir.filePath("pkg/manifest.json")));

        // Starts as true, so that the check below proves the refusal was written to it; it is set
        // again before the second read for the same reason.
        bool ok = true;
        QString problem;
        QVERIFY(ShaderSource::readShaderFile(resolved, &ok, &problem).isEmpty());
        QVERIFY(!ok);
        QVERIFY(!problem.isEmpty());
        ok = true;
        // The same target through a link, and without the optional place for a message.
        QVERIFY(ShaderSource::readShaderFile(dir.filePath("shader.frag"), &ok).isEmpty());
        QVERIFY(!ok);
        const ShaderSource::DeclaredParams declared = ShaderSource::declaredParams(dir.filePath("shader.frag"));
        QVERIFY(!declared.ok && declared.params.isEmpty());

        const ShaderSource::ShaderPackage package = ShaderSource::readPackage(dir.filePath("pkg/manifest.json"));
        QVERIFY(!package.valid);
        QVERIFY(!package.problem.isEmpty());
    }

    void declarations_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");

        const QString body = "void main() { gl_FragColor = texture2D(texRGB, vTexCoord); }\n";
        const QString all = QString::fromLatin1(allDeclarations);

        // With no version line there is nothing the declarations must follow, so they go at the
        // very top, even above a leading comment.
        QTest::newRow("nothing declared") << body << all + body;
        QTest::newRow("leading comment, no version") << "// tint\n" + body << all + "// tint\n" + body;
        // GLSL allows only blanks and comments before #version, so declarations put above it would
        // keep the shader from compiling.
        QTest::newRow("version first") << "#version 120\n" + body << "#version 120\n" + all + body;
        QTest::newRow("version after comments")
            << "\n  // grade\n/* multi\n   line */\n#  version 100\r\n" + body
            << "\n  // grade\n/* multi\n   line */\n#  version 100\r\n" + all + body;
        // #extension lines belong before other code, so the declarations go after the last of
        // them, and the blank line between the two does not end the search.
        QTest::newRow("version then extensions")
            << "#version 120\n#extension GL_EXT_gpu_shader4 : enable\n\n#extension GL_X : enable\n" + body
            << "#version 120\n#extension GL_EXT_gpu_shader4 : enable\n\n#extension GL_X : enable\n" + all + body;
        // A line break is added first; without it the first declaration would run on in the
        // directive's line.
        QTest::newRow("version without line break") << "#version 120" << "#version 120\n" + all;
        QTest::newRow("version inside a comment")
            << "/* #version 120 */\n" + body << all + "/* #version 120 */\n" + body;
        // A comment opened on the directive's line continues that line, so
        // the declarations follow the comment's end.
        QTest::newRow("version line opens a comment")
            << "#version 120 /* tint\n   by hand */\n" + body << "#version 120 /* tint\n   by hand */\n" + all + body;
        QTest::newRow("comment closed on the version line")
            << "#version 120 /* tint */\n" + body << "#version 120 /* tint */\n" + all + body;
        QTest::newRow("opener inside a line comment")
            << "#version 120 // no /* here\n" + body << "#version 120 // no /* here\n" + all + body;
        QTest::newRow("extension line opens a comment")
            << "#version 120\n#extension GL_X : enable /*\n*/ \n" + body
            << "#version 120\n#extension GL_X : enable /*\n*/ \n" + all + body;
        // Only a version line ahead of other code counts. Here a #define comes first, so the text
        // is treated as having none.
        QTest::newRow("version not first") << "#define X 1\n#version 120\n" + body
                                           << all + "#define X 1\n#version 120\n" + body;

        QString eight = all;
        eight.remove("uniform float iTime;\n");
        QTest::newRow("iTime declared") << "uniform float iTime;\n" + body
                                        << eight + "uniform float iTime;\n" + body;

        // Three of the nine declarations are present, so six are added. The extra spaces in
        // "varying   vec2" do not hide that one.
        const QString own = "#version 120\nuniform float iTime;\nuniform float iAudioSpectrum[64];\n"
                            "varying   vec2 vFragCoord;\n" + body;
        QString six = all;
        six.remove("uniform float iTime;\n").remove("uniform float iAudioSpectrum[64];\n")
            .remove("varying vec2 vFragCoord;\n");
        QTest::newRow("own declarations kept")
            << own << "#version 120\n" + six + own.mid(QString("#version 120\n").size());
        // Substring search: "iAudio" is found inside "vec3 iAudioLevels" and
        // "vec2 vTexCoord" inside a comment, so neither is declared again.
        const QString loose = "// uses vec2 vTexCoord\nuniform vec3 iAudioLevels;\n" + body;
        QString seven = all;
        seven.remove("uniform vec3 iAudio;\n").remove("varying vec2 vTexCoord;\n");
        QTest::newRow("substring search") << loose << seven + loose;

        QString complete = all + body;
        QTest::newRow("all present") << complete << complete;
    }

    void declarations()
    {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        const QString prepared = ShaderSource::prepareFragmentSource(source);
        // Compares the whole text, so the source's own line ends and spacing must come through
        // unchanged as well.
        QCOMPARE(prepared, expected);
        // Preparing again adds nothing.
        QCOMPARE(ShaderSource::prepareFragmentSource(prepared), prepared);
        // The same rule seen from its other side: nothing is left to declare in a prepared source.
        QVERIFY(ShaderSource::missingDeclarations(prepared).isEmpty());
    }

    void readsShaderFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Written with CRLF line ends, which readShaderFile turns into plain line feeds, so the
        // parser gets text in one form.
        const QString path = writeFile(dir, "tint.frag", "// @param float amount 0 1 0.5\r\nvoid main() {}\r\n");
        bool ok = false;
        const QString text = ShaderSource::readShaderFile(path, &ok);
        QVERIFY(ok);
        QCOMPARE(text, "// @param float amount 0 1 0.5\nvoid main() {}\n");
        QCOMPARE(ShaderSource::parseParams(text), QList<ShaderParam>{floatParam("amount", 0, 1, 0.5)});

        // Here ok is still true from the read above, so this shows that a failed read resets it.
        ShaderSource::readShaderFile(dir.filePath("missing.frag"), &ok);
        QVERIFY(!ok);
    }
};

// Runs with a core application and no GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestShaderSources)
#include "tst_ShaderSources.moc"
