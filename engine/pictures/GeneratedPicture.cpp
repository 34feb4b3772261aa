/*
 * Draws solid colours and text into RGBA8888 images, and builds the strings that identify their
 * content. For text, the lines are first broken and measured, then placed as one block, then drawn
 * piece by piece with shadow, outline and fill. Measuring and drawing both go through ShapedText
 * with the same font and device, so the widths used for wrapping and alignment match what is
 * painted. The functions keep no state between calls: a picture follows from the properties, the
 * time and the size passed in.
 */
#include "engine/pictures/GeneratedPicture.h"

#include "engine/pictures/ShapedText.h"
#include "model/TextCuts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace GeneratedPicture {

namespace {

// One row of the block. Plain rows fill `text`, karaoke rows fill `words`, and a row with neither
// is a blank line that still takes up its height.
struct TextLine
{
    QString text;
    QVector<SubtitleWord> words; // karaoke lines only
    int width = 0;
};

bool karaoke(const TextProperties &p)
{
    return p.useHighlight && !p.words.isEmpty();
}

// Widths are whole pixels, as a widget's font metrics give them.
int advanceOf(const QString &text, const QFont &font, QPaintDevice *device)
{
    return int(std::lround(ShapedText(text, font, device).advance()));
}

// Each word is measured with a trailing space, so a row's width includes the space after its last
// word. A word wider than `wrap` still gets a row of its own, as a row is only closed once it
// holds something.
QVector<TextLine> karaokeLines(const TextProperties &p, const QFont &font, QPaintDevice *device, int wrap)
{
    QVector<TextLine> lines;
    TextLine current;
    for (const SubtitleWord &w : p.words) {
        const int advance = advanceOf(w.word + QLatin1Char(' '), font, device);
        if (!current.words.isEmpty() && current.width + advance > wrap) {
            lines.append(current);
            current = TextLine();
        }
        current.words.append(w);
        current.width += advance;
    }
    if (!current.words.isEmpty())
        lines.append(current);
    return lines;
}

QVector<TextLine> plainLines(const QString &visible, const QFont &font, QPaintDevice *device, int wrap)
{
    QVector<TextLine> lines;
    for (const QString &piece : visible.split(QLatin1Char('\n'))) {
        // Kept as a row, so that empty lines in the text push the following ones down.
        if (piece.isEmpty()) {
            lines.append(TextLine());
            continue;
        }
        QString current;
        for (const QString &token : piece.split(QLatin1Char(' '))) {
            // Fills each row greedily. Repeated spaces inside a row survive as empty tokens joined
            // by spaces, while leading ones drop out because an empty `current` is simply
            // replaced.
            const QString candidate = current.isEmpty() ? token : current + QLatin1Char(' ') + token;
            if (current.isEmpty() || advanceOf(candidate, font, device) <= wrap) {
                current = candidate;
            } else {
                lines.append({current, {}, advanceOf(current, font, device)});
                current = token;
            }
        }
        if (!current.isEmpty())
            lines.append({current, {}, advanceOf(current, font, device)});
    }
    return lines;
}

void drawPiece(QPainter &painter, const TextProperties &p, const QFont &font, const QString &text, double x,
               double baseline, const QColor &fill)
{
    const ShapedText shaped(text, font, painter.device());
    // The order is back to front. The pen is centred on the glyph's edge, so the fill painted last
    // covers the inner half of the stroke, and an outline 6 wide shows about 3 outside an opaque
    // glyph.
    if (p.shadow)
        shaped.drawSilhouette(painter, QPointF(x + p.shadowX, baseline + p.shadowY), p.shadowColor);
    if (p.outline) {
        QPen pen(p.outlineColor, p.outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(shaped.outline(QPointF(x, baseline)), pen);
    }
    shaped.draw(painter, QPointF(x, baseline), fill);
}

} // namespace

QSize pictureSize(int width, int height)
{
    // Each side falls back by itself: 0 x 721 becomes 1920 x 720.
    const int w = width <= 0 ? 1920 : width;
    const int h = height <= 0 ? 1080 : height;
    return QSize(w & ~1, h & ~1);
}

QString colorContent(const QColor &colour, QSize size)
{
    return QStringLiteral("color_%1_%2x%3").arg(colour.name(QColor::HexArgb)).arg(size.width()).arg(size.height());
}

QString textContent(const QString &payload, const TextProperties &p, double time, QSize size)
{
    QString state;
    if (p.animStyle == 1) {
        // The number of characters shown, cut to a whole number: at speed 10, times 1.30 and 1.35
        // both give 13 and share one content.
        state = QString::number(qint64(time * p.animSpeed));
    } else if (p.animStyle == 2) {
        state = QString::number(time, 'f', 2);
    } else if (karaoke(p)) {
        // Stays -1 between words, when none is highlighted.
        int index = -1;
        for (int i = 0; i < p.words.size(); ++i) {
            if (p.words[i].start <= time && time <= p.words[i].end) {
                index = i;
                break;
            }
        }
        state = QString::number(index);
    } else {
        state = QStringLiteral("static");
    }
    return QStringLiteral("text_%1_%2_%3x%4").arg(payload, state).arg(size.width()).arg(size.height());
}

QImage colorPicture(const QColor &colour, QSize size)
{
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(colour.isValid() ? colour : QColor(Qt::black));
    return image;
}

QImage textPicture(const TextProperties &p, double time, QSize size)
{
    const int W = size.width();
    const int H = size.height();
    // Painted premultiplied, then converted to straight alpha at the end.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QFont font(p.fontFamily);
    // Qt accepts only point sizes above zero.
    font.setPointSize(std::max(1, p.fontSize));
    font.setWeight(p.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(p.italic);
    const QFontMetrics fm(font, &image);

    // The typewriter shows whole characters as the user sees them.
    const QString visible = p.animStyle == 1 ? TextCuts::leading(p.text, qint64(time * p.animSpeed)) : p.text;
    // Leaves the 50 pixel margin on both sides that the alignment below uses.
    const int wrap = W - 100;
    const QVector<TextLine> lines =
        karaoke(p) ? karaokeLines(p, font, &image, wrap) : plainLines(visible, font, &image, wrap);

    const int spacing = fm.lineSpacing();
    const int total = spacing * int(lines.size());
    // A `posY` of 0 or more is the vertical middle of the block, a negative one centres it in the
    // picture; the ascent leads from the block's top to its first baseline. With two rows of 60,
    // an ascent of 45 and H 1080, `posY` 300 gives 285 and -1 gives 525.
    double baseline = p.posY >= 0 ? fm.ascent() + p.posY - total * 0.5 : fm.ascent() + (H - total) * 0.5;
    // Rolling text ignores `posY`: its first baseline starts at the bottom edge and rises by
    // `animSpeed` pixels a second, so at speed 100 and H 1080 it is at 780 after 3 s.
    if (p.animStyle == 2)
        baseline = H - time * p.animSpeed;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    for (int i = 0; i < lines.size(); ++i) {
        const TextLine &line = lines[i];
        const double y = baseline + double(i) * spacing;
        // For W 1920 and a row 1000 wide, left starts at 50, centred at 460 and right at 870.
        double x = p.align == 0 ? 50.0 : p.align == 1 ? (W - line.width) * 0.5 : double(W - line.width - 50);
        if (!line.words.isEmpty()) {
            for (const SubtitleWord &w : line.words) {
                const bool lit = w.start <= time && time <= w.end;
                drawPiece(painter, p, font, w.word, x, y, lit ? p.highlightColor : p.color);
                // The same rounded advance, space included, that karaokeLines added up, so the
                // words end where the row's width says.
                x += advanceOf(w.word + QLatin1Char(' '), font, &image);
            }
        } else if (!line.text.isEmpty()) {
            drawPiece(painter, p, font, line.text, x, y, p.color);
        }
    }
    painter.end();
    return image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace GeneratedPicture
