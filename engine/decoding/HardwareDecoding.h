#pragma once

// Which hardware device H.264 and HEVC decoding tries, and whether that
// device already failed in this process (then everything decodes in software).

#include <QString>

namespace HardwareDecoding {

// The device type and device name to try: the platform's default type, or
// KELVANE_HWACCEL as "type" or "type:device"; "none" (or empty type) disables.
struct Choice
{
    QString type;
    QString device;
    bool enabled() const { return !type.isEmpty() && type != QLatin1String("none"); }
};
Choice choice();

// The platform's device type ("d3d11va" on Windows, "vaapi" here).
QString platformDeviceType();

bool deviceUnavailable();
void markDeviceUnavailable();
// For tests: forget an earlier failure.
void resetDeviceUnavailable();

} // namespace HardwareDecoding
