/*
 * Counts how often each brightness level occurs in each column of a reduced picture and paints the
 * counts as a trace. updateFrame stores the frame and a change of the combo box reuses it; both go
 * through showTrace, which passes the result of traceImage to the display. traceImage is static
 * and depends on its arguments alone.
 */
#include "panels/ColorScopesWidget.h"

#include "inspector/LabelText.h"
#include "panels/ScopeDisplay.h"

#include <QComboBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int reducedWidth = 256;
constexpr int reducedHeight = 144;
constexpr int levels = 256;

} // namespace

ColorScopesWidget::ColorScopesWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    modeCombo = new QComboBox(this);
    modeCombo->addItem(tr_("Luma Waveform"));
    modeCombo->addItem(tr_("RGB Parade"));
    modeCombo->setStyleSheet(QStringLiteral("QComboBox { background-color: #333; color: white; border: 1px solid "
                                            "#555; border-radius: 3px; padding: 4px; }"));
    // As wide as its longest text in the current language, so that the dock
    // is never narrower than the choice.
    fitToItems(modeCombo);
    layout->addWidget(modeCombo);
    scopeDisplay = new ScopeDisplay(this);
    layout->addWidget(scopeDisplay, 1);
    // Connected after the combo is filled, because the first item moves the index from -1 to 0 and
    // would already trigger the slot.
    connect(modeCombo, &QComboBox::currentIndexChanged, this, &ColorScopesWidget::showTrace);
}

ColorScopesWidget::~ColorScopesWidget() = default;

QString ColorScopesWidget::tr_(const char *text) const
{
    const QString english = QString::fromUtf8(text);
    // During construction translateText is still empty, so the first texts are English until
    // retranslateUI runs.
    return translateText ? translateText(english) : english;
}

void ColorScopesWidget::retranslateUI()
{
    const int index = modeCombo->currentIndex();
    modeCombo->setItemText(0, tr_("Luma Waveform"));
    modeCombo->setItemText(1, tr_("RGB Parade"));
    modeCombo->setCurrentIndex(index);
    fitToItems(modeCombo);
}

QSize ColorScopesWidget::traceSize()
{
    return QSize(reducedWidth, reducedHeight);
}

void ColorScopesWidget::updateFrame(const QImage &frame)
{
    if (frame.isNull())
        return;
    lastFrame = frame;
    showTrace();
}

void ColorScopesWidget::showTrace()
{
    // The index is cast straight to Mode, so the order of the combo items must match the enum
    // values. Before the first frame a change of mode draws nothing.
    if (!lastFrame.isNull())
        scopeDisplay->setTrace(traceImage(lastFrame, Mode(modeCombo->currentIndex())));
}

QImage ColorScopesWidget::traceImage(const QImage &frame, Mode mode)
{
    // Ignoring the aspect ratio gives exactly 256x144, which the loops below rely on. The fast
    // scaling picks pixels without blending, and RGB32 lets a scan line be read as QRgb.
    const QImage small = frame.scaled(reducedWidth, reducedHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    const bool parade = mode == RgbParade;
    const int columns = parade ? reducedWidth * 3 : reducedWidth;

    // Row r counts level 255 - r.
    std::vector<std::int32_t> counts(std::size_t(columns) * levels, 0);
    // Level 200 in column 10 of the waveform falls in row 55, at index 55 * 256 + 10 = 14090.
    auto cell = [&](int level, int column) -> std::int32_t & {
        return counts[std::size_t(levels - 1 - level) * columns + column];
    };
    for (int y = 0; y < reducedHeight; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(small.constScanLine(y));
        for (int x = 0; x < reducedWidth; ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (parade) {
                // The parade puts the channels side by side: red in columns 0-255, green in
                // 256-511, blue in 512-767.
                ++cell(r, x);
                ++cell(g, reducedWidth + x);
                ++cell(b, 2 * reducedWidth + x);
            } else {
                // The weights add up to 1000, so the result stays within 0..255: white gives 255,
                // pure red 76.
                ++cell((299 * r + 587 * g + 114 * b) / 1000, x);
            }
        }
    }
    // Each column receives 144 counts per trace, so this lies between 1 and 144 and the table
    // below stays small.
    const std::int32_t largest = *std::max_element(counts.begin(), counts.end());

    // Every count lies in 0..largest: its intensity is looked up, not computed
    // per pixel.
    std::vector<int> intensity(std::size_t(largest) + 1, 0);
    // Counts from 40 % of the largest upwards reach full brightness, and the exponent below 1
    // lifts faint ones. With a largest count of 100, full is 41: a count of 1 gives 27 where a
    // linear scale would give 6, and 41 or more gives 255.
    const float full = 0.4f * float(largest) + 1.0f;
    for (std::int32_t n = 1; n <= largest; ++n)
        intensity[std::size_t(n)] = int(255.0f * std::pow(std::min(1.0f, float(n) / full), 0.6f));

    QImage trace(columns, levels, QImage::Format_ARGB32);
    for (int row = 0; row < levels; ++row) {
        auto *out = reinterpret_cast<QRgb *>(trace.scanLine(row));
        const std::int32_t *in = counts.data() + std::size_t(row) * columns;
        for (int column = 0; column < columns; ++column) {
            const std::int32_t n = in[column];
            // A new QImage has undefined pixels, so empty cells must be written too; 0 is fully
            // transparent.
            if (n == 0) {
                out[column] = 0;
                continue;
            }
            const int v = intensity[std::size_t(n)];
            if (!parade)
                out[column] = qRgba(v / 2, v, v / 2, 255);
            else if (column < reducedWidth)
                out[column] = qRgba(v, v / 4, v / 4, 255);
            else if (column < 2 * reducedWidth)
                out[column] = qRgba(v / 4, v, v / 4, 255);
            else
                out[column] = qRgba(v / 4, v / 4, v, 255);
        }
    }
    return trace;
}
