#include "wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <limits>

#include "sound_format.h"

namespace zorbi::audio {

namespace {

constexpr std::size_t kHeaderBytes = 44;
// A microphone file is read whole; longer files are cut here, and so is the
// converted sound (4 hours).
constexpr std::size_t kMaxFileBytes = 256u << 20;
constexpr std::uint64_t kMaxSamples = 4ull * 3600 * kSampleRate;
constexpr std::uint32_t kMinRate = 1000;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8)
           | (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void putLe16(std::uint8_t* at, std::uint16_t v)
{
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
void putLe32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
bool isTag(std::span<const std::uint8_t> b, std::size_t at, const char* tag)
{
    return std::memcmp(b.data() + at, tag, 4) == 0;
}

struct PcmFormat {
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

std::optional<PcmFormat> parseFormat(std::span<const std::uint8_t> chunk)
{
    if (chunk.size() < 16)
        return std::nullopt;
    std::uint16_t tag = le16(chunk, 0);
    // An extensible format names its real format in the first bytes of its sub-format.
    if (tag == kFormatExtensible && chunk.size() >= 26)
        tag = le16(chunk, 24);
    const PcmFormat format{le32(chunk, 4), le16(chunk, 14)};
    if (tag != kFormatPcm || le16(chunk, 2) != 1)
        return std::nullopt;
    if (format.bits != 8 && format.bits != 16)
        return std::nullopt;
    if (format.rate < kMinRate || format.rate > 1'000'000)
        return std::nullopt;
    return format;
}

// 16-bit linear value of source sample i.
int linearAt(std::span<const std::uint8_t> data, std::uint16_t bits, std::size_t i)
{
    if (bits == 8)
        return (data[i] - kSilence) * 256;
    return static_cast<std::int16_t>(le16(data, 2 * i));
}

// Resamples linearly to 8000 per second and keeps the high byte of each value.
std::vector<std::uint8_t> convert(std::span<const std::uint8_t> data, PcmFormat format)
{
    const std::size_t frames = data.size() / (format.bits / 8);
    if (frames == 0)
        return {};
    const std::uint64_t outCount =
        std::min(static_cast<std::uint64_t>(frames) * kSampleRate / format.rate, kMaxSamples);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max<std::uint64_t>(outCount, 1)));
    for (std::size_t k = 0; k < out.size(); ++k) {
        // Source position k·rate/8000 as an index and a fraction of 8000.
        const std::uint64_t scaled = static_cast<std::uint64_t>(k) * format.rate;
        const std::size_t i = static_cast<std::size_t>(scaled / kSampleRate);
        const auto fraction = static_cast<std::int64_t>(scaled % kSampleRate);
        const int a = linearAt(data, format.bits, std::min(i, frames - 1));
        const int b = linearAt(data, format.bits, std::min(i + 1, frames - 1));
        const auto value = a + static_cast<int>((b - a) * fraction / kSampleRate);
        out[k] = static_cast<std::uint8_t>(std::clamp((value >> 8) + kSilence, 0, 255));
    }
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeWavAs8k(std::span<const std::uint8_t> image)
{
    if (image.size() < 12 || !isTag(image, 0, "RIFF") || !isTag(image, 8, "WAVE"))
        return std::nullopt;
    std::optional<PcmFormat> format;
    std::size_t at = 12;
    while (image.size() - at >= 8) {
        const std::size_t size = std::min<std::size_t>(le32(image, at + 4), image.size() - at - 8);
        const auto body = image.subspan(at + 8, size);
        if (isTag(image, at, "fmt ")) {
            format = parseFormat(body);
            if (!format)
                return std::nullopt;
        } else if (isTag(image, at, "data")) {
            if (!format)
                return std::nullopt;
            return convert(body, *format);
        }
        at += 8 + size + (size & 1);  // chunks are padded to even sizes
        if (at > image.size())
            break;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> readWavAs8k(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> image;
    std::array<char, 65536> chunk;
    while (image.size() < kMaxFileBytes && file.read(chunk.data(), chunk.size()).gcount() > 0) {
        const auto got = static_cast<std::size_t>(file.gcount());
        image.insert(image.end(), chunk.begin(), chunk.begin() + std::min(got, kMaxFileBytes - image.size()));
    }
    return decodeWavAs8k(image);
}

std::vector<std::uint8_t> wavHeader(std::uint32_t dataBytes)
{
    std::vector<std::uint8_t> h(kHeaderBytes);
    std::memcpy(&h[0], "RIFF", 4);
    putLe32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    putLe32(&h[16], 16);
    putLe16(&h[20], kFormatPcm);
    putLe16(&h[22], 1);
    putLe32(&h[24], kSampleRate);
    putLe32(&h[28], kSampleRate);
    putLe16(&h[32], 1);
    putLe16(&h[34], 8);
    std::memcpy(&h[36], "data", 4);
    putLe32(&h[40], dataBytes);
    return h;
}

namespace {

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t done = pwrite(fd, bytes, size, at);
        if (done <= 0)
            return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
        at += done;
    }
    return true;
}

// Samples already in a file this class wrote, or nothing when it is not one.
std::optional<std::uint32_t> existingData(int fd)
{
    std::array<std::uint8_t, kHeaderBytes> head{};
    struct stat info {};
    if (pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) || fstat(fd, &info) != 0)
        return std::nullopt;
    const auto expected = wavHeader(0);
    // Everything but the two size fields must be ours.
    if (!std::equal(head.begin() + 8, head.begin() + 40, expected.begin() + 8) || !isTag(head, 0, "RIFF"))
        return std::nullopt;
    const auto onDisk = static_cast<std::uint64_t>(info.st_size) - kHeaderBytes;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(le32(head, 40), onDisk));
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::open(const std::string& path, bool continueExisting)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    std::uint32_t dataBytes = 0;
    if (const auto existing = continueExisting ? existingData(fd) : std::nullopt)
        dataBytes = *existing;
    const auto header = wavHeader(dataBytes);
    if (ftruncate(fd, static_cast<off_t>(kHeaderBytes + dataBytes)) != 0
        || !writeAll(fd, header.data(), header.size(), 0)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<WavWriter>(fd, dataBytes);
}

WavWriter::~WavWriter()
{
    ::close(fd_);
}

bool WavWriter::append(std::span<const std::uint8_t> samples)
{
    // A WAV file cannot describe more than 4 GiB; what would not fit is dropped.
    const auto room = std::numeric_limits<std::uint32_t>::max() - kHeaderBytes - dataBytes_;
    const auto take = static_cast<std::uint32_t>(std::min<std::size_t>(samples.size(), room));
    if (!writeAll(fd_, samples.data(), take, static_cast<off_t>(kHeaderBytes + dataBytes_)))
        return false;
    dataBytes_ += take;
    std::array<std::uint8_t, 4> size{};
    putLe32(size.data(), 36 + dataBytes_);
    if (!writeAll(fd_, size.data(), 4, 4))
        return false;
    putLe32(size.data(), dataBytes_);
    return writeAll(fd_, size.data(), 4, 40);
}

}  // namespace zorbi::audio
