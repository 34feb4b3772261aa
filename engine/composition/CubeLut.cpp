#include "engine/composition/CubeLut.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cmath>
#include <algorithm>

namespace {

// Longer lines are not a LUT: a few numbers fit in far less.
constexpr qint64 MaximumLineLength = 4095;

// The largest value count any valid LUT has.
constexpr qint64 MaximumValueCount =
    qint64(CubeLut::MaximumSize) * CubeLut::MaximumSize * CubeLut::MaximumSize * 3;

// Far beyond any colour, and what a half-float texture still holds: a LUT
// value past it is no colour but a broken or hostile file.
constexpr double MaximumMagnitude = 65504.0;

// Whether `word` is a decimal number ("1", "-0.5", "1e-3") of a sane size;
// "nan", "inf", "0x10" and "1,5" are not.
bool valueOf(const QByteArray &word, float &value)
{
    bool ok = false;
    const double v = word.toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::abs(v) > MaximumMagnitude)
        return false;
    value = float(v);
    return true;
}

// The size a "LUT_3D_SIZE" line gives, or 0 when it is missing, not an
// integer or outside the accepted range.
int sizeOf(const QList<QByteArray> &words)
{
    if (words.size() < 2)
        return 0;
    bool ok = false;
    const qint64 n = words.at(1).toLongLong(&ok);
    if (!ok || n < CubeLut::MinimumSize || n > CubeLut::MaximumSize)
        return 0;
    return int(n);
}

} // namespace

CubeLut readCubeLut(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};

    int size = 0;
    QVector<float> values;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine(MaximumLineLength + 1);
        if (raw.isEmpty() && file.error() != QFileDevice::NoError)
            return {};
        if (!raw.endsWith('\n') && !file.atEnd())
            return {};
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith("TITLE") || line.startsWith("DOMAIN_") || line.startsWith("LUT_1D_SIZE"))
            continue;
        const QList<QByteArray> words = line.simplified().split(' ');
        if (line.startsWith("LUT_3D_SIZE")) {
            size = sizeOf(words);
            if (size > 0) {
                // Room for the whole table, but never more than the file
                // could hold at two bytes per value.
                const qint64 wanted = qint64(size) * size * size * 3;
                const qint64 plausible = file.size() / 2 + 3;
                values.reserve(qsizetype(std::min(wanted, plausible)));
            }
            continue;
        }
        if (words.size() < 3)
            continue;
        if (values.size() + 3 > MaximumValueCount)
            return {};
        float rgb[3];
        for (int i = 0; i < 3; ++i) {
            if (!valueOf(words.at(i), rgb[i]))
                return {};
        }
        values.append(rgb[0]);
        values.append(rgb[1]);
        values.append(rgb[2]);
    }

    if (size < CubeLut::MinimumSize || size > CubeLut::MaximumSize)
        return {};
    if (qint64(values.size()) != qint64(size) * size * size * 3)
        return {};
    CubeLut lut;
    lut.size = size;
    lut.values = std::move(values);
    return lut;
}

bool loadCubeLut(const QString &path, QVector<float> &values, int &size)
{
    CubeLut lut = readCubeLut(path);
    values = std::move(lut.values);
    size = lut.size;
    return lut.isValid();
}

bool isCubeLutPath(const QString &path)
{
    return path.endsWith(QLatin1String(".cube"), Qt::CaseInsensitive);
}
