/*
 * Turns the text record into JSON and Base64 and reads it back. Writing puts out every field under
 * a short key, while reading replaces every field, taking a default where a value cannot be used.
 * The Base64 pair is a thin layer over the JSON pair, so both forms follow the same reading rules.
 */
#include "model/TextProperties.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString colourText(const QColor &c)
{
    return c.name(QColor::HexArgb); // "#aarrggbb", lower case
}

// A colour read through the toolkit's parser (names and "#rrggbb" too); an
// absent key or an unparsable text gives the default.
QColor readColour(const QJsonValue &value, const QColor &fallback)
{
    const QColor colour = value.isString() ? QColor(value.toString()) : QColor();
    return colour.isValid() ? colour : fallback;
}

// toInt gives the fallback for anything but a whole number, and only then is the range applied: a
// font size of 72.5 reads as the default, one of 9999 as 500.
int readInt(const QJsonValue &value, int fallback, int minimum, int maximum)
{
    return std::clamp(value.toInt(fallback), minimum, maximum);
}

// A number outside the range, or not finite, gives the default.
double readNumber(const QJsonValue &value, double fallback, double minimum, double maximum)
{
    // The finite test comes first because clamp would pass a NaN through unchanged. A finite
    // number beyond the range goes to the nearest end, so an animation speed of 0.2 reads as 1.0.
    const double number = value.toDouble(fallback);
    return std::isfinite(number) ? std::clamp(number, minimum, maximum) : fallback;
}

} // namespace

QJsonObject TextProperties::toJson() const
{
    QJsonArray wordArray;
    for (const SubtitleWord &w : words)
        wordArray.append(w.toJson());
    return {{"text", text},
            {"font", fontFamily},
            {"size", fontSize},
            {"color", colourText(color)},
            {"bold", bold},
            {"italic", italic},
            {"out", outline},
            {"outC", colourText(outlineColor)},
            {"outW", outlineWidth},
            {"shad", shadow},
            {"shadC", colourText(shadowColor)},
            {"shadX", shadowX},
            {"shadY", shadowY},
            {"align", align},
            {"aStyle", animStyle},
            {"aSpeed", animSpeed},
            {"posY", posY},
            {"useHl", useHighlight},
            {"hlC", colourText(highlightColor)},
            {"words", wordArray}};
}

void TextProperties::fromJson(const QJsonObject &json)
{
    // A fresh record supplies the fallbacks, so nothing of this object's former state shows
    // through where a key is absent.
    const TextProperties d;
    text = json.value("text").toString(d.text);
    fontFamily = json.value("font").toString(d.fontFamily);
    fontSize = readInt(json.value("size"), d.fontSize, MinimumFontSize, MaximumFontSize);
    color = readColour(json.value("color"), d.color);
    bold = json.value("bold").toBool(d.bold);
    italic = json.value("italic").toBool(d.italic);
    outline = json.value("out").toBool(d.outline);
    outlineColor = readColour(json.value("outC"), d.outlineColor);
    outlineWidth = readInt(json.value("outW"), d.outlineWidth, MinimumOutlineWidth, MaximumOutlineWidth);
    shadow = json.value("shad").toBool(d.shadow);
    shadowColor = readColour(json.value("shadC"), d.shadowColor);
    // The shadow offsets have no range of their own; any whole int is taken, negative ones
    // included.
    shadowX = json.value("shadX").toInt(d.shadowX);
    shadowY = json.value("shadY").toInt(d.shadowY);
    align = readInt(json.value("align"), d.align, 0, 2);
    animStyle = readInt(json.value("aStyle"), d.animStyle, 0, 2);
    animSpeed = readNumber(json.value("aSpeed"), d.animSpeed, MinimumAnimSpeed, MaximumAnimSpeed);
    // Only the lower bound matters here: -3 becomes -1, which means centred, and the upper bound
    // is just the largest double.
    posY = readNumber(json.value("posY"), d.posY, -1.0, std::numeric_limits<double>::max());
    useHighlight = json.value("useHl").toBool(d.useHighlight);
    highlightColor = readColour(json.value("hlC"), d.highlightColor);

    // Without this, reading into a record already in use would add to its old words.
    words.clear();
    // An entry that is not an object still adds a word, empty and timed 0 to 0.
    for (const QJsonValue &w : json.value("words").toArray()) {
        SubtitleWord word;
        word.fromJson(w.toObject());
        words.append(word);
    }
}

QByteArray TextProperties::toBase64Payload() const
{
    // QJsonObject keeps its keys sorted and the compact form adds no white space, so the bytes
    // depend on the values alone.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact).toBase64();
}

// A payload that does not decode to a JSON object yields an empty one, and so a record of defaults
// rather than an error.
TextProperties TextProperties::fromBase64Payload(QByteArrayView payload)
{
    TextProperties props;
    props.fromJson(QJsonDocument::fromJson(QByteArray::fromBase64(payload.toByteArray())).object());
    return props;
}
