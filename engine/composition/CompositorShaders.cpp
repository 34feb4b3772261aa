/*
 * Supplies the GLSL text that the compositor compiles into its programs. The fixed stages are
 * string constants that read the varyings written by vertexStage, so those names must stay the
 * same on both sides. The two stages that can key are joined at run time around one copy of the
 * key functions, which keeps the key's pass and a keyed composite draw in step. Uniform names are
 * a contract with FrameCompositor, which sets them by name: one renamed only here is silently left
 * unset.
 */
#include "engine/composition/CompositorShaders.h"

namespace CompositorShaders {

// Shared by every program. vWorld keeps the projective coordinate so that a
// corner-pinned layer's fragments can be placed exactly (divided per fragment).
// Every texture holds the picture top row first, so vTexCoord is (0, 0) at
// the picture's top-left corner everywhere, as custom shaders are promised.
const char *const vertexStage = R"(
attribute vec2 position;
attribute vec2 texCoord;
uniform mat4 modelMatrix;
uniform mat4 projMatrix;
varying vec2 vTexCoord;
varying vec2 vFragCoord;
varying vec3 vWorld;
void main()
{
    vec4 world = modelMatrix * vec4(position, 0.0, 1.0);
    vFragCoord = world.xy;
    vWorld = world.xyw;
    gl_Position = projMatrix * world;
    vTexCoord = texCoord;
}
)";

// The frame's own range and matrix arrive as yuvMatrix and yuvOffset; V is
// the channel vChannel picks of texV (the green one where the colour samples
// lie in pairs, texU and texV then one texture).
const char *const yuvStage = R"(
uniform sampler2D texY;
uniform sampler2D texU;
uniform sampler2D texV;
uniform vec4 vChannel;
uniform mat3 yuvMatrix;
uniform vec3 yuvOffset;
varying vec2 vTexCoord;
void main()
{
    vec3 yuv = vec3(texture2D(texY, vTexCoord).r, texture2D(texU, vTexCoord).r,
                    dot(texture2D(texV, vTexCoord), vChannel));
    gl_FragColor = vec4(yuvMatrix * (yuv - yuvOffset), 1.0);
}
)";

namespace {

// The key itself, shared by its pass and by a composite draw that keys.
const char *const chromaKeyFunctions = R"(
uniform vec3 ckColor;
uniform float ckSimilarity;
uniform float ckSmoothness;
uniform float ckSpill;
// smoothstep, with equal edges a hard step rather than undefined (NaN).
float ramp(float edge0, float edge1, float x)
{
    return edge1 > edge0 ? smoothstep(edge0, edge1, x) : step(edge0, x);
}
vec2 chroma(vec3 c)
{
    float y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    return vec2(0.713 * (c.r - y), 0.564 * (c.b - y));
}
vec4 keyed(vec4 c)
{
    float blend = distance(chroma(ckColor), chroma(c.rgb));
    float keyAlpha = ramp(ckSimilarity, ckSimilarity + ckSmoothness, blend);
    float spillValue = ramp(ckSimilarity - ckSpill, ckSimilarity + ckSmoothness, blend);
    float grey = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    return vec4(mix(c.rgb, vec3(grey), 1.0 - spillValue), c.a * keyAlpha);
}
)";

} // namespace

// Joins the key functions to a main that applies them to each texel. A colour whose chroma
// distance from the key is at most ckSimilarity becomes transparent, and one beyond ckSimilarity +
// ckSmoothness keeps its alpha. With similarity 0.2, smoothness 0.1 and spill 0.1, a distance of
// 0.25 halves the alpha, and the wider spill ramp (0.1 to 0.3) gives 0.84, so the colour moves 16%
// towards grey.
QByteArray chromaKeyStage()
{
    return QByteArray("uniform sampler2D texRGB;\nvarying vec2 vTexCoord;\n")
        .append(chromaKeyFunctions)
        .append("void main()\n{\n    gl_FragColor = keyed(texture2D(texRGB, vTexCoord));\n}\n");
}

// An evenly weighted 7 x 7 box of samples; the divisor 49 must follow the loop bounds. The samples
// lie blurRadius * 50 / 3 texels apart, so the outermost are blurRadius * 50 texels from the
// centre: 0.06 gives steps of one texel and a reach of three. The sample count is fixed, so a
// larger radius spreads the samples out and costs no more of them.
const char *const blurStage = R"(
uniform sampler2D texRGB;
uniform float blurRadius;
uniform vec2 texRes;
varying vec2 vTexCoord;
void main()
{
    vec2 step = (1.0 / texRes) * blurRadius * 50.0 / 3.0;
    vec4 sum = vec4(0.0);
    for (int x = -3; x <= 3; ++x)
        for (int y = -3; y <= 3; ++y)
            sum += texture2D(texRGB, vTexCoord + vec2(float(x), float(y)) * step);
    gl_FragColor = sum / 49.0;
}
)";

