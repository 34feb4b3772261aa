#pragma once

// The project's canvas size in pixels and its frame rate.

struct ProjectSettings
{
    int width = 1920;
    int height = 1080;
    double fps = 30.0;

    bool operator==(const ProjectSettings &) const = default;
};
