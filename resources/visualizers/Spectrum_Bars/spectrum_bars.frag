// The audio spectrum as bars rising from the bottom edge of the picture,
// green at the foot turning red towards the top. Each bar shows the mean
// of its share of the 64 spectrum values.
uniform float gain;
uniform float bars;
uniform float barHeight;
uniform float strength;

void main()
{
    vec4 picture = texture2D(texRGB, vTexCoord);
    float count = clamp(floor(bars + 0.5), 1.0, 64.0);
    float x = clamp(vTexCoord.x, 0.0, 0.9999);
    float bar = floor(x * count);
    float first = floor(bar * 64.0 / count);
    float last = max(first + 1.0, floor((bar + 1.0) * 64.0 / count));

    float sum = 0.0;
    float used = 0.0;
    for (int i = 0; i < 64; ++i) {
        float index = float(i);
        if (index >= first && index < last) {
            sum += iAudioSpectrum[i];
            used += 1.0;
        }
    }
    float level = clamp(sum / max(used, 1.0) * gain, 0.0, 1.0);

    float rise = 1.0 - vTexCoord.y; // 0 at the bottom edge
    float top = level * barHeight;
    float inBar = step(fract(x * count), 0.8) * step(rise, top) * step(0.0005, top);
    vec3 colour = mix(vec3(0.15, 0.9, 0.35), vec3(1.0, 0.2, 0.15), clamp(rise / max(barHeight, 0.001), 0.0, 1.0));
    float cover = inBar * clamp(strength, 0.0, 1.0);
    gl_FragColor = vec4(mix(picture.rgb, colour, cover), max(picture.a, cover));
}
