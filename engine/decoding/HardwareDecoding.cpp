/*
 * Reads the device choice from the environment on each call, and keeps one failure flag for the
 * whole process, atomic so that decoder threads can share it without a lock.
 */
#include "engine/decoding/HardwareDecoding.h"

#include <QByteArray>

#include <atomic>

namespace HardwareDecoding {

namespace {
std::atomic<bool> unavailable{false};
}

Choice choice()
{
    // Set but empty differs from unset: it gives an empty type, which disables hardware decoding.
    if (!qEnvironmentVariableIsSet("KELVANE_HWACCEL"))
        return {platformDeviceType(), QString()};
    const QString value = qEnvironmentVariable("KELVANE_HWACCEL").trimmed();
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {value, QString()};
    // Splits at the first colon only, so a device name may hold colons itself.
    return {value.left(colon), value.mid(colon + 1)};
}

bool deviceUnavailable()
{
    return unavailable.load();
}

void markDeviceUnavailable()
{
    unavailable.store(true);
}

void resetDeviceUnavailable()
{
    unavailable.store(false);
}

} // namespace HardwareDecoding
