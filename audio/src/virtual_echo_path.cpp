/*
 * Mixes a delayed, scaled copy of the speaker's sound into the microphone's. speakerSounded()
 * writes linear samples to a timeline shared by the whole process, and EchoPath::addTo() reads
 * them back from an earlier instant. Each side places its blocks with its own RunPosition, so
 * uneven wake-ups on either side do not shift the echo.
 */
#include "virtual_echo_path.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "linear_sample.h"
#include "sound_backend.h"
#include "sound_format.h"

namespace zorbi::audio {

namespace {

constexpr int kMaxDelayMs = 1000;
constexpr double kMaxGainDb = 20;

SoundTimeline& room()
{
    // Two seconds, twice the longest delay accepted, so that delayed sound is still held when it
    // is read.
    static SoundTimeline timeline(2 * kSampleRate);
    return timeline;
}

RunPosition& speakerRun()
{
    static RunPosition run;
    return run;
}

template <typename Number>
bool parseWhole(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "80ms", an empty part or a leading plus sign is
    // refused.
    return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<EchoPathSetting> parseEchoPath(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    int delayMs = 0;
    double gainDb = 0;
    if (!parseWhole(text.substr(0, colon), delayMs) || !parseWhole(text.substr(colon + 1), gainDb))
        return std::nullopt;
    // from_chars also accepts "inf" and "nan", hence the finiteness test.
    if (delayMs < 0 || delayMs > kMaxDelayMs || !std::isfinite(gainDb) || gainDb > kMaxGainDb)
        return std::nullopt;
    // "80:-6" gives 640 samples and a factor of about 0.5.
    return EchoPathSetting{delayMs * kSampleRate / 1000, std::pow(10.0, gainDb / 20)};
}

void speakerSounded(std::span<const std::uint8_t> played)
{
    std::array<std::int16_t, kLargestStreamCall> linear{};
    const std::size_t count = std::min(played.size(), linear.size());
    std::transform(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(count), linear.begin(), toLinear);
    // Laid down as the speaker starts to sound them: it then takes their
    // time, a whole block, and a microphone hearing the room meanwhile must
    // find them there.
    room().write(speakerRun().place(clockPosition(), count), std::span(linear).first(count));
}

EchoPath EchoPath::fromEnvironment()
{
    const char* value = std::getenv("ZORBI_AUDIO_ECHO");
    // An unset or malformed variable leaves the setting empty, and addTo() then changes nothing.
    return EchoPath(value ? parseEchoPath(value) : std::nullopt);
}

void EchoPath::addTo(std::span<std::uint8_t> recorded)
{
    if (!setting_ || recorded.empty())
        return;
    std::array<std::int16_t, kLargestStreamCall> echo{};
    const std::size_t count = std::min(recorded.size(), echo.size());
    // Recorded samples end now, so the first of them sounded `count` samples ago.
    const SamplePosition stamp = clockPosition() - static_cast<SamplePosition>(count);
    const SamplePosition heardAt = run_.place(stamp, count);
    room().read(heardAt - setting_->delaySamples, std::span(echo).first(count));
    // Summed as int in the linear domain, since at the largest gain, 10, an echo value alone can
    // exceed 16 bits.
    for (std::size_t i = 0; i < count; ++i)
        recorded[i] = toByte(toLinear(recorded[i]) + static_cast<int>(std::lround(echo[i] * setting_->gain)));
}

}  // namespace zorbi::audio