// Every fragment of a cell reads the cell's top-left corner, so the cell gets one colour. With
// pixelSize 8 on a picture 100 wide, x = 21.5 falls in cell 2 and reads at 16 / 100. pixelSize is
// a divisor and must be above 0.
const char *const pixelateStage = R"(
uniform sampler2D texRGB;
uniform float pixelSize;
uniform vec2 texRes;
varying vec2 vTexCoord;
void main()
{
    vec2 coord = floor(vTexCoord * texRes / pixelSize) * pixelSize / texRes;
    gl_FragColor = texture2D(texRGB, coord);
}
)";

// Each style moves the point read, so the picture appears to move the opposite way. Style 0 scales
// about the centre: at amount 1 a point 0.25 away reads at 0.1875, which magnifies the middle,
// while points 0.5 away stay put. Style 1 sways rows sideways, style 2 widens the top and narrows
// the bottom, and style 3 lowers the middle columns by up to a fifth of the height. Reads outside
// the picture give transparency, where a clamped texture would smear its edge.
const char *const warpStage = R"(
uniform sampler2D texRGB;
uniform int warpStyle;
uniform float warpAmount;
varying vec2 vTexCoord;
void main()
{
    float amount = warpAmount / 100.0;
    vec2 uv = vTexCoord;
    if (warpStyle == 0) {
        vec2 d = uv - vec2(0.5);
        float r = length(d);
        uv = vec2(0.5) + d * (1.0 - amount * (0.5 - r));
    } else if (warpStyle == 1) {
        uv.x += sin(uv.y * 20.0) * amount * 0.1;
    } else if (warpStyle == 2) {
        uv.x = 0.5 + (uv.x - 0.5) * (1.0 - amount * cos(uv.y * 3.14159));
    } else if (warpStyle == 3) {
        float d = (uv.x - 0.5) * 2.0;
        uv.y -= (1.0 - d * d) * amount * 0.2;
    }
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
        gl_FragColor = vec4(0.0);
    else
        gl_FragColor = texture2D(texRGB, uv);
}
)";

