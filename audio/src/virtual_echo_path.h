// The virtual device's room: what its speaker plays is laid on a timeline,
// and with ZORBI_AUDIO_ECHO=DELAY_MS:GAIN_DB (for example "80:-6") its
// microphone hears that sound again DELAY_MS later, scaled by GAIN_DB, on top
// of its file. This lets the echo canceller be tried without a sound card.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sound_timeline.h"

namespace zorbi::audio {

struct EchoPathSetting {
    int delaySamples = 0;
    double gain = 0;  // linear
};

// DELAY_MS (0 to 1000) and GAIN_DB (at most +20) apart by a colon; empty
// for anything else.
std::optional<EchoPathSetting> parseEchoPath(std::string_view text);

// The speaker's side: what it is about to play, laid on the timeline from now.
void speakerSounded(std::span<const std::uint8_t> played);

// The microphone's side, read from ZORBI_AUDIO_ECHO when it opens.
class EchoPath {
public:
    static EchoPath fromEnvironment();
    explicit EchoPath(std::optional<EchoPathSetting> setting) : setting_(setting) {}

    // Adds the echo to what was just recorded.
    void addTo(std::span<std::uint8_t> recorded);

private:
    std::optional<EchoPathSetting> setting_;
    RunPosition run_;
};

}  // namespace zorbi::audio
