#include "app/SubRip.h"

#include <cmath>
#include <cstdint>

QString formatSrtTime(double seconds)
{
    const auto whole = std::int64_t(seconds);
    const auto millis = std::int64_t((seconds - double(whole)) * 1000.0);
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3,%4")
        .arg(whole / 3600, 2, 10, zero)
        .arg((whole % 3600) / 60, 2, 10, zero)
        .arg(whole % 60, 2, 10, zero)
        .arg(millis, 3, 10, zero);
}

namespace SubRip {

namespace {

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

} // namespace

QString write(const std::vector<Cue> &cues)
{
    QString out;
    int number = 1;
    for (const Cue &cue : cues) {
        out += QString::number(number++) + QLatin1Char('\n') + formatSrtTime(cue.start) + QStringLiteral(" --> ")
               + formatSrtTime(cue.end) + QLatin1Char('\n') + cue.text + QStringLiteral("\n\n");
    }
    return out;
}

QStringList parse(const QString &content)
{
    QString text = content;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();

    QStringList texts;
    bool inCue = false;
    QString current;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (isTiming(line)) {
            if (inCue)
                texts << current;
            inCue = true;
            current.clear();
        } else if (!inCue) {
            continue; // sequence numbers and anything before the first timing line
        } else if (line.isEmpty()) {
            texts << current;
            inCue = false;
        } else if (isNumber(line) && i + 1 < lines.size() && isTiming(lines[i + 1])) {
            continue; // the next cue's number, its blank line missing
        } else {
            if (!current.isEmpty())
                current += QLatin1Char('\n');
            current += line;
        }
    }
    if (inCue)
        texts << current;
    return texts;
}

} // namespace SubRip
