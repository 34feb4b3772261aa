#pragma once

// The names of the audio capture devices, as SDL reports them, in SDL's
// order. Needs SDL's audio subsystem (the audio engine starts it).

#include <QStringList>

QStringList audioCaptureDeviceNames();
