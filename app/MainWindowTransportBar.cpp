// The transport bar above the timeline: time readout, edit-mode toggles,
// quick actions, microphone chooser, level meter, Play and the zoom slider;
// and the links that keep it in step with the timeline.

#include "app/MainWindow.h"

#include "app/AudioCaptureDevices.h"
#include "app/shell/Localization.h"
#include "app/VUMeterWidget.h"
#include "inspector/EffectControlsWidget.h"
#include "timeline/TimelineWidget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

namespace {

// A missing file gives an empty icon.
QIcon toolIcon(const QString &name)
{
    // The icons are looked up beside the executable, whatever the working directory is: "ripple"
    // becomes icons/ripple.svg in the application's folder.
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/icons/") + name + QStringLiteral(".svg");
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

// The line is made without a parent; adding it to the bar's layout gives it one, and with it an
// owner. Each gap needs its own, since a widget has one place in a layout.
QFrame *makeSeparator()
{
    auto *separator = new QFrame;
    separator->setFrameShape(QFrame::VLine);
    separator->setStyleSheet(QStringLiteral("color: #444;"));
    return separator;
}

} // namespace

// The button belongs to the window until a layout takes it over. The tool tip is expected already
// translated; retranslateUI sets it anew after a language switch.
QToolButton *MainWindow::createToolButton(const QString &name, const QString &toolTip)
{
    auto *button = new QToolButton(this);
    button->setIcon(toolIcon(name));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(toolTip);
    button->setFixedSize(32, 32);
    // The transparent border keeps a pixel free on each side, so the coloured one of the checked
    // state doesn't shift the icon.
    button->setStyleSheet(QStringLiteral(
        "QToolButton { background: transparent; border: 1px solid transparent; border-radius: 4px; } "
        "QToolButton:hover { background: #333333; } "
        "QToolButton:checked { background: #333333; border: 1px solid #d48806; }"));
    return button;
}

// The button comes back without a parent, so the caller has to place or own it.
QPushButton *MainWindow::createColorSwatchButton(const QColor &colour)
{
    auto *button = new QPushButton;
    button->setFixedSize(60, 24);
    // HexArgb puts the alpha first, and the style sheet reads it that way: red at alpha 128
    // becomes #80ff0000.
    button->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #555; border-radius: 3px;")
                              .arg(colour.name(QColor::HexArgb)));
    return button;
}

