/*
 * Turns ALSA's PCM hints into the short list of devices offered for one direction. alsaDeviceHints
 * copies the texts out of ALSA's list, frees the list and passes the copies to pickSoundDevices,
 * which calls nothing in ALSA. There, names without a colon pass straight through, while names
 * tied to a card compete until one is left per card. A card keeps the place of its first usable
 * name, even when a better one replaces it.
 */
#include "backend_alsa_hints.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>

namespace zorbi::audio {

namespace {

bool servesDirection(const SoundHint& hint, Direction direction)
{
    if (!hint.direction)
        return true;
    return *hint.direction == (direction == Direction::capture ? "Input" : "Output");
}

// "CARD=X" of a name "kind:CARD=X,DEV=N", or empty.
std::string cardOf(const std::string& name)
{
    const auto at = name.find("CARD=");
    if (at == std::string::npos)
        return {};
    const auto end = name.find(',', at);
    // In "hw:CARD=PCH,DEV=0" the match is at 3 and the comma at 11, so 3 characters from 8 on give
    // "PCH".
    return name.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

// How well a card's name suits: lower is better; none for names that only
// take some formats or channels (front, surround, dmix, iec958 ...).
std::optional<int> suitability(const std::string& name)
{
    if (name.starts_with("sysdefault:"))
        return 0;
    if (name.starts_with("plughw:"))
        return 1;
    if (name.starts_with("hw:"))
        return 2;
    return std::nullopt;
}

std::string oneLine(const std::string& text)
{
    std::string line;
    for (const char c : text)
        line += c == '\n' ? std::string(", ") : std::string(1, c);
    return line;
}

std::string hintValue(const void* hint, const char* id)
{
    char* value = snd_device_name_get_hint(hint, id);
    if (!value)
        return {};
    std::string text(value);
    // ALSA leaves the string to the caller, who must free it with free, not delete.
    std::free(value);
    return text;
}

}  // namespace

std::vector<SoundDevice> pickSoundDevices(std::span<const SoundHint> hints, Direction direction)
{
    struct Pick {
        std::size_t order;
        int suitability;
        SoundDevice device;
    };
    std::vector<Pick> picks;
    for (std::size_t i = 0; i < hints.size(); ++i) {
        const SoundHint& hint = hints[i];
        if (hint.name.empty() || hint.name == "null" || !servesDirection(hint, direction))
            continue;
        const std::string card = cardOf(hint.name);
        if (hint.name.find(':') == std::string::npos) {
            picks.push_back({i, 0, {hint.name, oneLine(hint.description)}});
            continue;
        }
        const auto fit = suitability(hint.name);
        if (card.empty() || !fit)
            continue;
        // The fit stays that of the listed name: "hw:CARD=PCH,DEV=0" becomes
        // "plughw:CARD=PCH,DEV=0" but still ranks 2, so a listed plughw or sysdefault can replace
        // it.
        SoundDevice device{hint.name.starts_with("hw:") ? "plug" + hint.name : hint.name, oneLine(hint.description)};
        const auto same =
            std::find_if(picks.begin(), picks.end(), [&](const Pick& p) { return cardOf(p.device.name) == card; });
        // Only a strictly better fit replaces a pick, so of two plughw names for one card the
        // first listed stays.
        if (same == picks.end())
            picks.push_back({i, *fit, std::move(device)});
        else if (*fit < same->suitability)
            *same = {same->order, *fit, std::move(device)};
    }
    std::vector<SoundDevice> devices;
    for (auto& pick : picks)
        devices.push_back(std::move(pick.device));
    return devices;
}

std::vector<SoundDevice> alsaDeviceHints(Direction direction)
{
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return {};
    std::vector<SoundHint> read;
    for (void** hint = hints; *hint; ++hint) {
        SoundHint h{hintValue(*hint, "NAME"), hintValue(*hint, "DESC"), std::nullopt};
        // An absent IOID leaves the direction unset, which servesDirection accepts for both.
        if (std::string io = hintValue(*hint, "IOID"); !io.empty())
            h.direction = std::move(io);
        read.push_back(std::move(h));
    }
    snd_device_name_free_hint(hints);
    return pickSoundDevices(read, direction);
}

}  // namespace zorbi::audio
