/*
 * Looks up UI texts in a JSON table read from the locales folder beside the program.
 * availableLanguages maps each file's base name to the language name it holds, and that base name
 * is the code loadLanguage expects. translateText reads the shared table of currentTranslations,
 * so a language takes effect once it is loaded into that table.
 */
#include "app/Localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

QString localeFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/locales");
}

QMap<QString, QString> availableLanguages()
{
    QMap<QString, QString> languages;
    const QFileInfoList files = QDir(localeFolder()).entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo &info : files) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A file that is not valid JSON gives an empty object and is passed over for want of a
        // name.
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        if (object.contains(QStringLiteral("language_name")))
            languages.insert(info.baseName(), object.value(QStringLiteral("language_name")).toString());
    }
    return languages;
}

QJsonObject &currentTranslations()
{
    static QJsonObject table;
    return table;
}

void loadLanguage(QJsonObject &table, const QString &code)
{
    // Emptied first, so a code without a readable file falls back to the English keys.
    table = QJsonObject();
    QFile file(localeFolder() + QLatin1Char('/') + code + QStringLiteral(".json"));
    if (file.open(QIODevice::ReadOnly))
        table = QJsonDocument::fromJson(file.readAll()).object();
}

QString translate(const QJsonObject &table, const QString &key)
{
    const auto it = table.constFind(key);
    return it == table.constEnd() ? key : it.value().toString();
}

QString translateText(const QString &key)
{
    return translate(currentTranslations(), key);
}