namespace {

// Each feature is compiled in or out by the definitions put before it.
const char *const compositeBody = R"(
#ifdef YUV_SOURCE
uniform sampler2D texY;
uniform sampler2D texU;
uniform sampler2D texV;
uniform vec4 vChannel;
uniform mat3 yuvMatrix;
uniform vec3 yuvOffset;
#else
uniform sampler2D texRGB;
#endif
#if defined(YUV_SOURCE) || defined(CHROMA_KEY)
uniform vec2 texRes;
// The centre of the picture's pixel nearest to a texture coordinate.
vec2 nearestCentre(vec2 uv)
{
    return (clamp(floor(uv * texRes), vec2(0.0), texRes - 1.0) + 0.5) / texRes;
}
#endif
#ifdef CHROMA_KEY
CHROMA_KEY_FUNCTIONS
#endif
uniform float opacity;
#ifdef ROUNDED
uniform float borderRadius;
uniform vec2 clipRes;
uniform vec4 roundedArea; // the picture's part of the texture: left, top, right, bottom
#endif
#if MASK_COUNT > 0
uniform int maskInverted[MASK_COUNT];
uniform vec2 maskCenter[MASK_COUNT];
uniform vec2 maskSize[MASK_COUNT];
uniform vec2 maskTurn[MASK_COUNT]; // cosine and sine of the mask's rotation
uniform float maskFeather[MASK_COUNT];
#endif
varying vec2 vTexCoord;
varying vec3 vWorld;
#if MASK_COUNT > 0
// A mask's value at a canvas point: 1 inside, falling to 0 over the feather
// outside (0 at once without one). Points in the mask's own turned frame.
vec2 maskPoint(int i, vec2 frag)
{
    vec2 d = frag - maskCenter[i];
    vec2 t = maskTurn[i];
    return vec2(d.x * t.x - d.y * t.y, d.x * t.y + d.y * t.x);
}
float rectangleMask(int i, vec2 frag)
{
    vec2 r = maskPoint(i, frag);
    vec2 s = maskSize[i];
    float f = maskFeather[i];
    float ex = abs(r.x) - s.x / 2.0;
    float ey = abs(r.y) - s.y / 2.0;
    float dist = (ex > 0.0 && ey > 0.0) ? length(vec2(ex, ey)) : (ex > 0.0 ? ex : (ey > 0.0 ? ey : max(ex, ey)));
    return dist <= 0.0 ? 1.0 : (f < 0.001 ? 0.0 : max(0.0, 1.0 - dist / f));
}
float ellipseMask(int i, vec2 frag)
{
    vec2 r = maskPoint(i, frag);
    vec2 s = maskSize[i];
    float f = maskFeather[i];
    float q = length(vec2(r.x / (s.x / 2.0), r.y / (s.y / 2.0)));
    if (f < 0.001)
        return q <= 1.0 ? 1.0 : 0.0;
    // At the centre both lengths are 0: inside, not 0 / 0.
    float l = length(r);
    float e = q > 0.0 ? l - l / q : -1.0;
    return e <= 0.0 ? 1.0 : max(0.0, 1.0 - e / f);
}
// Inverted masks multiply what they leave; the others keep the most of any.
void addMask(int i, float value, inout float inverted, inout float normal, inout bool anyNormal)
{
    if (maskInverted[i] == 1) {
        inverted *= 1.0 - value;
    } else {
        normal = max(normal, value);
        anyNormal = true;
    }
}
#endif
void main()
{
#ifdef YUV_SOURCE
    // What the nearest pixel of the planes converted into a framebuffer
    // would hold: converted at that pixel's centre, kept in 8 bits.
    vec2 centre = nearestCentre(vTexCoord);
    vec3 yuv = vec3(texture2D(texY, centre).r, texture2D(texU, centre).r, dot(texture2D(texV, centre), vChannel));
    vec4 c = vec4(floor(clamp(yuvMatrix * (yuv - yuvOffset), 0.0, 1.0) * 255.0 + 0.5) / 255.0, 1.0);
#elif defined(CHROMA_KEY)
    vec4 c = texture2D(texRGB, nearestCentre(vTexCoord));
#else
    vec4 c = texture2D(texRGB, vTexCoord);
#endif
#ifdef CHROMA_KEY
    // What the nearest pixel of the key's pass would hold, in 8 bits.
    c = floor(clamp(keyed(c), 0.0, 1.0) * 255.0 + 0.5) / 255.0;
#endif
    float alpha = c.a * opacity;
#ifdef ROUNDED
    if (borderRadius > 0.0) {
        vec2 halfSize = (roundedArea.zw - roundedArea.xy) * clipRes / 2.0;
        float rad = min(borderRadius, min(halfSize.x, halfSize.y));
        vec2 p = (vTexCoord - (roundedArea.xy + roundedArea.zw) / 2.0) * clipRes;
        float d = length(max(abs(p) - halfSize + rad, 0.0)) - rad;
        alpha *= clamp(0.5 - d, 0.0, 1.0);
    }
#endif
#if MASK_COUNT > 0
    if (alpha > 0.001) {
        vec2 frag = vWorld.xy / vWorld.z;
        float inverted = 1.0;
        float normal = 0.0;
        bool anyNormal = false;
        EACH_MASK
        alpha *= anyNormal ? normal * inverted : inverted;
    }
#endif
    gl_FragColor = vec4(c.rgb, alpha);
}
)";

} // namespace

// The definitions must come before the body, whose preprocessor tests read them. The caller keeps
// maskCount within 0 to 8, and it must match the number of masks whose uniforms are set.
QByteArray compositeStage(const CompositeFeatures &features)
{
    // Defined even for 0 masks, since the body compares it in #if and sizes its uniform arrays by
    // it.
    QByteArray source("#define MASK_COUNT ");
    source.append(QByteArray::number(features.maskCount)).append('\n');
    // Each mask's own shape only, in the layer's order.
    source.append("#define EACH_MASK");
    // For two masks with ellipses = 2 (binary 10), this writes a rectangleMask call for mask 0 and
    // an ellipseMask call for mask 1.
    for (int i = 0; i < features.maskCount; ++i) {
        const bool ellipse = features.ellipses & (1 << i);
        const QByteArray n = QByteArray::number(i);
        source.append(" addMask(").append(n).append(ellipse ? ", ellipseMask(" : ", rectangleMask(").append(n);
        // These names are locals of the body's main, where the macro expands; renaming them there
        // means renaming them here.
        source.append(", frag), inverted, normal, anyNormal);");
    }
    // Ends the macro: without the line break the next definition would become part of it. With no
    // masks it stays defined but empty.
    source.append('\n');
    if (features.rounded)
        source.append("#define ROUNDED\n");
    if (features.yuv)
        source.append("#define YUV_SOURCE\n");
    // A copy, because replace() below edits in place and the shared text must serve later calls
    // unchanged.
    QByteArray body(compositeBody);
    if (features.chromaKey) {
        source.append("#define CHROMA_KEY\n");
        // Pasted in as text because the functions span many lines, which a one-line definition
        // could not hold. Without a key the placeholder stays, but its #ifdef drops it before
        // compilation.
        body.replace("CHROMA_KEY_FUNCTIONS", chromaKeyFunctions);
    }
    return source.append(body);
}

} // namespace CompositorShaders
