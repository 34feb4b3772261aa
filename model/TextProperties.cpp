#include "model/TextProperties.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString colourText(const QColor &c)
{
    return c.name(QColor::HexArgb); // "#aarrggbb", lower case
}

// A colour read through the toolkit's parser (names and "#rrggbb" too); an
// unparsable text gives an invalid colour, an absent key the default.
QColor readColour(const QJsonValue &value, const QColor &fallback)
{
    return value.isString() ? QColor(value.toString()) : fallback;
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
    const TextProperties d;
    text = json.value("text").toString(d.text);
    fontFamily = json.value("font").toString(d.fontFamily);
    fontSize = json.value("size").toInt(d.fontSize);
    color = readColour(json.value("color"), d.color);
    bold = json.value("bold").toBool(d.bold);
    italic = json.value("italic").toBool(d.italic);
    outline = json.value("out").toBool(d.outline);
    outlineColor = readColour(json.value("outC"), d.outlineColor);
    outlineWidth = json.value("outW").toInt(d.outlineWidth);
    shadow = json.value("shad").toBool(d.shadow);
    shadowColor = readColour(json.value("shadC"), d.shadowColor);
    shadowX = json.value("shadX").toInt(d.shadowX);
    shadowY = json.value("shadY").toInt(d.shadowY);
    align = json.value("align").toInt(d.align);
    animStyle = json.value("aStyle").toInt(d.animStyle);
    animSpeed = json.value("aSpeed").toDouble(d.animSpeed);
    posY = json.value("posY").toDouble(d.posY);
    useHighlight = json.value("useHl").toBool(d.useHighlight);
    highlightColor = readColour(json.value("hlC"), d.highlightColor);

    words.clear();
    for (const QJsonValue &w : json.value("words").toArray()) {
        SubtitleWord word;
        word.fromJson(w.toObject());
        words.append(word);
    }
}

QByteArray TextProperties::toBase64Payload() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact).toBase64();
}

TextProperties TextProperties::fromBase64Payload(QByteArrayView payload)
{
    TextProperties props;
    props.fromJson(QJsonDocument::fromJson(QByteArray::fromBase64(payload.toByteArray())).object());
    return props;
}
