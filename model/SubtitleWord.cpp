/*
 * Stores a timed word under one-letter JSON keys; absent times read as 0.
 */
#include "model/SubtitleWord.h"

QJsonObject SubtitleWord::toJson() const
{
    return {{"w", word}, {"s", start}, {"e", end}};
}

void SubtitleWord::fromJson(const QJsonObject &json)
{
    word = json.value("w").toString();
    start = json.value("s").toDouble(0.0);
    end = json.value("e").toDouble(0.0);
}
