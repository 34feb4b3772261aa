// The picture pulses with the music: it swells towards its centre and a
// coloured glow rises from its edges as the level goes up. "bass" weighs
// the low band against the mean of all three bands.
uniform float gain;
uniform float bass;
uniform float zoom;
uniform float glow;
uniform float colorR;
uniform float colorG;
uniform float colorB;

void main()
{
    float mean = (iAudio.x + iAudio.y + iAudio.z) / 3.0;
    float level = clamp(mix(mean, iAudio.x, clamp(bass, 0.0, 1.0)) * gain, 0.0, 1.0);

    vec2 centred = vTexCoord - vec2(0.5);
    vec4 picture = texture2D(texRGB, centred / (1.0 + zoom * level) + vec2(0.5));

    float edge = smoothstep(0.25, 0.75, length(centred) * 1.4142);
    vec3 light = vec3(colorR, colorG, colorB) * (glow * level * edge);
    float added = clamp(glow * level * edge, 0.0, 1.0);
    gl_FragColor = vec4(min(picture.rgb + light, vec3(1.0)), max(picture.a, added));
}
