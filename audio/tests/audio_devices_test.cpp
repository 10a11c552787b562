// Choosing the sound devices: the names ALSA's hints offer for each
// direction, and the chosen device opened, with ZORBI_ALSA_DEVICE above it.
#include <gtest/gtest.h>
#include <zrbaud20.h>

#include <cstdlib>
#include <ostream>
#include <vector>

#include "backend_alsa_hints.h"

namespace zorbi::audio {

// GoogleTest finds this by argument-dependent lookup, so it must stand in SoundDevice's own
// namespace and not in the unnamed one below. Failed comparisons then print names instead of raw
// bytes.
void PrintTo(const SoundDevice& device, std::ostream* out)
{
    *out << device.name << " (" << device.description << ")";
}

namespace {

TEST(SoundDeviceHints, OneNamePerCardBesidesTheServersNames)
{
    // Each hint is a name, a description and a direction, where nullopt stands for both
    // directions. The PCH card comes under several names to show that one is picked, the Headset
    // has only its hw name, and the Mic only records.
    const std::vector<SoundHint> hints = {
        {"null", "Discard all samples (playback) or generate zero samples (capture)", std::nullopt},
        {"pipewire", "PipeWire Sound Server", std::nullopt},
        {"pulse", "PulseAudio Sound Server", std::nullopt},
        {"default", "Default ALSA Output (currently PipeWire Media Server)", std::nullopt},
        {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC295 Analog\nDirect hardware device without any conversions",
         std::nullopt},
        {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC295 Analog\nHardware device with all software conversions",
         std::nullopt},
        {"sysdefault:CARD=PCH", "HDA Intel PCH, ALC295 Analog\nDefault Audio Device", std::nullopt},
        {"front:CARD=PCH,DEV=0", "HDA Intel PCH, ALC295 Analog\nFront output / input", std::nullopt},
        {"surround51:CARD=PCH,DEV=0", "HDA Intel PCH, ALC295 Analog\n5.1 Surround output", "Output"},
        {"dmix:CARD=PCH,DEV=0", "HDA Intel PCH, ALC295 Analog\nDirect sample mixing device", "Output"},
        {"dsnoop:CARD=PCH,DEV=0", "HDA Intel PCH, ALC295 Analog\nDirect sample snooping device", "Input"},
        {"hw:CARD=Headset,DEV=0", "USB Headset, USB Audio\nDirect hardware device", std::nullopt},
        {"hdmi:CARD=HDMI,DEV=0", "HDA Intel HDMI, HDMI 0\nHDMI Audio Output", "Output"},
        {"plughw:CARD=Mic,DEV=0", "USB Microphone\nHardware device with all software conversions", "Input"},
    };
    struct Case {
        Direction direction;
        std::vector<SoundDevice> expected;
    };
    const SoundDevice pipewire{"pipewire", "PipeWire Sound Server"};
    const SoundDevice pulse{"pulse", "PulseAudio Sound Server"};
    const SoundDevice defaultDevice{"default", "Default ALSA Output (currently PipeWire Media Server)"};
    // Of PCH's names sysdefault wins, although hw and plughw come earlier in the hints. The line
    // break in the description becomes a comma and a space.
    const SoundDevice pch{"sysdefault:CARD=PCH", "HDA Intel PCH, ALC295 Analog, Default Audio Device"};
    // The hints give this card only as hw; the name offered is the plughw form of it, with the hw
    // entry's description kept.
    const SoundDevice headset{"plughw:CARD=Headset,DEV=0", "USB Headset, USB Audio, Direct hardware device"};
    const SoundDevice mic{"plughw:CARD=Mic,DEV=0", "USB Microphone, Hardware device with all software conversions"};
    // Both lists keep the order of the hints. The null device, surround51, dmix, dsnoop and hdmi
    // appear in neither, even where their direction fits, and the Mic is added for capture alone.
    for (const auto& c : {Case{Direction::playback, {pipewire, pulse, defaultDevice, pch, headset}},
                          Case{Direction::capture, {pipewire, pulse, defaultDevice, pch, headset, mic}}}) {
        EXPECT_EQ(pickSoundDevices(hints, c.direction), c.expected) << int(c.direction);
    }
    EXPECT_TRUE(pickSoundDevices({}, Direction::playback).empty());
}

class ChosenSoundDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZORBI_AUDIO", "alsa", 1);
        unsetenv("ZORBI_ALSA_DEVICE");
    }
    void TearDown() override
    {
        // A test may leave these handles at 0 or already closed, and the results are not checked.
        ZORBCloseAudioIn(in_);
        ZORBCloseAudioOut(out_);
        // The chosen devices are set without a handle and are not tied to an open device, so they
        // are cleared here along with the environment for the tests that follow.
        ZORBSetAudioDevice(ZORB_AUDIO_INPUT, nullptr);
        ZORBSetAudioDevice(ZORB_AUDIO_OUTPUT, nullptr);
        unsetenv("ZORBI_AUDIO");
        unsetenv("ZORBI_ALSA_DEVICE");
    }
    intptr_t in_ = 0;
    intptr_t out_ = 0;
};

