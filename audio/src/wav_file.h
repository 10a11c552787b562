// WAV files for the virtual sound device: reading a microphone recording and
// writing what the speaker plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorbi::audio {

// Decodes a PCM mono WAV image (8 or 16 bits, any rate) into 8-bit samples at
// 8000 per second, band-limited below 4 kHz first when its rate is another;
// empty when the image is not such a file.
std::optional<std::vector<std::uint8_t>> decodeWavAs8k(std::span<const std::uint8_t> image);
// The same for a file; empty when it cannot be read or is not a regular file.
std::optional<std::vector<std::uint8_t>> readWavAs8k(const std::string& path);

// The 44-byte header of an 8-bit mono 8000 Hz file holding `dataBytes` samples.
std::vector<std::uint8_t> wavHeader(std::uint32_t dataBytes);

// Writes 8-bit mono 8000 Hz samples to a WAV file whose header is brought up
// to date after every append, so the file stays readable if the process dies.
class WavWriter {
public:
    // Starts the file afresh, or continues a file this class wrote before when
    // `continueExisting` is set. Empty when the file cannot be opened.
    static std::unique_ptr<WavWriter> open(const std::string& path, bool continueExisting);
    // Takes over `fd`, an open file whose header already says `dataBytes`.
    WavWriter(int fd, std::uint32_t dataBytes) : fd_(fd), dataBytes_(dataBytes) {}
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool append(std::span<const std::uint8_t> samples);

private:
    int fd_;
    std::uint32_t dataBytes_;
};

}  // namespace zorbi::audio
