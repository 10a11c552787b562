// The one sound format of the library and the result codes of its device layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorbi::audio {

// Unsigned 8-bit mono samples at 8000 per second; one byte is one sample.
inline constexpr int kSampleRate = 8000;
inline constexpr std::uint8_t kSilence = 128;
// A recording block: 200 ms of sound.
inline constexpr std::size_t kBlockBytes = 1600;

// Device results, numbered like the multimedia error codes callers expect.
namespace result {
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t error = 1;          // unspecified device failure
inline constexpr std::int32_t allocated = 4;      // device busy
inline constexpr std::int32_t invalidHandle = 5;  // closed or unknown handle
inline constexpr std::int32_t noMemory = 7;
inline constexpr std::int32_t badFormat = 32;
inline constexpr std::int32_t stillPlaying = 33;  // close while blocks are queued
inline constexpr std::int32_t noDevice = -10;
}  // namespace result

}  // namespace zorbi::audio
