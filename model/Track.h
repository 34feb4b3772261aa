#pragma once

// One timeline row; video rows use opacity, audio rows volume.

struct Track
{
    bool muted = false;
    bool hidden = false;
    double volume = 1.0;
    double opacity = 1.0;

    bool operator==(const Track &) const = default;
};
