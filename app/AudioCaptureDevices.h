#pragma once

// The names of the audio capture devices, as SDL reports them, in SDL's
// order; none when SDL has no audio driver.

#include <QStringList>

QStringList audioCaptureDeviceNames();
