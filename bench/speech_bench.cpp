// Speech packets against raw libgsm: one minute of real speech at phone
// quality, compressed and expanded block by block, beside gsm_encode and
// gsm_decode of the very same coder input frames. Prints the cost ratio.
#include <benchmark/benchmark.h>
#include <gsm.h>
#include <zrbaud20.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mulaw_tables.h"
#include "wav_file.h"

namespace {

constexpr std::size_t kBlock = 1600;
constexpr std::size_t kFrame = 160;
constexpr std::size_t kMinute = 60 * 8000;

// espeak-ng speech resampled to 8-bit 8 kHz by sox, repeated to one minute.
std::optional<std::vector<std::uint8_t>> makeMinuteOfSpeech() {
  const std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const std::string spoken = folder + "/zorbi-speech-bench-spoken.wav";
  const std::string phone = folder + "/zorbi-speech-bench-phone.wav";
  const std::string text =
      "Good morning. This is a call on the video phone, placed to a friend across the network. "
      "The speech is recorded in blocks of two hundred milliseconds, compressed into packets, "
      "sent over the data connection and played on the other side.";
  const std::string make = "espeak-ng -w '" + spoken + "' \"" + text + "\" && sox '" + spoken +
                           "' -r 8000 -c 1 -b 8 -e unsigned-integer '" + phone + "'";
  const bool made = std::system(make.c_str()) == 0;
  auto samples = made ? zorbi::audio::readWavAs8k(phone) : std::nullopt;
  std::remove(spoken.c_str());
  std::remove(phone.c_str());
  if (!samples || samples->empty()) return std::nullopt;
  std::vector<std::uint8_t> minute(kMinute);
  for (std::size_t i = 0; i < minute.size(); ++i) minute[i] = (*samples)[i % samples->size()];
  return minute;
}

const std::optional<std::vector<std::uint8_t>>& minuteOfSpeech() {
  static const auto speech = makeMinuteOfSpeech();
  return speech;
}

void SpeechPackets(benchmark::State& state) {
  if (!minuteOfSpeech()) return state.SkipWithError("espeak-ng and sox are needed to make the speech");
  std::vector<std::uint8_t> samples = *minuteOfSpeech();
  std::vector<std::uint8_t> packet(331), out(kBlock);
  ZORBStartGSM();
  for (auto _ : state) {
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
      const auto length = ZORBCompressAudioGSM(&samples[at], kBlock, 0, packet.data());
      benchmark::DoNotOptimize(ZORBUnCompressAudioGSM(packet.data(), static_cast<int16_t>(length), out.data()));
      benchmark::DoNotOptimize(out.data());
    }
  }
  ZORBStopGSM();
}

struct GsmDestroy {
  void operator()(gsm_state* state) const { gsm_destroy(state); }
};

void RawGsm(benchmark::State& state) {
  if (!minuteOfSpeech()) return state.SkipWithError("espeak-ng and sox are needed to make the speech");
  std::vector<gsm_signal> linear(kMinute);
  for (std::size_t i = 0; i < kMinute; ++i) linear[i] = zorbi::audio::mulaw::toLinear((*minuteOfSpeech())[i]);
  const std::unique_ptr<gsm_state, GsmDestroy> encoder(gsm_create()), decoder(gsm_create());
  gsm_frame frame;
  std::vector<gsm_signal> decoded(kFrame);
  for (auto _ : state) {
    for (std::size_t at = 0; at < kMinute; at += kFrame) {
      gsm_encode(encoder.get(), &linear[at], frame);
      gsm_decode(decoder.get(), frame, decoded.data());
      benchmark::DoNotOptimize(decoded.data());
    }
  }
}

BENCHMARK(RawGsm)->Unit(benchmark::kMillisecond);
BENCHMARK(SpeechPackets)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's CPU time per iteration so the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0) times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
  }
  std::optional<double> ratio() const {
    const auto packets = times_.find("SpeechPackets"), raw = times_.find("RawGsm");
    if (packets == times_.end() || raw == times_.end() || raw->second <= 0) return std::nullopt;
    return packets->second / raw->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const auto ratio = reporter.ratio())
    std::printf("speech packets / raw gsm_encode+gsm_decode (60 s phone quality): %.3f (target <= 1.05)\n", *ratio);
  benchmark::Shutdown();
  return 0;
}
