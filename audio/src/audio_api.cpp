// The exported functions: plain C entry points over the capture and playback
// sides, the output volume and the speech codec. No exception crosses them.
#include <zrbaud20.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture_side.h"
#include "microphone_processing.h"
#include "output_volume.h"
#include "playback_side.h"
#include "sound_backend.h"
#include "speech_codec.h"

using namespace zorbi::audio;

namespace {

// Turns any exception into the caller's failure value, since none may cross the C boundary. The
// value differs by function: a device result, -1, or 0 for "nothing there".
template <typename Call>
std::int32_t guarded(std::int32_t onFailure, Call call) noexcept
{
    try {
        return call();
    } catch (...) {
        return onFailure;
    }
}

// Opens into a local first, so the caller's handle is written only on success and keeps its old
// value on failure. With a null handle the device is still opened, but its handle is not reported.
std::int32_t openInto(intptr_t* handle, std::int32_t (*open)(std::intptr_t&))
{
    std::intptr_t opened = 0;
    const std::int32_t outcome = open(opened);
    if (outcome == result::ok && handle)
        *handle = opened;
    return outcome;
}

std::optional<Direction> directionOf(int16_t direction)
{
    if (direction == ZORB_AUDIO_INPUT)
        return Direction::capture;
    if (direction == ZORB_AUDIO_OUTPUT)
        return Direction::playback;
    return std::nullopt;
}

// Cuts the text to fit and always ends it with a zero byte: a 10-character name in a buffer of 8
// keeps 7. A null buffer or a size below 1 is left alone, so a caller may ask for just one of the
// two texts.
void copyText(const std::string& text, char* buffer, int16_t size)
{
    if (!buffer || size <= 0)
        return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// The list ZORBGetAudioDevice reads at index 0 and describes by index after.
struct DeviceLists {
    // Held through the whole of ZORBGetAudioDevice, so a refresh on one thread cannot replace a
    // list while another copies from it.
    std::mutex mutex;
    // Indexed by the raw direction value, so ZORB_AUDIO_INPUT and ZORB_AUDIO_OUTPUT have to stay 0
    // and 1.
    std::vector<SoundDevice> lists[2];
};

// A function-local static is built at first use, and C++ makes that construction thread-safe.
DeviceLists& deviceLists()
{
    static DeviceLists lists;
    return lists;
}

}  // namespace

extern "C" {

int32_t ZORBSetAudioDevice(int16_t direction, const char* name)
{
    return guarded(-1, [&] {
        const auto chosen = directionOf(direction);
        if (!chosen)
            return -1;
        chooseDevice(*chosen, name ? name : "");
        return 0;
    });
}

int32_t ZORBGetAudioDevice(int16_t direction, int16_t index, char* name, int16_t nameSize, char* description,
                           int16_t descriptionSize)
{
    return guarded(0, [&] {
        const auto chosen = directionOf(direction);
        if (!chosen || index < 0)
            return 0;
        auto& lists = deviceLists();
        const std::lock_guard lock(lists.mutex);
        auto& list = lists.lists[direction];
        // Later indexes read the stored list, so names and indexes agree during one walk. A walk
        // that skips index 0 sees the previous list, or an empty one if none was read. If reading
        // the devices throws, the old list stays and the call returns 0.
        if (index == 0)
            list = selectBackend()->devices(*chosen);
        // The first index past the end returns 0, which is how a caller counting up from 0 knows
        // to stop.
        if (static_cast<std::size_t>(index) >= list.size())
            return 0;
        copyText(list[static_cast<std::size_t>(index)].name, name, nameSize);
        copyText(list[static_cast<std::size_t>(index)].description, description, descriptionSize);
        return 1;
    });
}

int32_t ZORBInitAudioIn(int32_t, int32_t, intptr_t* handle)
{
    return guarded(result::noMemory,
                   [&] { return openInto(handle, [](std::intptr_t& h) { return captureSide().open(h); }); });
}

int32_t ZORBStartAudioIn(intptr_t handle)
{
    return guarded(result::noMemory, [&] { return captureSide().start(handle); });
}

int32_t ZORBStopAudioIn(intptr_t handle)
{
    return guarded(result::noMemory, [&] { return captureSide().stop(handle); });
}

int32_t ZORBResetAudioIn(intptr_t handle)
{
    return guarded(result::noMemory, [&] { return captureSide().reset(handle); });
}

int32_t ZORBCloseAudioIn(intptr_t handle)
{
    return guarded(result::noMemory, [&] { return captureSide().close(handle); });
}

int32_t ZORBStatusAudioIn(intptr_t)
{
    return guarded(0, [] { return captureSide().waiting(); });
}

int32_t ZORBGetAudioIn(uint8_t* buffer)
{
    if (!buffer)
        return 0;
    // The span has a fixed length, so the buffer must hold kBlockBytes bytes whatever length comes
    // back.
    return guarded(0, [&] { return captureSide().collect(std::span<std::uint8_t, kBlockBytes>(buffer, kBlockBytes)); });
}

int32_t ZORBInitAudioOut(int32_t, int32_t, intptr_t* handle)
{
    return guarded(result::noMemory,
                   [&] { return openInto(handle, [](std::intptr_t& h) { return playbackSide().open(h); }); });
}

int32_t ZORBStatusAudioOut(intptr_t)
{
    return guarded(0, [] { return playbackSide().status(); });
}

int32_t ZORBSetAudioOut(intptr_t, const uint8_t* bytes, int16_t count)
{
    // A null pointer or negative count becomes length 0. Without the clamp, a count of -5 would
    // turn into a huge unsigned length.
    const std::size_t length = bytes ? static_cast<std::size_t>(std::max<int16_t>(count, 0)) : 0;
    return guarded(result::noMemory, [&] { return playbackSide().play(std::span(bytes, length)); });
}

int32_t ZORBStopAudioOut(intptr_t handle)
{
    return guarded(result::noMemory, [&] { return playbackSide().stop(handle); });
}

int32_t ZORBCloseAudioOut(intptr_t handle)
{
    return guarded(result::noMemory, [&] { return playbackSide().close(handle); });
}

int32_t ZORBHasAudio(void)
{
    return guarded(0, [] { return selectBackend()->hasDevice(Direction::playback) ? 1 : 0; });
}

int32_t ZORBGetVolumeOut(void)
{
    return volume::percent();
}

int32_t ZORBSetVolumeOut(int16_t percent)
{
    return volume::setPercent(percent);
}

int32_t ZORBSetAudioProcessing(int32_t flags)
{
    setProcessingFlags(flags);
    return 0;
}

int32_t ZORBGetAudioProcessing(void)
{
    return processingFlags();
}

int32_t ZORBStartGSM(void)
{
    // A start that reports failure and one that throws both come back as -1.
    return guarded(-1, [] { return speechCodec().start() ? 0 : -1; });
}

int32_t ZORBStopGSM(void)
{
    speechCodec().stop();
    return 0;
}

int32_t ZORBCompressAudioGSM(uint8_t* samples, int16_t count, int16_t quality, uint8_t* packet)
{
    if (!packet)
        return 0;
    const std::size_t length = samples ? static_cast<std::size_t>(std::max<int16_t>(count, 0)) : 0;
    const std::span<std::uint8_t> in(samples, length);
    // The packet's room is worked out from the sample count, not passed in, so the caller must
    // have provided it. By the header's macro, 1600 samples at phone quality need 1 + 33 * 10 =
    // 331 bytes.
    const std::span<std::uint8_t> out(packet, packetBytes(length, quality));
    return static_cast<int32_t>(speechCodec().compress(in, quality, out));
}

int32_t ZORBUnCompressAudioGSM(const uint8_t* packet, int16_t length, uint8_t* samples)
{
    if (!packet || !samples)
        return 0;
    const std::span<const std::uint8_t> in(packet, static_cast<std::size_t>(std::max<int16_t>(length, 0)));
    // The output length is derived from the packet itself, so the caller has to size its buffer
    // for the frames it passes: by the header's figures, two frames need 320 samples at phone
    // quality and 640 at radio quality.
    const std::span<std::uint8_t> out(samples, expandedSamples(in));
    return static_cast<int32_t>(speechCodec().expand(in, out));
}

}  // extern "C"