TEST_F(ChosenSoundDevice, EachDirectionOpensItsOwnChoiceAndTheEnvironmentOverrides)
{
    struct Case {
        const char* input;
        const char* output;
        const char* environment;
        int32_t inResult, outResult;
    };
    // The first two rows give the directions opposite choices, so a mix-up of input and output
    // would swap the results. The last two set the environment against both choices: "null" opens
    // despite two missing devices, and a missing device fails despite two good choices.
    for (const auto& c : {Case{"null", "zorbi_no_such_device", nullptr, ZORB_AUDIO_OK, ZORB_AUDIO_NO_DEVICE},
                          Case{"zorbi_no_such_device", "null", nullptr, ZORB_AUDIO_NO_DEVICE, ZORB_AUDIO_OK},
                          Case{"zorbi_no_such_device", "zorbi_no_such_device", "null", ZORB_AUDIO_OK, ZORB_AUDIO_OK},
                          Case{"null", "null", "zorbi_no_such_device", ZORB_AUDIO_NO_DEVICE, ZORB_AUDIO_NO_DEVICE}}) {
        // Set or cleared for each row before the opens, so that no row runs under the value of
        // another.
        if (c.environment)
            setenv("ZORBI_ALSA_DEVICE", c.environment, 1);
        else
            unsetenv("ZORBI_ALSA_DEVICE");
        // Choosing a missing device still returns 0; the failure shows only when the device is
        // opened.
        EXPECT_EQ(ZORBSetAudioDevice(ZORB_AUDIO_INPUT, c.input), 0);
        EXPECT_EQ(ZORBSetAudioDevice(ZORB_AUDIO_OUTPUT, c.output), 0);
        EXPECT_EQ(ZORBInitAudioIn(0, 0, &in_), c.inResult) << c.input;
        EXPECT_EQ(ZORBInitAudioOut(0, 0, &out_), c.outResult) << c.output;
        // Closed before the next row, so that each row opens its devices anew.
        ZORBCloseAudioIn(in_);
        ZORBCloseAudioOut(out_);
    }
    EXPECT_EQ(ZORBSetAudioDevice(2, "null"), -1);
}

TEST_F(ChosenSoundDevice, ListsEndAndUnknownDirectionsHaveNone)
{
    char name[64] = "junk", description[128] = "junk";
    int16_t count = 0;
    // Counts up until the call stops returning 1, so the test holds on a machine with no devices
    // as well as on one with many. The names are checked because the null device must not be
    // offered.
    while (ZORBGetAudioDevice(ZORB_AUDIO_OUTPUT, count, name, sizeof name, description, sizeof description) == 1) {
        EXPECT_STRNE(name, "null");
        EXPECT_STRNE(name, "");
        ++count;
    }
    // The loop ended at index count; this asks one past it, so the list must stay ended. The cast
    // is needed because the sum is an int.
    EXPECT_EQ(ZORBGetAudioDevice(ZORB_AUDIO_OUTPUT, int16_t(count + 1), name, sizeof name, nullptr, 0), 0);
    EXPECT_EQ(ZORBGetAudioDevice(5, 0, name, sizeof name, nullptr, 0), 0);
    EXPECT_EQ(ZORBGetAudioDevice(ZORB_AUDIO_INPUT, -1, name, sizeof name, nullptr, 0), 0);
    // Index 0 is the first a list could have, so 0 here means that the list is empty under this
    // backend. TearDown removes the setting.
    setenv("ZORBI_AUDIO", "none", 1);
    EXPECT_EQ(ZORBGetAudioDevice(ZORB_AUDIO_INPUT, 0, name, sizeof name, nullptr, 0), 0);
}

}  // namespace
}  // namespace zorbi::audio
