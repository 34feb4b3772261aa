/*
 * Builds the export form and turns its widgets into the values an export needs. The getters read
 * the widgets at the time of the call, so no second copy of the choices has to be kept in step.
 * The path text and the format list influence each other: a new format rewrites the path's
 * extension, and a browsed path selects its format. Changes of width, height or format run
 * checkSize, which alone switches the export button on and off. A preset gets there indirectly, by
 * setting the size fields.
 */
#include "app/dialogs/ExportDialog.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/KelvaneSettings.h"
#include "app/SaveNames.h"

#include "app/dialogs/FormatFields.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

const char *const formatTexts[] = {"MP4 Video (.mp4)", "MOV Video (.mov)", "MKV Video (.mkv)", "AVI Video (.avi)",
                                   "MPEG-1/2 Video (.mpg)", "Animated GIF (.gif)", "MP3 Audio (.mp3)"};
// Runs parallel to formatTexts and to the numbers formatForSuffix returns: one index means the
// same format in all three, so a new format must take the same place in each.
const char *const formatExtensions[] = {".mp4", ".mov", ".mkv", ".avi", ".mpg", ".gif", ".mp3"};


// In the order of the bitrateCombo entries, which is why the lowest rate stands last.
const int bitrates[] = {15000000, 30000000, 60000000, 5000000};

// Gives the index into formatExtensions for a suffix without its dot, in any case. "mpeg" counts
// as "mpg", so both give 4.
int formatForSuffix(const QString &suffix)
{
    const QString s = suffix.toLower();
    if (s == QLatin1String("mov"))
        return 1;
    if (s == QLatin1String("mkv"))
        return 2;
    if (s == QLatin1String("avi"))
        return 3;
    if (s == QLatin1String("mpg") || s == QLatin1String("mpeg"))
        return 4;
    if (s == QLatin1String("gif"))
        return 5;
    if (s == QLatin1String("mp3"))
        return 6;
    // "mp4", an empty suffix and an unknown one all end here, so 0 alone does not prove that the
    // suffix was recognised.
    return 0;
}

bool hasFormatExtension(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    // Index 0 is ambiguous, so MP4 is compared by name: "clip.MP4" passes, while "clip.txt" and
    // "clip" also map to 0 but fail.
    return formatForSuffix(suffix) != 0 || suffix.compare(QLatin1String("mp4"), Qt::CaseInsensitive) == 0;
}

// A device (/dev/null) is written itself, as the exporter writes it.
bool namesADevice(const QString &path)
{
    const QFileInfo info(path);
    // A name that does not exist yet gives false, so an ordinary new file still gets its
    // extension.
    return info.exists() && !info.isFile() && !info.isDir();
}

} // namespace

ExportDialog::ExportDialog(const ProjectSettings &project, QWidget *parent)
    : QDialog(parent)
    , settings(project)
{
    setWindowTitle(QStringLiteral("Export Media"));
    resize(450, 250);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // The remembered folder wins over the system's movie folder. The home folder steps in when the
    // result is empty, whether the stored value or the system's answer was blank.
    folder = KelvaneSettings().value(QStringLiteral("Paths/LastExportDir"), folder).toString();
    if (folder.isEmpty())
        folder = QDir::homePath();
    pathEdit = new QLineEdit(QDir(folder).filePath(QStringLiteral("export.mp4")), this);
    browseButton = new QPushButton(QStringLiteral("Browse..."), this);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(pathEdit);
    pathRow->addWidget(browseButton);
    form->addRow(QStringLiteral("Export To:"), pathRow);

    formatCombo = new QComboBox(this);
    for (const char *text : formatTexts)
        formatCombo->addItem(QString::fromUtf8(text));
    form->addRow(QStringLiteral("Format:"), formatCombo);

    // The one leading entry takes preset index 0 and moves the fixed sizes to 1 to 5 and "Custom"
    // to 6. onPresetChanged relies on that 0.
    fields = std::make_unique<FormatFields>(form, this, QStringList{QStringLiteral("Match Project Settings")});
    fields->fpsSpin->setValue(settings.fps);

    bitrateCombo = new QComboBox(this);
    bitrateCombo->addItems({QStringLiteral("Standard Quality (15 Mbps)"), QStringLiteral("High Quality (30 Mbps)"),
                            QStringLiteral("Maximum Quality (60 Mbps)"), QStringLiteral("Low Size / Web (5 Mbps)")});
    form->addRow(QStringLiteral("Video Bitrate:"), bitrateCombo);

    sizeNote = new QLabel(this);
    sizeNote->setWordWrap(true);
    sizeNote->hide();
    layout->addWidget(sizeNote);

    exportButton = FormatFields::addButtons(layout, this, QStringLiteral("Export"));

    // Connected only after the combo boxes are filled, since adding the first entry already
    // changes the current index and would run these slots on a half-built dialog.
    connect(fields->presetCombo, &QComboBox::currentIndexChanged, this, &ExportDialog::onPresetChanged);
    connect(formatCombo, &QComboBox::currentIndexChanged, this, &ExportDialog::onFormatChanged);
    connect(browseButton, &QPushButton::clicked, this, &ExportDialog::onBrowseClicked);
    connect(fields->widthSpin, &QSpinBox::valueChanged, this, &ExportDialog::checkSize);
    connect(fields->heightSpin, &QSpinBox::valueChanged, this, &ExportDialog::checkSize);
    connect(formatCombo, &QComboBox::currentIndexChanged, this, &ExportDialog::checkSize);

    fields->setSize(settings.width, settings.height);
    // Called directly because a spin box signals only real changes: a project size equal to the
    // fields' starting value would otherwise never be checked.
    checkSize();
}

