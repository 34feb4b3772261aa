#pragma once

// One line of a text clip's text, shaped once and drawn from that shape, so
// that its width, its outline and its glyphs agree. It is shaped as Qt shapes
// text in a widget, except that each emoji (with its skin tone, its joined
// parts, a flag, a keycap) is kept whole and taken from the system's colour
// emoji font where that font has it, so that it is drawn in colour and as one
// picture, not split into black-and-white parts by Qt's per-character font
// fallback. Does no wrapping and no line breaks; any thread.

#include <QPointF>
#include <QString>

#include <memory>

class QColor;
class QFont;
class QPaintDevice;
class QPainter;
class QPainterPath;
class QTextLayout;

class ShapedText
{
public:
    // `device` is the picture the text is drawn on: its resolution sizes the font.
    ShapedText(const QString &text, const QFont &font, QPaintDevice *device);
    ~ShapedText();
    ShapedText(const ShapedText &) = delete;
    ShapedText &operator=(const ShapedText &) = delete;

    // The advance of the whole text, trailing spaces included.
    double advance() const;

    // The outlines of the glyphs that have outlines (the emoji font's have
    // none), the baseline starting at `at`.
    QPainterPath outline(QPointF at) const;

    // The glyphs in `colour`, colour glyphs in their own colours.
    void draw(QPainter &painter, QPointF at, const QColor &colour) const;

    // The shapes of all glyphs, colour glyphs included, filled with `colour`
    // (a shadow).
    void drawSilhouette(QPainter &painter, QPointF at, const QColor &colour) const;

    // The family of the system's colour emoji font; empty when there is none.
    static QString emojiFamily();

private:
    std::unique_ptr<QTextLayout> layout;
};
