#include "microphone_processing.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "sound_format.h"

namespace zorbi::audio {

namespace {

std::atomic<std::int32_t> flagsInForce{0};

// Suppression of noise when it is asked for, in dB.
constexpr int kNoiseSuppressDb = -15;
// Suppression of noise while the far end may echo, when noise is otherwise to
// stay, in dB. What the canceller leaves then is mostly what is not linear in
// the reference (the microphone's rounding of the echo to 8 bits, a
// loudspeaker's distortion): noise-like, and only there with the echo.
// Without it, that residue sits at the 8-bit step, where each run leaves a
// different share of single steps, which the GSM coder spreads into audible
// noise; 10 dB takes it well under the step.
constexpr int kEchoResidueSuppressDb = -10;
// The far end counts as quiet below this level (about two 8-bit steps) for
// longer than the canceller's tail and a margin.
constexpr double kQuietLevel = 512;
constexpr std::size_t kQuietFrames = (MicrophoneProcessor::kTail + 4000) / MicrophoneProcessor::kFrame;
// The lows come and go over 50 ms.
constexpr float kLowsStep = 1.0f / 400;

struct EchoDestroy {
    void operator()(SpeexEchoState* state) const { speex_echo_state_destroy(state); }
};
struct PreprocessDestroy {
    void operator()(SpeexPreprocessState* state) const { speex_preprocess_state_destroy(state); }
};

void preprocessControl(SpeexPreprocessState* state, int request, int value)
{
    speex_preprocess_ctl(state, request, &value);
}

// The high-pass that the canceller puts its input through (a notch at 0 Hz
// of radius 0.9 at 8000 Hz), run alike beside it, so that what the high-pass
// took (the lowest voices, below about 130 Hz) can be given back.
class DcNotch {
public:
    float run(float in)
    {
        constexpr float kRadius = 0.9f;
        constexpr float kDen2 = kRadius * kRadius + 0.7f * (1 - kRadius) * (1 - kRadius);
        // Zeros on the unit circle at 0 Hz, poles inside it at the radius.
        const float state = memory_[0] + in;
        memory_[0] = memory_[1] + 2 * (kRadius * state - in);
        memory_[1] = in - kDen2 * state;
        return kRadius * state;
    }

private:
    std::array<float, 2> memory_{};
};

}  // namespace

std::int32_t processingFlags()
{
    return flagsInForce.load(std::memory_order_relaxed);
}

void setProcessingFlags(std::int32_t flags)
{
    flagsInForce.store(flags & (ZORB_AUDIO_ECHO_CANCEL | ZORB_AUDIO_NOISE_SUPPRESS), std::memory_order_relaxed);
}

// The preprocessor refers to the canceller, so it is declared after it and
// destroyed before it.
struct MicrophoneProcessor::States {
    std::unique_ptr<SpeexEchoState, EchoDestroy> echo;
    std::unique_ptr<SpeexPreprocessState, PreprocessDestroy> preprocess;
    std::array<std::int16_t, kFrame> cancelled{};
    DcNotch notch;
    // The share of the high-passed lows given back: none while the far end
    // may still echo (the canceller cannot take the echo's lows out), all
    // once it has been quiet for longer than the echo lasts.
    float lowsBack = 1;
    std::size_t quietFrames = kQuietFrames;
    // The denoiser's suppression while the far end is quiet, while it may
    // echo, and now.
    int quietSuppressDb = 0;
    int echoSuppressDb = 0;
    int suppressDb = 0;
};

MicrophoneProcessor::MicrophoneProcessor(std::int32_t flags) : flags_(flags), states_(std::make_unique<States>())
{
    const bool cancel = (flags & ZORB_AUDIO_ECHO_CANCEL) != 0;
    const bool suppress = (flags & ZORB_AUDIO_NOISE_SUPPRESS) != 0;
    if (!cancel && !suppress)
        return;
    int rate = kSampleRate;
    states_->preprocess.reset(speex_preprocess_state_init(static_cast<int>(kFrame), rate));
    SpeexPreprocessState* pre = states_->preprocess.get();
    // The residual-echo suppressor acts only inside the denoiser, so the
    // denoiser runs whenever the canceller does, at 0 dB when noise is to stay
    // and the far end is quiet.
    preprocessControl(pre, SPEEX_PREPROCESS_SET_DENOISE, 1);
    states_->quietSuppressDb = states_->suppressDb = suppress ? kNoiseSuppressDb : 0;
    preprocessControl(pre, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, states_->suppressDb);
    preprocessControl(pre, SPEEX_PREPROCESS_SET_AGC, 0);
    preprocessControl(pre, SPEEX_PREPROCESS_SET_DEREVERB, 0);
    if (!cancel)
        return;
    states_->echoSuppressDb = std::min(states_->quietSuppressDb, kEchoResidueSuppressDb);
    states_->echo.reset(speex_echo_state_init(static_cast<int>(kFrame), kTail));
    speex_echo_ctl(states_->echo.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, states_->echo.get());
}

MicrophoneProcessor::~MicrophoneProcessor() = default;

void MicrophoneProcessor::restartCanceller()
{
    if (states_->echo)
        speex_echo_state_reset(states_->echo.get());
}

void MicrophoneProcessor::process(std::span<std::int16_t, kFrame> microphone,
                                  std::span<const std::int16_t, kFrame> farEnd)
{
    if (states_->echo) {
        States& s = *states_;
        speex_echo_cancellation(s.echo.get(), microphone.data(), farEnd.data(), s.cancelled.data());
        double power = 0;
        for (const std::int16_t v : farEnd)
            power += double(v) * v;
        const bool farQuiet = power < kQuietLevel * kQuietLevel * double(kFrame);
        s.quietFrames = farQuiet ? std::min(s.quietFrames + 1, kQuietFrames) : 0;
        const bool farMayEcho = s.quietFrames < kQuietFrames;
        const int suppressDb = farMayEcho ? s.echoSuppressDb : s.quietSuppressDb;
        if (suppressDb != s.suppressDb) {
            s.suppressDb = suppressDb;
            preprocessControl(s.preprocess.get(), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, suppressDb);
        }
        const float wanted = farMayEcho ? 0.0f : 1.0f;
        for (std::size_t i = 0; i < kFrame; ++i) {
            const float lows = microphone[i] - std::clamp(s.notch.run(microphone[i]), -32768.0f, 32767.0f);
            s.lowsBack = wanted > s.lowsBack ? std::min(wanted, s.lowsBack + kLowsStep)
                                             : std::max(wanted, s.lowsBack - kLowsStep);
            const long value = std::lround(s.cancelled[i] + s.lowsBack * lows);
            microphone[i] = static_cast<std::int16_t>(std::clamp(value, -32768L, 32767L));
        }
    }
    if (states_->preprocess)
        speex_preprocess_run(states_->preprocess.get(), microphone.data());
}

}  // namespace zorbi::audio
