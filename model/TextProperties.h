#pragma once

// Content and style of a generated text medium. Drawing it is the engine's
// job; this record only carries the values.

#include "model/SubtitleWord.h"

#include <QColor>
#include <QString>
#include <QVector>
#include <QJsonObject>

struct TextProperties
{
    // The ranges of the text editor's fields; reading clamps into them.
    static constexpr int MinimumFontSize = 10;
    static constexpr int MaximumFontSize = 500;
    static constexpr int MinimumOutlineWidth = 1;
    static constexpr int MaximumOutlineWidth = 50;
    static constexpr double MinimumAnimSpeed = 1.0;
    static constexpr double MaximumAnimSpeed = 500.0;

    QString text = QStringLiteral("Sample Text");
    QString fontFamily = QStringLiteral("Arial");
    int fontSize = 72;
    QColor color{255, 255, 255, 255};
    bool bold = true;
    bool italic = false;
    double posY = -1.0; // -1 = vertically centred
    bool useHighlight = false;
    QColor highlightColor{0, 255, 0, 255};
    QVector<SubtitleWord> words;
    bool outline = true;
    QColor outlineColor{0, 0, 0, 255};
    int outlineWidth = 3;
    bool shadow = true;
    QColor shadowColor{0, 0, 0, 150};
    int shadowX = 5;
    int shadowY = 5;
    int align = 1;     // 0 left, 1 centre, 2 right
    int animStyle = 0; // 0 static, 1 typewriter, 2 rolling credits
    double animSpeed = 15.0;

    QJsonObject toJson() const;
    // Every field from `json`; absent or mistyped keys and invalid colours
    // give the defaults, numbers are clamped into their fields' ranges
    // (alignment and animation style 0..2, posY at least -1).
    void fromJson(const QJsonObject &json);

    // The payload of a generated text path: standard Base64, with padding,
    // of the compact JSON, so equal properties give equal bytes.
    QByteArray toBase64Payload() const;
    static TextProperties fromBase64Payload(QByteArrayView payload);

    bool operator==(const TextProperties &) const = default;
};
