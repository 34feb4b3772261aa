#pragma once

// One timed word of a text clip, in seconds from the start of that clip.

#include <QJsonObject>
#include <QString>

struct SubtitleWord
{
    QString word;
    double start = 0.0;
    double end = 0.0;

    QJsonObject toJson() const;
    void fromJson(const QJsonObject &json);

    bool operator==(const SubtitleWord &) const = default;
};
