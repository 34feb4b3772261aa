#pragma once

// The platform settings store of the program, whatever names the running
// application carries.

#include <QSettings>

class KelvaneSettings : public QSettings
{
public:
    KelvaneSettings()
        : QSettings(QStringLiteral("Kelvane"), QStringLiteral("Kelvane"))
    {
    }
};
