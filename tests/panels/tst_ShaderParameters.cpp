// The places that need a custom shader's declared parameters (the drop on
// the timeline, the audio tools' lists, the engine) read one file the same
// way, whatever the file holds.

#include "engine/composition/ShaderSource.h"
#include "panels/ShaderParameters.h"
#include "timeline/DropPayload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns the full path, or an empty string if the file could not be opened or was not written
// whole; the caller has to check for that. Creates the parent folder, which "pkg/manifest.json"
// needs.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// "name minimum start" for each float parameter, in declaration order.
using Declared = QStringList;

// Both the expected and the found values go through this function, so equal numbers give equal
// text: entry("a", 0, 0.25) is "a 0 0.25".
QString entry(const QString &name, double minimum, double start)
{
    return QStringLiteral("%1 %2 %3").arg(name).arg(minimum).arg(start);
}

} // namespace

class TestShaderParameters : public QObject
{
    Q_OBJECT

private slots:
    void everyReaderAgrees_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Declared>("expected");

        // The later declaration is dropped whole; its range and start are not merged into the
        // first.
        QTest::newRow("first of a name wins")
            << "a.frag" << QByteArray("// @param float a 0 1 0.25\n// @param float a -1 1 0.75\n")
            << Declared{entry("a", 0, 0.25)};
        // Two spaces between the slashes and @param make the line an ordinary comment, so a is not
        // declared. Tabs, repeated spaces and indentation elsewhere are accepted.
        QTest::newRow("spacing") << "a.frag"
                                 << QByteArray("//  @param float a 0 1 0.5\n"
                                               "// @param float\tb 0 1 0.5\n"
                                               "   // @param   float   c   0   1   0.5  \n")
                                 << Declared{entry("b", 0, 0.5), entry("c", 0, 0.5)};
        // The type has to match as a whole word, not as a prefix.
        QTest::newRow("floaty") << "a.frag" << QByteArray("// @param floaty a 0 1 0.5\n// @param float b 0 1 0.5\n")
                                << Declared{entry("b", 0, 0.5)};
        // One field that is not a finite number discards its line; no default takes its place.
        QTest::newRow("not numbers") << "a.frag"
                                     << QByteArray("// @param float a 0 1 nan\n// @param float b nan 1 0.5\n"
                                                   "// @param float c 0 inf 0.5\n// @param float d 0 x 0.5\n")
                                     << Declared{};
        // A minimum above the maximum discards the parameter, while a start outside the range is
        // moved to the nearest end: 9 becomes 1 in 0 to 1, and 0 becomes -2 in -3 to -2.
        QTest::newRow("ranges") << "a.frag"
                                << QByteArray("// @param float a 2 1 1.5\n// @param float b 0 1 9\n"
                                              "// @param float c -3 -2 0\n")
                                << Declared{entry("b", 0, 1), entry("c", -3, -2)};
        // The entry without a name, the second a and the reversed range of c are skipped. A
        // missing minimum counts as 0, and b, which has no default, starts at its minimum of 1.
        QTest::newRow("manifest") << "pkg/manifest.json"
                                  << QByteArray(R"({"parameters": [{"default": 0.3}, {"name": "a", "default": 0.2},
                                                {"name": "a", "default": 0.9}, {"name": "b", "min": 1, "max": 2},
                                                {"name": "c", "min": 2, "max": 1}]})")
                                  << Declared{entry("a", 0, 0.2), entry("b", 1, 1)};
    }

    void everyReaderAgrees()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(Declared, expected);
        QTemporaryDir dir;
        const QString path = writeFile(dir, fileName, content);
        QVERIFY(!path.isEmpty());

        Declared engine;
        for (const ShaderSource::ShaderParam &p : ShaderSource::declaredParams(path).params)
            engine.append(entry(p.name, p.minimum, p.clipDefault()));
        QCOMPARE(engine, expected);

        // This reader returns one kind of value per call, so the minimum and the start are fetched
        // separately and joined by position.
        const auto minimums = declaredShaderParameters(path, ShaderParameterValue::Minimum);
        const auto defaults = declaredShaderParameters(path, ShaderParameterValue::Default);
        // Has to hold before the loop, which indexes both lists by the size of the first.
        QCOMPARE(minimums.size(), defaults.size());
        Declared panels;
        for (size_t i = 0; i < minimums.size(); ++i) {
            QCOMPARE(minimums[i].first, defaults[i].first);
            panels.append(entry(minimums[i].first, minimums[i].second, defaults[i].second));
        }
        QCOMPARE(panels, expected);

        QMap<QString, AnimatableProperty> dropped;
        // Succeeds even if the file declares no usable parameter; the map is then empty.
        QVERIFY(DropPayload::shaderParameters(path, &dropped));
        QStringList expectedNames;
        for (const QString &e : expected)
            expectedNames.append(e.section(QLatin1Char(' '), 0, 0));
        // QMap returns its keys in ascending order, not in declaration order, so the expected
        // names are sorted to match.
        expectedNames.sort();
        QCOMPARE(dropped.keys(), expectedNames);
        // An entry's first field is the name and its third the start; the drop's map is checked
        // for the start only, not the minimum.
        for (const QString &e : expected)
            QCOMPARE(dropped.value(e.section(QLatin1Char(' '), 0, 0)).value, e.section(QLatin1Char(' '), 2, 2).toDouble());
    }
};

QTEST_GUILESS_MAIN(TestShaderParameters)
#include "tst_ShaderParameters.moc"
