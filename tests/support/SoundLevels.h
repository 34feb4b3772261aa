#pragma once

// Where a sound is loud and what pitch it has there, from 48 kHz stereo float
// samples (interleaved, as the audio reader and the ffmpeg program's f32le
// give them): for tests that find a beep or a sound's end.

#include <QString>
#include <QtGlobal>

#include <cmath>
#include <vector>

namespace SoundLevels {

struct Loud
{
    qint64 first = -1; // the first frame whose left channel passes the level; -1: none does
    qint64 last = -1;  // the last one
    double hertz = 0.0; // the rate its left channel crosses zero at, over 0.2 s from 10 ms after `first`
};

inline Loud loudness(const std::vector<float> &samples, float level)
{
    Loud loud;
    const qint64 frames = qint64(samples.size() / 2);
    for (qint64 k = 0; k < frames; ++k) {
        if (std::abs(samples[size_t(k) * 2]) > level) {
            if (loud.first < 0)
                loud.first = k;
            loud.last = k;
        }
    }
    if (loud.first < 0 || loud.first + 480 + 9600 >= frames)
        return loud;
    int crossings = 0;
    for (qint64 k = loud.first + 480; k < loud.first + 480 + 9600; ++k)
        crossings += (samples[size_t(k) * 2] < 0.0f) != (samples[size_t(k + 1) * 2] < 0.0f);
    loud.hertz = crossings / 2.0 / 0.2;
    return loud;
}

// What differs between a 1 kHz beep and the sound around it as `heard` and
// `heardSound` find them and as `beep` and `sound` do: where the beep starts
// (by more than `frames`), its pitch (by 5 Hz or more), where the sound ends
// (by more than `frames`). Empty when nothing does.
inline QString beepApart(const Loud &heard, const Loud &heardSound, const Loud &beep, const Loud &sound, qint64 frames)
{
    QString apart;
    if (std::abs(heard.first - beep.first) > frames || std::abs(heard.hertz - 1000.0) >= 5.0)
        apart = QStringLiteral("the beep sounds at %1 s and %2 Hz, the program's at %3 s and 1000 Hz")
                    .arg(heard.first / 48000.0, 0, 'f', 4)
                    .arg(heard.hertz)
                    .arg(beep.first / 48000.0, 0, 'f', 4);
    if (std::abs(heardSound.last - sound.last) > frames)
        apart += QStringLiteral("%1the sound ends at %2 s, the program's at %3 s")
                     .arg(apart.isEmpty() ? QString() : QStringLiteral("; "))
                     .arg(heardSound.last / 48000.0, 0, 'f', 4)
                     .arg(sound.last / 48000.0, 0, 'f', 4);
    return apart;
}

} // namespace SoundLevels
