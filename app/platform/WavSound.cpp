/*
 * Walks the chunks of a RIFF file in order, keeping one offset, until the sample data is found.
 * The format chunk must come before it, because the frame size decides where the samples may be
 * cut. Other chunks are skipped by their declared size, and whatever follows the samples goes
 * unread.
 */
#include "platform/WavSound.h"

#include <cstdint>

namespace zorbi {

namespace {

uint32_t le32(const QByteArray& bytes, qsizetype at)
{
    // Unsigned, so that a byte such as 0x80 does not spread its sign over the higher bits. Callers
    // check that the four bytes exist.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

std::optional<WavSound> parseWav(const QByteArray& file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return std::nullopt;
    WavSound sound;
    bool haveFormat = false;
    qsizetype at = 12;
    // Chunks: four-letter id, 32-bit size, body padded to an even length.
    while (file.size() - at >= 8) {
        const QByteArray id = file.mid(at, 4);
        const qsizetype size = qsizetype(le32(file, at + 4));
        const qsizetype body = at + 8;
        const qsizetype available = file.size() - body;
        if (id == "fmt ") {
            if (size < 16 || available < 16)
                return std::nullopt;
            const int format = le16(file, body);
            sound.channels = le16(file, body + 2);
            sound.sampleRate = int(le32(file, body + 4) & 0x7fffffff);
            sound.bitsPerSample = le16(file, body + 14);
            if (format != 1 || (sound.channels != 1 && sound.channels != 2)
                || (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) || sound.sampleRate < 1000
                || sound.sampleRate > 192000)
                return std::nullopt;
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return std::nullopt;
            // A data chunk longer than the file (a recording cut short) plays
            // what is there.
            qsizetype length = std::min({size, available, kMaxWavSampleBytes});
            // The format check leaves 1, 2 or 4 bytes per frame, so the divisor is not zero; 1003
            // bytes of 16-bit stereo become 1000.
            length -= length % sound.bytesPerFrame();
            if (length <= 0)
                return std::nullopt;
            sound.samples = file.mid(body, length);
            return sound;
        }
        if (size > available)
            return std::nullopt;
        // A body of 5 bytes has one pad byte, so the next chunk starts 6 bytes on; without it the
        // next id would be misread.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace zorbi
