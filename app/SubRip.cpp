#include "app/SubRip.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstdint>

QString formatSrtTime(double seconds)
{
    // Hour 9999 is the last the form shows; NaN falls to 0 with the negatives.
    constexpr std::int64_t endMicros = std::int64_t(10000) * 3600 * 1000000;
    // Truncated to the millisecond from whole microseconds: a time read as
    // "03,300" is a hair under 3.3 in binary and must keep its millisecond,
    // or each save and load would take one off.
    std::int64_t micros = 0;
    if (seconds >= double(endMicros) / 1e6)
        micros = endMicros - 1;
    else if (seconds > 0.0)
        micros = std::min<std::int64_t>(std::llround(seconds * 1e6), endMicros - 1);
    const std::int64_t whole = micros / 1000000;
    const std::int64_t millis = micros % 1000000 / 1000;
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3,%4")
        .arg(whole / 3600, 2, 10, zero)
        .arg((whole % 3600) / 60, 2, 10, zero)
        .arg(whole % 60, 2, 10, zero)
        .arg(millis, 3, 10, zero);
}

namespace SubRip {

namespace {

const QChar guard(0x200B); // zero-width space

bool isTiming(const QString &line)
{
    return line.contains(QStringLiteral("-->"));
}

bool isNumber(const QString &line)
{
    bool ok = false;
    line.toLongLong(&ok);
    return ok && !line.isEmpty();
}

bool guardsEdge(QChar c)
{
    return c.isSpace() || c == guard;
}

// "--", any number of guards, ">": written with one guard more, read with one less.
const QRegularExpression &arrow()
{
    static const QRegularExpression pattern(QStringLiteral("--(\u200B*)>"));
    return pattern;
}

const QRegularExpression &guardedArrow()
{
    static const QRegularExpression pattern(QStringLiteral("--\u200B(\u200B*)>"));
    return pattern;
}

// A carriage return inside a text would end its line on reading: it is
// written as the symbol for it, U+240D, and a symbol that was there already
// as "guards + symbol" with one guard more; reading takes one guard off, and
// a symbol without a guard is the carriage return again.
const QChar crSymbol(0x240D);

const QRegularExpression &crSymbols()
{
    static const QRegularExpression pattern(QStringLiteral("(\u200B*)\u240D"));
    return pattern;
}

QString withCarriageReturnsRestored(const QString &line)
{
    if (!line.contains(crSymbol))
        return line;
    QString out;
    qsizetype at = 0;
    for (const QRegularExpressionMatch &m : crSymbols().globalMatch(line)) {
        out += QStringView(line).mid(at, m.capturedStart() - at);
        const QString guards = m.captured(1);
        out += guards.isEmpty() ? QString(QLatin1Char('\r')) : guards.mid(1) + crSymbol;
        at = m.capturedEnd();
    }
    return out + QStringView(line).mid(at);
}

QString guarded(QString line)
{
    line.replace(crSymbols(), QStringLiteral("\u200B\\1\u240D"));
    line.replace(QLatin1Char('\r'), crSymbol);
    line.replace(arrow(), QStringLiteral("--\u200B\\1>"));
    const bool front = line.isEmpty() || guardsEdge(line.front());
    const bool back = !line.isEmpty() && guardsEdge(line.back());
    if (front)
        line.prepend(guard);
    if (back)
        line.append(guard);
    return line;
}

QString unguarded(QString line)
{
    if (line.startsWith(guard))
        line.remove(0, 1);
    if (line.endsWith(guard))
        line.chop(1);
    line.replace(guardedArrow(), QStringLiteral("--\\1>"));
    return withCarriageReturnsRestored(line);
}

// Windows-1252 at 0x80-0x9F; the five unassigned bytes keep their C1 code.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString fromWindows1252(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? windows1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

QString decodeAs(QStringConverter::Encoding encoding, const QByteArray &bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QString utf8OrWindows1252(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? fromWindows1252(bytes) : text;
}

} // namespace

QString write(const std::vector<Cue> &cues)
{
    QString out;
    int number = 1;
    for (const Cue &cue : cues) {
        out += QString::number(number++) + QLatin1Char('\n') + formatSrtTime(cue.start) + QStringLiteral(" --> ")
               + formatSrtTime(cue.end) + QLatin1Char('\n');
        if (cue.text.isEmpty()) {
            out += QLatin1Char('\n'); // the cue ends at once
        } else {
            for (const QString &line : cue.text.split(QLatin1Char('\n')))
                out += guarded(line) + QLatin1Char('\n');
        }
        out += QLatin1Char('\n');
    }
    return out;
}

QStringList parse(const QString &content, qsizetype maximumCues)
{
    QString text = content;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();

    QStringList texts;
    bool inCue = false;
    bool hasLine = false; // the cue has a text line, perhaps an empty one
    QString current;
    for (qsizetype i = 0; i < lines.size() && texts.size() <= maximumCues; ++i) {
        const QString &line = lines[i];
        if (isTiming(line)) {
            if (inCue)
                texts << current;
            inCue = true;
            hasLine = false;
            current.clear();
        } else if (!inCue) {
            continue; // sequence numbers and anything before the first timing line
        } else if (line.isEmpty()) {
            texts << current;
            inCue = false;
        } else if (isNumber(line) && i + 1 < lines.size() && isTiming(lines[i + 1])) {
            continue; // the next cue's number, its blank line missing
        } else {
            if (hasLine)
                current += QLatin1Char('\n');
            current += unguarded(line);
            hasLine = true;
        }
    }
    if (inCue && texts.size() <= maximumCues)
        texts << current;
    return texts;
}

QString decode(const QByteArray &bytes)
{
    struct Mark
    {
        QByteArrayView bytes;
        QStringConverter::Encoding encoding;
    };
    // UTF-32 LE before UTF-16 LE: its mark begins with the other's.
    static const Mark marks[] = {
        {QByteArrayView("\xEF\xBB\xBF", 3), QStringConverter::Utf8},
        {QByteArrayView("\xFF\xFE\x00\x00", 4), QStringConverter::Utf32LE},
        {QByteArrayView("\x00\x00\xFE\xFF", 4), QStringConverter::Utf32BE},
        {QByteArrayView("\xFF\xFE", 2), QStringConverter::Utf16LE},
        {QByteArrayView("\xFE\xFF", 2), QStringConverter::Utf16BE},
    };
    for (const Mark &mark : marks) {
        if (!bytes.startsWith(mark.bytes))
            continue;
        // A UTF-8 mark before bytes that are not UTF-8 is a tool's mistake:
        // what follows it is read as if it had no mark.
        return mark.encoding == QStringConverter::Utf8 ? utf8OrWindows1252(bytes.mid(mark.bytes.size()))
                                                       : decodeAs(mark.encoding, bytes.mid(mark.bytes.size()));
    }
    return utf8OrWindows1252(bytes);
}

} // namespace SubRip
