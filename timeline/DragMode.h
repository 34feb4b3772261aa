#pragma once

// What a press on the timeline started; held until the release ends it.

enum class DragMode {
    None = 0,
    Scrub = 1,
    RubberBand = 2,
    TrimEnd = 3,
    TrimStart = 4,
    RippleTrimStart = 5,
    Roll = 6,
    RateStretch = 7,
    Move = 8,
    TrackLevel = 9,
    FadeIn = 10,
    FadeOut = 11,
    TransitionResize = 12,
    ClipLevel = 13,
};