void ExportDialog::checkSize()
{
    // Every picture format is written as 4:2:0 (or from it): whole pairs of
    // pixels each way. Sound alone has no size.
    const bool pictures = QString::fromUtf8(formatExtensions[formatIndex()])
                          != QLatin1String(".mp3");
    const int width = exportWidth(), height = exportHeight();
    // Sound passes at any size. For example 1921 x 1080 fails as MP4 because 1921 % 2 is 1, and
    // passes once MP3 is chosen.
    const bool fits = !pictures || (width % 2 == 0 && height % 2 == 0);
    if (!fits)
        sizeNote->setText(QStringLiteral("%1 x %2 cannot be exported as %3: its pictures need an even width and height.")
                              .arg(width)
                              .arg(height)
                              .arg(formatCombo->currentText()));
    sizeNote->setVisible(!fits);
    exportButton->setEnabled(fits);
}

// Defined here, where FormatFields is a complete type, because the unique_ptr in the header sees
// only its forward declaration and could not delete it there.
ExportDialog::~ExportDialog() = default;

QString ExportDialog::outputPath() const
{
    // A name typed without one of the formats' extensions is written with
    // the chosen format's; a device keeps its name.
    const QString typed = pathEdit->text();
    // An empty field is returned empty and not turned into a bare extension, so the caller can
    // tell that no name was given.
    if (typed.isEmpty() || hasFormatExtension(typed) || namesADevice(typed))
        return typed;
    return SaveNames::withExtension(typed, QString::fromUtf8(formatExtensions[formatIndex()]));
}

int ExportDialog::exportWidth() const
{
    return fields->widthSpin->value();
}

int ExportDialog::exportHeight() const
{
    return fields->heightSpin->value();
}

double ExportDialog::fps() const
{
    return fields->fpsSpin->value();
}

int ExportDialog::bitrate() const
{
    const int index = bitrateCombo->currentIndex();
    // With no entry selected the index is -1, which gives the standard 15 Mbps instead of reading
    // outside the table.
    return index >= 0 && index < int(std::size(bitrates)) ? bitrates[index] : 15000000;
}

bool ExportDialog::pathChosenInBrowser() const
{
    // Comparing with outputPath() makes the answer lapse by itself when the name is edited, the
    // format changes it, or an extension is added: "clip" chosen as MP4 becomes "clip.mp4" and
    // gives false.
    return !browsedPath.isEmpty() && browsedPath == outputPath();
}

void ExportDialog::onPresetChanged(int index)
{
    fields->applyPreset(index);
    // applyPreset treats the leading entry only as "not custom" and sets no size for it, so the
    // project's size is put back here.
    if (index == 0)
        fields->setSize(settings.width, settings.height);
}

int ExportDialog::formatIndex() const
{
    // Keeps the result usable as an array index: -1, for no selection, becomes 0.
    return std::clamp(formatCombo->currentIndex(), 0, int(std::size(formatExtensions)) - 1);
}

void ExportDialog::onFormatChanged(int)
{
    const QFileInfo current(outputPath());
    // Only the last suffix is cut, so "my.take.mp4" switched to MOV becomes "my.take.mov" in the
    // same folder. An empty field yields no base name and gets "export".
    QString base = current.completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("export");
    pathEdit->setText(QDir(current.path()).filePath(base + QString::fromUtf8(formatExtensions[formatIndex()])));
}

void ExportDialog::onBrowseClicked()
{
    const QString chosen =
        Dialogs::getSaveFileName(this, QStringLiteral("Save Export File"), outputPath(),
                                 QStringLiteral("Media Files (*.mp4 *.mov *.mkv *.avi *.mpg *.gif *.mp3)"));
    if (chosen.isEmpty())
        return;
    // Set before the format, because setCurrentIndex may run onFormatChanged at once, and that
    // works on the text in the field. Choosing "a.mpeg" while MP4 is selected therefore ends as
    // "a.mpg", which no longer equals browsedPath.
    pathEdit->setText(chosen);
    if (hasFormatExtension(chosen))
        formatCombo->setCurrentIndex(formatForSuffix(QFileInfo(chosen).suffix()));
    // The chooser asked about replacing the name as given; one that gets an
    // extension added is asked about again.
    browsedPath = chosen;
}
