// The one sound format of the library and the result codes of its device layer.
#pragma once

#include <zrbaud20.h>

#include <cstddef>
#include <cstdint>

namespace zorbi::audio {

// Unsigned 8-bit mono samples at 8000 per second; one byte is one sample.
inline constexpr int kSampleRate = ZORB_AUDIO_SAMPLE_RATE;
inline constexpr std::uint8_t kSilence = ZORB_AUDIO_SILENCE;
// A recording block: 200 ms of sound.
inline constexpr std::size_t kBlockBytes = ZORB_AUDIO_BLOCK_BYTES;

// Device results, numbered like the multimedia error codes callers expect.
namespace result {
inline constexpr std::int32_t ok = ZORB_AUDIO_OK;
inline constexpr std::int32_t error = ZORB_AUDIO_ERROR;
inline constexpr std::int32_t allocated = ZORB_AUDIO_ALLOCATED;
inline constexpr std::int32_t invalidHandle = ZORB_AUDIO_INVALID_HANDLE;
inline constexpr std::int32_t noMemory = ZORB_AUDIO_NO_MEMORY;
inline constexpr std::int32_t badFormat = ZORB_AUDIO_BAD_FORMAT;
inline constexpr std::int32_t stillPlaying = ZORB_AUDIO_STILL_PLAYING;
inline constexpr std::int32_t noDevice = ZORB_AUDIO_NO_DEVICE;
inline constexpr std::int32_t denied = ZORB_AUDIO_DENIED;
}  // namespace result

}  // namespace zorbi::audio
