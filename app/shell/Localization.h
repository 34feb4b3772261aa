#pragma once

// UI texts looked up in one process-wide table keyed by their English text.
// Tables are JSON files, one per language, in the "locales" folder beside the
// executable; "en.json" and "ka.json" are written there when missing. A text
// the table does not hold stays English. Nothing here reports a failure:
// a missing or broken file just leaves the texts in English, and so does a
// file that is not a regular file or is larger than any language table
// (a few MiB). GUI thread only.

#include <QJsonObject>
#include <QMap>
#include <QString>

// The application folder's "locales" folder.
QString localeFolder();

// Language code -> language name, for every "*.json" file of the locale
// folder (the suffix in lower case, as loadLanguage opens it) that parses to
// an object with a "language_name" member. The code is the file name without
// its last suffix ("pt.BR.json" is "pt.BR"); a name that is no text or empty
// is shown as the code.
QMap<QString, QString> availableLanguages();

// Creates the locale folder when missing and writes "en.json" and "ka.json",
// each only when no file of that name exists.
void writeDefaultLocaleFiles();

// The process-wide table, empty until a language is loaded.
QJsonObject &currentTranslations();

// Writes the default files, then makes `table` the object of "<code>.json",
// or empty when that file cannot be read or is not a JSON object.
void loadLanguage(QJsonObject &table, const QString &code);

// The table's text for `key`, or `key` itself when the table has none, or
// holds no text or an empty one there.
QString translate(const QJsonObject &table, const QString &key);

// `translate` with the process-wide table.
QString translateText(const QString &key);
