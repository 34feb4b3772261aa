#pragma once

// The "Color Scopes" panel: a luma waveform or an RGB parade of the picture
// handed in (the preview's latest frame). The picture is reduced to 256x144,
// each column's levels are counted and the counts become a glowing trace
// image shown by a ScopeDisplay. It grabs nothing itself: the main window
// decides when a frame is handed in. The last frame is kept, so that a change
// of mode redraws at once, also while the preview stands still.

#include <QImage>
#include <QWidget>

#include <functional>

class QComboBox;
class ScopeDisplay;

class ColorScopesWidget : public QWidget
{
    Q_OBJECT

public:
    enum Mode { LumaWaveform = 0, RgbParade = 1 };

    explicit ColorScopesWidget(QWidget *parent = nullptr);
    ~ColorScopesWidget() override;

    // Computes the trace of `frame` in the selected mode and shows it; a null
    // image is ignored.
    void updateFrame(const QImage &frame);
    // The size the traces are made from: frames of other sizes are scaled to it.
    static QSize traceSize();
    void retranslateUI();

    // The trace image of a picture: 256 (waveform) or 768 (parade) columns,
    // 256 rows, level 255 at the top; transparent where no pixel counts.
    static QImage traceImage(const QImage &frame, Mode mode);

    QComboBox *modeBox() const { return modeCombo; }
    ScopeDisplay *display() const { return scopeDisplay; }

    // Looks up the translation of a UI text; identity when empty.
    std::function<QString(const QString &)> translateText;

private:
    QString tr_(const char *text) const;
    void showTrace();

    QImage lastFrame;
    QComboBox *modeCombo = nullptr;
    ScopeDisplay *scopeDisplay = nullptr;
};
