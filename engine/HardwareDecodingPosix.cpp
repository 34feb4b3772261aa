/*
 * Gives VA-API as the platform's device type for hardware decoding.
 */
#include "engine/HardwareDecoding.h"

QString HardwareDecoding::platformDeviceType()
{
    return QStringLiteral("vaapi");
}
