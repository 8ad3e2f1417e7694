#pragma once

#include <QSettings>

// The program's settings (~/.config/morvak/morvak.conf).
inline QSettings Settings()
{
    return QSettings(QStringLiteral("morvak"), QStringLiteral("morvak"));
}
