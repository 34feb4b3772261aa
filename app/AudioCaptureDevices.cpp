/*
 * Collects the capture device names between starting SDL audio and releasing it; the nonzero
 * argument to SDL's calls selects capture.
 */
#include "app/AudioCaptureDevices.h"

#include "engine/sound/SdlAudio.h"

#include <SDL2/SDL.h>

QStringList audioCaptureDeviceNames()
{
    QStringList names;
    if (!startSdlAudio())
        return names;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i)
        names.append(QString::fromUtf8(SDL_GetAudioDeviceName(i, 1)));
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}
