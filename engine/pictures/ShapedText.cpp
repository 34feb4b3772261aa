#include "engine/pictures/ShapedText.h"

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

constexpr char32_t emojiSelector = 0xFE0F; // VS16: shown as emoji
constexpr char32_t textSelector = 0xFE0E;  // VS15: shown as text
constexpr char32_t keycap = 0x20E3;

// The characters of the Basic Multilingual Plane that are shown as emoji
// without a selector (Unicode's Emoji_Presentation); from U+1F000 on, the
// emoji font's own characters are all taken as emoji.
constexpr std::pair<char32_t, char32_t> emojiByDefault[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
    {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
    {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
    {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
    {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
};

bool isSkinTone(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

// Whether a character as the user sees it (a grapheme cluster) is an emoji:
// one shown as emoji by default or asked to be (VS16, a skin tone, a
// keycap). One the emoji font lacks falls back to the text's font.
bool isEmoji(const QList<uint> &cluster)
{
    if (cluster.isEmpty() || cluster.contains(textSelector))
        return false;
    const char32_t first = cluster.first();
    if (first >= 0x1F000)
        return true;
    const bool byDefault = std::any_of(std::begin(emojiByDefault), std::end(emojiByDefault),
                                       [first](const auto &range) { return first >= range.first && first <= range.second; });
    return byDefault || std::any_of(cluster.begin(), cluster.end(), [](uint c) {
               return c == emojiSelector || c == keycap || isSkinTone(c);
           });
}

} // namespace

QString ShapedText::emojiFamily()
{
    // "emoji" is fontconfig's name for the system's emoji font; where
    // nothing answers to it, Qt gives some other font, which has no emoji.
    static const QString family = [] {
        const QString found = QFontInfo(QFont(QStringLiteral("emoji"))).family();
        return QFontMetrics(QFont(found)).inFontUcs4(0x1F600) ? found : QString();
    }();
    return family;
}

ShapedText::ShapedText(const QString &text, const QFont &font, QPaintDevice *device)
{
    // Each emoji goes to the emoji font whole; its VS16, which that font
    // need not map and which Qt's fallback would give to another font,
    // splitting the sequence, is dropped: the font shows emoji anyway.
    QString shaped;
    QList<QTextLayout::FormatRange> emoji;
    const QString emojiFont = emojiFamily();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype start = 0, end = finder.toNextBoundary(); end >= 0; start = end, end = finder.toNextBoundary()) {
        QString cluster = text.mid(start, end - start);
        if (!emojiFont.isEmpty() && isEmoji(cluster.toUcs4())) {
            cluster.remove(QChar(emojiSelector));
            if (!emoji.isEmpty() && emoji.last().start + emoji.last().length == shaped.size()) {
                emoji.last().length += int(cluster.size());
            } else {
                QTextLayout::FormatRange range;
                range.start = int(shaped.size());
                range.length = int(cluster.size());
                range.format.setFontFamilies({emojiFont, font.family()});
                emoji.append(range);
            }
        }
        shaped += cluster;
    }

    layout = std::make_unique<QTextLayout>(shaped, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setFormats(emoji);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setLineWidth(1.0e7);
    layout->endLayout();
}

ShapedText::~ShapedText() = default;

double ShapedText::advance() const
{
    return layout->lineCount() > 0 ? layout->lineAt(0).horizontalAdvance() : 0.0;
}

QPainterPath ShapedText::outline(QPointF at) const
{
    QPainterPath path;
    if (layout->lineCount() == 0)
        return path;
    const QPointF origin = at - QPointF(0.0, layout->lineAt(0).ascent());
    for (const QGlyphRun &run : layout->glyphRuns()) {
        const QRawFont font = run.rawFont();
        // The colour emoji font has no outlines; asking it for them sets its
        // glyph size for every later layout in it (FreeType's face is shared).
        if (font.familyName() == emojiFamily())
            continue;
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
            path.addPath(font.pathForGlyph(glyphs[i]).translated(origin + positions[i]));
    }
    return path;
}

void ShapedText::draw(QPainter &painter, QPointF at, const QColor &colour) const
{
    if (layout->lineCount() == 0)
        return;
    painter.save();
    painter.setPen(colour);
    layout->draw(&painter, at - QPointF(0.0, layout->lineAt(0).ascent()));
    painter.restore();
}

void ShapedText::drawSilhouette(QPainter &painter, QPointF at, const QColor &colour) const
{
    if (layout->lineCount() == 0)
        return;
    QRectF ink;
    for (const QGlyphRun &run : layout->glyphRuns())
        ink |= run.boundingRect();
    if (ink.isEmpty())
        return;
    // The glyphs drawn opaque on their own, then filled with the colour where
    // they cover: the same coverage as glyphs drawn in that colour.
    const QPointF origin = at - QPointF(0.0, layout->lineAt(0).ascent());
    const QRect area = ink.translated(origin).toAlignedRect().adjusted(-2, -2, 2, 2);
    QImage shapes(area.size(), QImage::Format_ARGB32_Premultiplied);
    shapes.fill(Qt::transparent);
    {
        QPainter local(&shapes);
        local.setRenderHints(painter.renderHints());
        local.setPen(Qt::black);
        layout->draw(&local, origin - QPointF(area.topLeft()));
        local.setCompositionMode(QPainter::CompositionMode_SourceIn);
        local.fillRect(shapes.rect(), colour);
    }
    painter.drawImage(area.topLeft(), shapes);
}
