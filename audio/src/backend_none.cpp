// A system without sound devices.
#include "sound_backend.h"
#include "sound_format.h"

namespace zorbi::audio {

namespace {

// Every open fails with noDevice and a null stream, in line with hasDevice, so no caller ever
// holds a stream from this backend.
class NoBackend final : public SoundBackend {
public:
    bool hasDevice(Direction) override { return false; }
    std::unique_ptr<SoundStream> open(Direction, std::int32_t& outcome) override
    {
        outcome = result::noDevice;
        return nullptr;
    }
};

}  // namespace

std::unique_ptr<SoundBackend> makeNoBackend()
{
    return std::make_unique<NoBackend>();
}

}  // namespace zorbi::audio
