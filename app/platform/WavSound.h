// A WAV file read for playing: uncompressed PCM, 8 or 16 bits, one or two
// channels. Anything else, or a damaged file, reads as no sound.
#pragma once

#include <QByteArray>

#include <optional>

namespace zorbi {

struct WavSound {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
    QByteArray samples;     // whole frames only

    int bytesPerFrame() const { return channels * bitsPerSample / 8; }
};

// Longer sounds are cut, so a huge file cannot take the memory.
inline constexpr qsizetype kMaxWavSampleBytes = 16 * 1024 * 1024;

std::optional<WavSound> parseWav(const QByteArray& file);

}  // namespace zorbi
