#pragma once

// What the preview compositor draws for one clip at one tick: its picture,
// placement, masks and effects, every keyed value already evaluated. Plain
// values with no pointers into the project model and no behaviour of their own.

#include "engine/pictures/VideoFrame.h"

#include <QImage>
#include <QMap>
#include <QString>

#include <array>
#include <memory>
#include <vector>

// One mask of a layer, in canvas pixels of the output picture, already moved,
// scaled and rotated with its clip.
struct LayerMask
{
    int type = 0; // 0 rectangle, 1 ellipse
    bool inverted = false;
    float centerX = 0.0f;
    float centerY = 0.0f;
    float sizeX = 0.0f;      // full width, at least 0.1
    float sizeY = 0.0f;      // full height, at least 0.1
    float rotation = 0.0f;   // radians, opposite in sign to the clip's rotation in degrees
    float feather = 0.0f;    // soft edge width, at least 0.001

    bool operator==(const LayerMask &) const = default;
};

// One picture effect of a layer. Each type reads only its own fields; the
// others keep the defaults below.
struct LayerEffect
{
    enum Type {
        ChromaKey = 0,
        Blur = 1,
        Pixelate = 2,
        CustomShader = 3,
        NativePlugin = 4,
        Warp = 6,
        // any other value is carried along and draws nothing
    };

    int type = ChromaKey;
    QString shaderPath;                                   // fragment file or package "manifest.json"
    QString pluginPath;                                   // native video plug-in library
    QMap<QString, float> params;                          // shader uniforms / plug-in parameters by name
    QMap<QString, std::shared_ptr<const QImage>> images;  // shader image parameters, RGBA 8888
    float keyR = 0.0f;
    float keyG = 1.0f;
    float keyB = 0.0f;
    float similarity = 0.4f;
    float smoothness = 0.08f;
    float spill = 0.1f;
    float blurRadius = 0.0f;
    float pixelSize = 10.0f;
    float time = 0.0f;       // timeline seconds (the playhead)
    int warpStyle = 0;       // 0 bulge/pinch, 1 wave, 2 squeeze, 3 arc
    float warpAmount = 0.0f; // percent
    float audioLow = 0.0f;
    float audioMid = 0.0f;
    float audioHigh = 0.0f;
    std::vector<float> spectrum; // 64 values for custom shaders, empty otherwise

    // Images and pictures compare by the object they share, not by pixels.
    bool operator==(const LayerEffect &) const = default;
};

// One clip's picture with its placement on the canvas.
//
// A crossfade is one mix: the layers of its clips share a `mixGroup` and
// follow each other in the list. Each is drawn alone, with its own opacity,
// placement, masks and effects, into a premultiplied picture; the pictures
// are summed by their `mixWeight` (1 - r for the outgoing clip, r for the
// incoming one; the weights of one mix sum to 1, see LayerMix) and the sum
// is laid over the layers below.
struct RenderLayer
{
    VideoFramePtr frame;
    float opacity = 1.0f;     // the clip's own, every ramp but a crossfade's included
    int mixGroup = 0;         // 0: drawn on its own; else the id shared by the layers of one mix
    float mixWeight = 1.0f;   // the layer's share of its mix
    float posX = 0.0f;        // layer centre offset from the canvas centre, canvas pixels
    float posY = 0.0f;
    float scaleX = 1.0f;      // of the fitted frame size, autoScale included; negative mirrors
    float scaleY = 1.0f;
    float rotation = 0.0f;    // degrees, clockwise on screen
    float trackerX = 0.0f;    // tracked point in fitted-frame pixels, before the layer scale
    float trackerY = 0.0f;
    float trackerScale = 1.0f;
    float trackerRotation = 0.0f; // degrees
    int trackerMode = 0;      // 0 rotate about the tracked point, 1 centre the object
    float borderRadius = 0.0f; // displayed pixels
    bool cornerPinEnabled = false;
    std::array<float, 8> cornerPin{}; // fitted-frame pixels: TL x,y, TR x,y, BL x,y, BR x,y
    std::vector<LayerMask> masks;     // the compositor uses the first 8
    std::vector<LayerEffect> effects;

    bool operator==(const RenderLayer &) const = default;
};
