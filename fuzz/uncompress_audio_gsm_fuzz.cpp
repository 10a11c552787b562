// Speech packets come from the network: expanding any bytes of any length must
// stay inside the packet and inside the room its frame count promises.
#include <zrbaud20.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = ZORBStartGSM() == 0;
    if (!started || size > 32767)
        return 0;
    const std::vector<std::uint8_t> packet(data, data + size);  // exactly the packet, so reads past it show
    const std::size_t frames = size <= 1 ? 0 : (size - 1 + ZORB_GSM_FRAME_BYTES - 1) / ZORB_GSM_FRAME_BYTES;
    const std::size_t perFrame = (size > 0 && packet[0] == ZORB_QUALITY_RADIO ? 2 : 1) * ZORB_GSM_FRAME_SAMPLES;
    const std::size_t room = perFrame * frames;
    std::vector<std::uint8_t> samples(room);
    const auto count = ZORBUnCompressAudioGSM(packet.data(), static_cast<std::int16_t>(size), samples.data());
    if (count < 0 || static_cast<std::size_t>(count) > room)
        std::abort();
    return 0;
}
