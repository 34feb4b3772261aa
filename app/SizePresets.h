/*
 * A compile-time table of labelled picture sizes, whose positions serve as combo indices.
 */
#pragma once

// The picture sizes both format dialogs offer, in their order.

#include <array>

struct SizePreset
{
    const char *text;
    int width;
    int height;
};

// ProjectSettingsDialog writes out 1920x1080 as its starting size, so the first entry must keep
// that size.
inline constexpr std::array<SizePreset, 5> sizePresets{{{"1080p HD (1920x1080)", 1920, 1080},
                                                        {"Vertical / TikTok (1080x1920)", 1080, 1920},
                                                        {"4K UHD (3840x2160)", 3840, 2160},
                                                        {"720p HD (1280x720)", 1280, 720},
                                                        {"Square / Instagram (1080x1080)", 1080, 1080}}};
