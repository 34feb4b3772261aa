// The weights of mix groups: however many pictures a mix joins, and
// whichever side of a cut carries its crossfade, they sum to 1.

#include "engine/composition/LayerMix.h"

#include <QList>
#include <QTest>

#include <cmath>
#include <numeric>
#include <vector>

using Joins = std::vector<LayerMix::Join>;
Q_DECLARE_METATYPE(Joins)

class TestLayerMix : public QObject
{
    Q_OBJECT

private slots:
    void weightsOfMixGroups_data()
    {
        using LayerMix::crossfade;
        using LayerMix::overlap;
        QTest::addColumn<Joins>("joins"); // between pictures 1 and 2, 2 and 3, ...
        QTest::addColumn<double>("time");
        QTest::addColumn<QList<double>>("weights");

        QTest::newRow("one picture") << Joins{} << 1.0 << QList<double>{1.0};
        // Two clips with a crossfade of 1 s over the cut at 2 s.
        QTest::newRow("two clips, before the crossfade") << Joins{crossfade(2.0, 1.0, 1.0)} << 1.4 << QList<double>{1.0, 0.0};
        QTest::newRow("two clips, a quarter in") << Joins{crossfade(2.0, 1.0, 1.0)} << 1.75 << QList<double>{0.75, 0.25};
        QTest::newRow("two clips, at the cut") << Joins{crossfade(2.0, 1.0, 1.0)} << 2.0 << QList<double>{0.5, 0.5};
        QTest::newRow("two clips, after the crossfade") << Joins{crossfade(2.0, 1.0, 1.0)} << 2.5 << QList<double>{0.0, 1.0};
        QTest::newRow("two clips overlapping") << Joins{overlap(3.0, 2.0)} << 3.5 << QList<double>{0.75, 0.25};
        // Sides of different lengths: both pictures are there over the shorter.
        QTest::newRow("sides of 2 s and 1 s") << Joins{crossfade(2.0, 2.0, 1.0)} << 1.75 << QList<double>{0.75, 0.25};
        QTest::newRow("sides of 2 s and 1 s, where only one side reaches") << Joins{crossfade(2.0, 2.0, 1.0)} << 1.25
                                                                             << QList<double>{1.0, 0.0};
        // A crossfade carried by one side of the cut alone is a cut.
        QTest::newRow("one-sided transition, outgoing side, before the cut")
            << Joins{crossfade(2.0, 1.0, 0.0)} << 1.75 << QList<double>{1.0, 0.0};
        QTest::newRow("one-sided transition, outgoing side, after the cut")
            << Joins{crossfade(2.0, 1.0, 0.0)} << 2.25 << QList<double>{0.0, 1.0};
        QTest::newRow("one-sided transition, incoming side, before the cut")
            << Joins{crossfade(2.0, 0.0, 1.0)} << 1.75 << QList<double>{1.0, 0.0};
        QTest::newRow("one-sided transition, incoming side, at the cut")
            << Joins{crossfade(2.0, 0.0, 1.0)} << 2.0 << QList<double>{0.0, 1.0};
        // A middle clip [2, 2.5) shorter than its crossfades of 1 s: r1 0.75, r2 0.25.
        QTest::newRow("three clips, middle shorter than its crossfades")
            << Joins{crossfade(2.0, 1.0, 1.0), crossfade(2.5, 1.0, 1.0)} << 2.25
            << QList<double>{0.25 * 0.75, 0.75 * 0.75, 0.25};
        // [0, 4), [3, 6) and [3.5, 8): r1 0.75, r2 0.1.
        QTest::newRow("three overlapping clips") << Joins{overlap(3.0, 1.0), overlap(3.5, 2.5)} << 3.75
                                                 << QList<double>{0.25 * 0.9, 0.75 * 0.9, 0.1};
        QTest::newRow("three overlapping clips, the last fully in")
            << Joins{overlap(3.0, 1.0), overlap(3.5, 2.5)} << 6.0 << QList<double>{0.0, 0.0, 1.0};
    }
    void weightsOfMixGroups()
    {
        QFETCH(Joins, joins);
        QFETCH(double, time);
        QFETCH(QList<double>, weights);
        std::vector<double> progress;
        for (const LayerMix::Join &join : joins)
            progress.push_back(LayerMix::progress(join, time));
        const std::vector<double> got = LayerMix::weights(progress);
        QCOMPARE(got.size(), size_t(weights.size()));
        for (size_t k = 0; k < got.size(); ++k)
            QVERIFY2(std::abs(got[k] - weights[qsizetype(k)]) < 1e-12,
                     qPrintable(QStringLiteral("picture %1 weighs %2, not %3").arg(k + 1).arg(got[k]).arg(weights[qsizetype(k)])));
        const double sum = std::accumulate(got.begin(), got.end(), 0.0);
        QVERIFY2(std::abs(sum - 1.0) < 1e-12, qPrintable(QString::number(sum, 'g', 17)));
    }
};

QTEST_GUILESS_MAIN(TestLayerMix)
#include "tst_LayerMix.moc"
