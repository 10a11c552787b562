/*
 * Gives audio tests a scratch folder for the process, byte-level file access, synthetic speech,
 * polling and signal comparison. Speech passes through two shell programs and two numbered files
 * in that folder before it is read back as samples. The comparison slides one recording along the
 * other and keeps the best score, so a delay between them need not be known.
 */
#include "support/audio_test_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "wav_file.h"

namespace zorbi::audio::testing {

namespace {

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir()
    {
        path = std::filesystem::temp_directory_path() / ("zorbi-audio-test-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same pid may have left behind.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, since an exception leaving a
        // destructor would end the program.
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::filesystem::path& scratchDir()
{
    // Built on the first call and destroyed at normal exit, so the returned reference holds until
    // then.
    static const ScratchDir dir;
    return dir.path;
}

bool run(const std::string& commandLine)
{
    return std::system(commandLine.c_str()) == 0;
}

bool haveProgram(const std::string& name)
{
    return run("command -v " + name + " >/dev/null 2>&1");
}

void writeWav8k(const std::filesystem::path& path, std::span<const std::uint8_t> samples)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const auto header = wavHeader(static_cast<std::uint32_t>(samples.size()));
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // Stream-buffer iterators take bytes unformatted, whitespace included; a file that cannot be
    // opened gives an empty vector.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::optional<std::vector<std::uint8_t>> speech(const std::string& text)
{
    if (!haveProgram("espeak-ng") || !haveProgram("sox"))
        return std::nullopt;
    static int made = 0;
    const auto spoken = scratchDir() / ("spoken" + std::to_string(made) + ".wav");
    // The increment comes after both names are built, so a pair shares its number: spoken0.wav
    // with phone0.wav, then spoken1.wav with phone1.wav.
    const auto phone = scratchDir() / ("phone" + std::to_string(made++) + ".wav");
    if (!run("espeak-ng -w '" + spoken.string() + "' \"" + text + "\"")
        || !run("sox '" + spoken.string() + "' -r 8000 -c 1 -b 8 -e unsigned-integer '" + phone.string() + "'"))
        return std::nullopt;
    return readWavAs8k(phone.string());
}

bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it is tried at least once even with a zero
    // limit.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

double correlation(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    const std::size_t n = std::min(a.size(), b.size());
    double meanA = 0, meanB = 0;
    for (std::size_t i = 0; i < n; ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= static_cast<double>(n);
    meanB /= static_cast<double>(n);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    // For 1,2,3 against 2,4,6 the sums are ab 4, aa 2, bb 8, giving 4/sqrt(16) = 1. A constant or
    // empty run has no variance and scores 0 instead of dividing by zero.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

double bestAlignedCorrelation(std::span<const std::uint8_t> input, std::span<const std::uint8_t> output,
                              std::size_t maxLag)
{
    double best = -1.0;
    for (std::size_t lag = 0; lag <= maxLag && lag < output.size(); ++lag) {
        const auto shifted = output.subspan(lag);
        // Only the overlap is compared: 100 input samples against 120 output samples at lag 30
        // leave 90. An empty output skips the loop and returns -1.
        const std::size_t n = std::min(input.size(), shifted.size());
        best = std::max(best, correlation(input.first(n), shifted.first(n)));
    }
    return best;
}

}  // namespace zorbi::audio::testing
