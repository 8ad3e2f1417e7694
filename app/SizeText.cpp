#include "app/SizeText.h"

#include <QLocale>

#include "platform/forms/Forms.h"

QString SizeText(std::int64_t Bytes)
{
    const QLocale Locale;
    if (Bytes < Megabyte)
        return QStringLiteral("%1 KB").arg(Locale.toString(static_cast<double>(Bytes) / 1e3, 'f', 1));
    return QStringLiteral("%1 MB").arg(Locale.toString(static_cast<double>(Bytes) / Megabyte, 'f', 1));
}

QString MegabytesNumber(std::int64_t Bytes)
{
    return QLocale().toString(static_cast<double>(Bytes) / Megabyte, 'g', 4);
}

QString DelayText(std::int32_t Delay)
{
    return FloatToStr(Delay / 100.0);
}
