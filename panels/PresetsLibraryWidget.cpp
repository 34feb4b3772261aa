/*
 * Lists text preset files as tiles whose payload is the file's absolute path; dragging one sends
 * that path behind the preset prefix. refresh does the whole job each time: it makes sure the
 * user's folder holds a preset, clears the list and reads the folders again. The last entry of
 * textPresetFolders is the folder written to, so that list must not be empty.
 */
#include "panels/PresetsLibraryWidget.h"

#include "engine/files/BoundedFile.h"
#include "panels/LibraryTiles.h"
#include "timeline/DropPayload.h"
#include "timeline/TextPresetFile.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSet>

namespace {

// Used both to find presets and to decide whether the built-ins are needed; a file saved under
// another suffix is not listed.
const QString presetFilter = QStringLiteral("*.kvtext");

QImage presetIcon()
{
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(QColor(40, 40, 40));
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPointSize(24);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("T"));
    return image;
}

// The file's stored "name", else its base name with underscores as spaces.
QString presetTitle(const QFileInfo &file)
{
    // The read is bounded by MaximumFileSize. A file that cannot be read or parsed still gets a
    // tile, titled by its file name: "my_title.kvtext" becomes "my title".
    const BoundedFile in = BoundedFile::read(file.absoluteFilePath(), TextPreset::MaximumFileSize);
    if (in.ok) {
        const QJsonDocument json = QJsonDocument::fromJson(in.bytes);
        if (json.isObject() && json.object().contains(QLatin1String("name")))
            return json.object().value(QLatin1String("name")).toString();
    }
    return file.baseName().replace(QLatin1Char('_'), QLatin1Char(' '));
}

struct BuiltIn
{
    const char *fileName;
    const char *name;
    double duration;
    const char *text;
    int fontSize;
    int align;
    double posY;
    int animStyle;
    double animSpeed;
};

// Values are matched to BuiltIn's fields by position, so keep both in the same order. The number
// that starts each file name sets the tile order, as refresh sorts by file name.
const BuiltIn builtIns[] = {
    {"01_basic_title.kvtext", "Basic Title", 5, "BASIC TITLE", 150, 1, -1, 0, 15},
    {"02_lower_third.kvtext", "Lower Third", 5, "JANE DOE\nLead Engineer", 70, 0, 800, 0, 15},
    {"03_rolling_credits.kvtext", "Rolling Credits", 15,
     "CREDITS\n\nDirected By\nALEX MORGAN\n\nProduced By\nSAM RIVERA\n\nLead Programmer\nKIM TANAKA\n\n"
     "Special Thanks\nThe Open Source Community",
     60, 1, -1, 2, 120},
    {"04_cinematic_typewriter.kvtext", "Typewriter Data", 5,
     "LOCATION: UNKNOWN\nTIME: 04:00 AM\nSTATUS: CLASSIFIED", 45, 0, 850, 1, 25},
};

} // namespace

PresetsLibraryWidget::PresetsLibraryWidget(QWidget *parent)
    : QListWidget(parent)
{
    LibraryTiles::setUpList(this);
    // Runs before an owner can set translateText, so the heading stays English until refresh is
    // called again.
    refresh();
}

bool PresetsLibraryWidget::writeTextPresetFile(const QString &fileName, const QString &name, double duration,
                                               const TextProperties &props)
{
    TextPreset preset; // its transforms are the static defaults
    preset.name = name;
    preset.duration = duration;
    preset.textProps = props;
    return preset.write(textPresetFolders().last() + QLatin1Char('/') + fileName);
}

void PresetsLibraryWidget::ensureBuiltInPresets()
{
    const QDir folder(textPresetFolders().last());
    QDir().mkpath(folder.absolutePath());
    // One preset of any name is enough to stop here. A deleted built-in therefore stays away while
    // another preset remains; once the folder is empty, all of them return at the next refresh.
    if (!folder.entryList({presetFilter}, QDir::Files).isEmpty())
        return;
    // Shared by the passes: each one overwrites the same six fields, and the rest keep their
    // defaults.
    TextProperties props;
    for (const BuiltIn &b : builtIns) {
        props.text = QString::fromUtf8(b.text);
        props.fontSize = b.fontSize;
        props.align = b.align;
        props.posY = b.posY;
        props.animStyle = b.animStyle;
        props.animSpeed = b.animSpeed;
        writeTextPresetFile(QString::fromUtf8(b.fileName), QString::fromUtf8(b.name), b.duration, props);
    }
}

void PresetsLibraryWidget::refresh()
{
    ensureBuiltInPresets();
    clear();
    const QString heading = QStringLiteral("TEXT PRESETS");
    LibraryTiles::addSectionHeading(this, translateText ? translateText(heading) : heading);

    const QIcon icon(QPixmap::fromImage(presetIcon()));
    QSet<QString> listed;
    for (const QString &folderPath : textPresetFolders()) {
        const QDir folder(folderPath);
        if (!folder.exists())
            continue;
        for (const QFileInfo &file : folder.entryInfoList({presetFilter}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
            // Folder order is precedence, so a user's preset in the last folder is hidden by one
            // of the same file name in an earlier folder. The match is case-sensitive although the
            // sorting is not.
            if (listed.contains(file.fileName()))
                continue; // an earlier folder's preset of that file name hides it
            listed.insert(file.fileName());
            QListWidgetItem *tile = LibraryTiles::addTile(this, presetTitle(file), file.absoluteFilePath());
            tile->setIcon(icon);
        }
    }
}

void PresetsLibraryWidget::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);
    // A heading's size hint is fixed when it is added, so it must be set again for the new width.
    LibraryTiles::fitSectionHeadings(this);
}

void PresetsLibraryWidget::startDrag(Qt::DropActions)
{
    LibraryTiles::startTileDrag(this, [](const QListWidgetItem *tile) {
        // The user cannot select a heading, so the tile here is one from refresh and its data is a
        // path.
        return DropPayload::presetPrefix + tile->data(Qt::UserRole).toString();
    });
}
