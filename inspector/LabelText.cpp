#include "inspector/LabelText.h"

QString asWritten(const QString &text)
{
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
