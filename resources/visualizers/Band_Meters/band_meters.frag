// Three level meters along the bottom edge of the picture: the low, mid
// and high bands of the audio, left to right, in red, green and blue.
uniform float gain;
uniform float meterHeight;
uniform float strength;

void main()
{
    vec4 picture = texture2D(texRGB, vTexCoord);
    float x = clamp(vTexCoord.x, 0.0, 0.9999) * 3.0;
    float band = floor(x);
    float level = band < 1.0 ? iAudio.x : (band < 2.0 ? iAudio.y : iAudio.z);
    level = clamp(level * gain, 0.0, 1.0);
    vec3 colour = band < 1.0 ? vec3(1.0, 0.3, 0.25) : (band < 2.0 ? vec3(0.3, 1.0, 0.4) : vec3(0.3, 0.55, 1.0));

    float rise = 1.0 - vTexCoord.y; // 0 at the bottom edge
    float inside = fract(x);
    float top = level * meterHeight;
    float inMeter = step(0.1, inside) * step(inside, 0.9) * step(rise, top) * step(0.0005, top);
    float cover = inMeter * clamp(strength, 0.0, 1.0);
    gl_FragColor = vec4(mix(picture.rgb, colour, cover), max(picture.a, cover));
}