void MainWindow::buildTransportBar()
{
    // This hides QObject::tr inside the function, so the texts go through the application's own
    // translations.
    const auto tr = [](const char *text) { return translateText(QString::fromUtf8(text)); };

    transportBar = new QWidget(this);
    transportBar->setObjectName(QStringLiteral("transportBar"));
    transportBar->setFixedHeight(45);
    auto *layout = new QHBoxLayout(transportBar);
    layout->setContentsMargins(15, 0, 15, 0);
    layout->setSpacing(10);

    timeLabel = new QLabel(QStringLiteral("00:00.00"), this);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    // It fills its own background (the bar's colour), so the time changing
    // on every frame repaints the label alone, not the bar and the dock.
    timeLabel->setAutoFillBackground(true);
    layout->addWidget(timeLabel);
    layout->addSpacing(10);

    rippleButton = createToolButton(QStringLiteral("ripple"), tr("Toggle Ripple Edit"));
    rippleButton->setCheckable(true);
    rippleButton->setChecked(true);
    // This has to be clicked, not toggled: toggleRippleEdit sets the button's check itself. Called
    // from elsewhere with toggled connected, it would flip the mode, change the check, and so run
    // again and flip the mode back.
    connect(rippleButton, &QToolButton::clicked, this, &MainWindow::toggleRippleEdit);
    snapButton = createToolButton(QStringLiteral("magnet"), tr("Toggle Snapping"));
    snapButton->setCheckable(true);
    snapButton->setChecked(true);
    // Connected after the initial check, so building the bar doesn't call the slot. Later changes
    // reach it whether they come from a click or from code.
    connect(snapButton, &QToolButton::toggled, this, &MainWindow::onToggleSnapping);
    followButton = createToolButton(QStringLiteral("follow"), tr("Auto-Scroll Timeline"));
    followButton->setCheckable(true);
    followButton->setChecked(true);
    connect(followButton, &QToolButton::toggled, this, &MainWindow::onAutoScrollTimelineToggled);
    for (QToolButton *button : {rippleButton, snapButton, followButton})
        layout->addWidget(button);
    layout->addWidget(makeSeparator());

    flipHButton = createToolButton(QStringLiteral("flip_h"), tr("Flip Horizontal"));
    connect(flipHButton, &QToolButton::clicked, this, &MainWindow::onFlipHorizontal);
    flipVButton = createToolButton(QStringLiteral("flip_v"), tr("Flip Vertical"));
    connect(flipVButton, &QToolButton::clicked, this, &MainWindow::onFlipVertical);
    addTextButton = createToolButton(QStringLiteral("text"), tr("Add Text Generator"));
    connect(addTextButton, &QToolButton::clicked, this, &MainWindow::onAddText);
    pasteLyricsButton = createToolButton(QStringLiteral("lyrics"), tr("Paste Lyrics"));
    connect(pasteLyricsButton, &QToolButton::clicked, this, &MainWindow::onPasteLyrics);
    snapshotButton = createToolButton(QStringLiteral("camera"), tr("Take Snapshot"));
    connect(snapshotButton, &QToolButton::clicked, this, &MainWindow::takeSnapshot);
    for (QToolButton *button : {flipHButton, flipVButton, addTextButton, pasteLyricsButton, snapshotButton})
        layout->addWidget(button);
    layout->addWidget(makeSeparator());

    micCombo = new QComboBox(this);
    micCombo->setToolTip(tr("Microphone Input"));
    micCombo->setStyleSheet(QStringLiteral("QComboBox { background-color: #2a2a2a; border: 1px solid #444; "
                                           "border-radius: 3px; padding: 2px 5px; color: white; }"));
    micCombo->addItems(audioCaptureDeviceNames());
    layout->addWidget(micCombo);
    recordButton = createToolButton(QStringLiteral("mic"), tr("Record Voiceover"));
    recordButton->setCheckable(true);
    // A widget has one style sheet, so this replaces the one from createToolButton entirely; that
    // is why the hover rule is repeated.
    recordButton->setStyleSheet(QStringLiteral(
        "QToolButton { background: transparent; border: none; border-radius: 4px; } "
        "QToolButton:hover { background: #333; } "
        "QToolButton:checked { background: #aa3333; border: 1px solid #ff4444; }"));
    connect(recordButton, &QToolButton::clicked, this, &MainWindow::toggleVoiceoverRecording);
    layout->addWidget(recordButton);
    // This stretch and the one after Play share the spare width, which keeps the meter and Play
    // together between the two groups.
    layout->addStretch();

    vuMeter = new VUMeterWidget(this);
    layout->addWidget(vuMeter);
    layout->addSpacing(10);
    playButton = new QPushButton(tr("Play"), this);
    playButton->setObjectName(QStringLiteral("playButton"));
    // The fixed width keeps the neighbours in place when the text changes between Play and Pause.
    playButton->setFixedSize(90, 30);
    connect(playButton, &QPushButton::clicked, this, &MainWindow::togglePlayPause);
    layout->addWidget(playButton);
    layout->addStretch();

    auto *zoomIcon = new QLabel(this);
    zoomIcon->setPixmap(toolIcon(QStringLiteral("zoom")).pixmap(20, 20));
    layout->addWidget(zoomIcon);
    zoomSlider = new QSlider(Qt::Horizontal, this);
    // The range comes before the value: a new slider ends at 99 and would cut 125 down to that.
    zoomSlider->setRange(1, 200);
    zoomSlider->setValue(125);
    zoomSlider->setFixedWidth(150);
    // Connected after setValue, so the starting 125 is not sent to the timeline from here.
    connect(zoomSlider, &QSlider::valueChanged, this, &MainWindow::onZoomChanged);
    layout->addWidget(zoomSlider);
}

void MainWindow::onToggleSnapping(bool checked)
{
    // The timeline and the inspector's keyframe lanes take the flag.
    timelineWidget->snapEnabled = checked;
    effectControls->setSnapByDefault(checked);
}

void MainWindow::onAutoScrollTimelineToggled(bool checked)
{
    timelineWidget->autoScroll = checked;
}

void MainWindow::onTimelineScrollSync(int value, int maximum, int pageStep)
{
    // Setting the range and value would otherwise emit the scroll bar's signals, and a change that
    // came from the timeline would be reported as a new scroll.
    const QSignalBlocker blocker(timelineScrollBar);
    // The range goes first because setValue clamps to it: with an old maximum of 500 and a new one
    // of 2000, a value of 1200 would end at 500.
    timelineScrollBar->setRange(0, maximum);
    timelineScrollBar->setPageStep(pageStep);
    timelineScrollBar->setValue(value);
}

void MainWindow::onZoomChanged(int value)
{
    // The slider's value, 1 to 200, is passed on unscaled.
    timelineWidget->setZoomLevel(value);
}
