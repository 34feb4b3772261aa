#pragma once

// UI texts looked up in one process-wide table keyed by their English text.
// A text the table does not hold stays English.

#include <QJsonObject>
#include <QMap>
#include <QString>

QString localeFolder();
QMap<QString, QString> availableLanguages();
QJsonObject &currentTranslations();
void loadLanguage(QJsonObject &table, const QString &code);
QString translate(const QJsonObject &table, const QString &key);
QString translateText(const QString &key);
