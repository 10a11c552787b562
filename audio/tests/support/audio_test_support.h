// Helpers shared by the audio tests: scratch files, WAV images, real speech
// and waiting for the device threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorbi::audio::testing {

// A fresh folder for this test process, removed when it ends.
const std::filesystem::path& scratchDir();

bool haveProgram(const std::string& name);
// Runs a shell command line; true when it exits with 0.
bool run(const std::string& commandLine);

// Writes 8-bit mono 8000 Hz samples as a WAV file.
void writeWav8k(const std::filesystem::path& path, std::span<const std::uint8_t> samples);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

// `text` spoken by espeak-ng, as 8-bit samples at 8000 per second (resampled
// by sox); empty when either program is missing.
std::optional<std::vector<std::uint8_t>> speech(const std::string& text);
inline constexpr const char* kSpeechMissing = "espeak-ng and sox are needed to make speech for this test";

// Polls `ready` until it holds or `limit` passes; whether it held.
bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit);

// Pearson correlation of two equally long runs of samples.
double correlation(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// The best correlation of `output` against `input` over shifts 0..maxLag of output.
double bestAlignedCorrelation(std::span<const std::uint8_t> input, std::span<const std::uint8_t> output,
                              std::size_t maxLag);

}  // namespace zorbi::audio::testing
