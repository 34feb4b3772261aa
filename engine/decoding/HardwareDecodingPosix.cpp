/*
 * Supplies the device type `choice` falls back to when KELVANE_HWACCEL is unset.
 */
#include "engine/decoding/HardwareDecoding.h"

QString HardwareDecoding::platformDeviceType()
{
    return QStringLiteral("vaapi");
}
