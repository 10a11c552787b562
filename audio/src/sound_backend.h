// What a sound system offers the wave devices: whether a device exists, and an
// open stream of 8-bit mono samples at 8000 per second in either direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sound_format.h"

namespace zorbi::audio {

enum class Direction { capture, playback };

// One open stream. Only the device thread that owns it calls it. A sound
// card's calls handle at most about 20 ms of sound, so the thread stays
// responsive; the virtual device's take up to a block.
class SoundStream {
public:
    virtual ~SoundStream() = default;
    // Records into `out`, waiting until the samples exist; returns how many were
    // recorded (0 when none arrived in time).
    virtual std::size_t record(std::span<std::uint8_t> out) = 0;
    // Plays from `in` at the pace of the device; returns how many samples it took.
    virtual std::size_t play(std::span<const std::uint8_t> in) = 0;
    // Recording paused or playback reset: forget what is buffered and let the
    // next call start a fresh run.
    virtual void halt() = 0;
    // Samples between this end of the stream and the air: for playback, those
    // handed in that have not sounded yet; for recording, those heard that
    // have not been returned yet.
    virtual std::size_t latency() { return 0; }
};

// Samples a stream handles per call: 20 ms.
inline constexpr std::size_t kStreamChunk = 160;
// The most any stream handles in one call: the virtual device takes a whole
// block, so it need not wake for every chunk.
inline constexpr std::size_t kLargestStreamCall = kBlockBytes;

// A device a user can choose: the name that opens it and what it is.
struct SoundDevice {
    std::string name;
    std::string description;
    bool operator==(const SoundDevice&) const = default;
};

class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    virtual bool hasDevice(Direction direction) = 0;
    // The devices of that direction a user can choose from; none to choose
    // by default.
    virtual std::vector<SoundDevice> devices(Direction) { return {}; }
    // Opens a stream, or leaves it empty and sets `outcome` (noDevice, badFormat
    // or another device result).
    virtual std::unique_ptr<SoundStream> open(Direction direction, std::int32_t& outcome) = 0;
};

// The backend named by ZORBI_AUDIO ("alsa", the default; "virtual"; "none"),
// read again at every call so that a process can switch between opens.
std::unique_ptr<SoundBackend> selectBackend();

// The device a caller chose for the next open of that direction; empty is
// the system's default. Any thread.
void chooseDevice(Direction direction, std::string name);
std::string chosenDevice(Direction direction);

std::unique_ptr<SoundBackend> makeAlsaBackend();
std::unique_ptr<SoundBackend> makeVirtualBackend();
std::unique_ptr<SoundBackend> makeNoBackend();

}  // namespace zorbi::audio
