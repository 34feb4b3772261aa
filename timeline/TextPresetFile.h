#pragma once

// A text preset file (".kvtext"): the look of a text clip as one JSON object
// with its text properties, length and six transform values with their keys.
// Reads and writes the file; knows nothing of where preset folders are.

#include "model/AnimatableProperty.h"
#include "model/TextProperties.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

struct Clip;

struct TextPreset
{
    // The longest clip a still picture may become.
    static constexpr double MaximumDuration = 999999.0;
    static constexpr qint64 MaximumFileSize = 16 * 1024 * 1024;

    QString name;
    double duration = 5.0;
    TextProperties textProps;
    AnimatableProperty posX{0.0};
    AnimatableProperty posY{0.0};
    AnimatableProperty scaleX{1.0};
    AnimatableProperty scaleY{1.0};
    AnimatableProperty rotation{0.0};
    AnimatableProperty opacity{1.0};

    // The six transform values of a clip, and back.
    void takeTransforms(const Clip &clip);
    void giveTransforms(Clip &clip) const;

    // Fills the record from a preset object; missing values take the
    // defaults, and a "duration" that is not a positive finite number reads
    // as 5 s. Any duration is between 0.1 s and MaximumDuration. Transform
    // values (and keys) are clamped to what the inspector's fields allow;
    // keys before 0 s are left out, and timed words start at 0 s or later
    // and end no earlier than they start.
    void fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // False, with the reason for the user in *problem, when the file cannot
    // be read, is not a regular file or is larger than MaximumFileSize; a
    // file that does not parse gives the defaults.
    bool read(const QString &path, QString *problem = nullptr);
    // The document written indented; false when the file cannot be written.
    bool write(const QString &path) const;
};

// A preset's file name: every character that is not an ASCII letter, digit,
// "_" or "-" becomes "_", then ".kvtext".
QString textPresetFileName(const QString &name);

// The preset folders in listing order (see LibraryFolders); the last one is
// the user's, where presets are saved.
QStringList textPresetFolders();

// Where a preset named `name` is saved in the user's preset folder. Names that
// differ only in characters a file name cannot hold share a file name, so the
// file name of `name` is used only when no preset folder holds that file yet,
// or when only the user's folder holds it and its stored "name" is `name`
// itself (saving a name again replaces its own file). Otherwise a numeric
// suffix ("_2", "_3", ...) before the extension makes the first such usable
// file name.
QString textPresetSavePath(const QString &name);
