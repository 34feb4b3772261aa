#include "engine/sound/SdlAudio.h"

#include <SDL2/SDL.h>

bool startSdlAudio()
{
    SDL_SetMainReady();
    // Read when SDL starts its events, which the audio subsystem brings up.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}
