/*
 * Turns WAV images into 8-bit sound at 8000 per second and writes such sound back to disk. Reading
 * walks the chunks to the sample data, widens it to 16 bits, resamples it if its rate differs and
 * keeps the high bytes. Writing puts a fixed header in front and then appends samples, correcting
 * the two size fields after the samples are in place. The header builder also serves to recognise
 * a file that can be continued.
 */
#include "wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include <speex/speex_resampler.h>

#include "sound_format.h"

namespace zorbi::audio {

namespace {

constexpr std::size_t kHeaderBytes = 44;
// A microphone file is read whole; longer files are cut here, and so is the
// converted sound (4 hours).
constexpr std::size_t kMaxFileBytes = 256u << 20;
// 115,200,000 samples.
constexpr std::uint64_t kMaxSamples = 4ull * 3600 * kSampleRate;
constexpr std::uint32_t kMinRate = 1000;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Stop band of the resampler's filter well below what 8-bit samples resolve.
constexpr int kResamplerQuality = 8;

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
{
    // Each byte is widened before its shift, as a byte promoted to int could be shifted into the
    // sign bit.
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
    // The caller makes sure that four bytes are there.
    return std::memcmp(b.data() + at, tag, 4) == 0;
}

struct PcmFormat {
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

std::optional<PcmFormat> parseFormat(std::span<const std::uint8_t> chunk)
{
    // The fields read below end at byte 16: channel count at 2, rate at 4, bits per sample at 14.
    if (chunk.size() < 16)
        return std::nullopt;
    std::uint16_t tag = le16(chunk, 0);
    // An extensible format names its real format in the first bytes of its sub-format.
    if (tag == kFormatExtensible && chunk.size() >= 26)
        tag = le16(chunk, 24);
    const PcmFormat format{le32(chunk, 4), le16(chunk, 14)};
    // An extensible chunk too short to hold a sub-format still carries its own tag here and is
    // refused.
    if (tag != kFormatPcm || le16(chunk, 2) != 1)
        return std::nullopt;
    if (format.bits != 8 && format.bits != 16)
        return std::nullopt;
    if (format.rate < kMinRate || format.rate > 1'000'000)
        return std::nullopt;
    return format;
}

// 16-bit linear value of source sample i.
std::int16_t linearAt(std::span<const std::uint8_t> data, std::uint16_t bits, std::size_t i)
{
    // highByte() undoes this exactly, so an 8-bit file already at 8000 per second comes through
    // unchanged.
    if (bits == 8)
        return static_cast<std::int16_t>((data[i] - kSilence) * 256);
    return static_cast<std::int16_t>(le16(data, 2 * i));
}

// The high byte of a 16-bit value, as an unsigned sample.
std::uint8_t highByte(std::int16_t value)
{
    // The shift rounds downwards: 255 becomes kSilence, while -1 becomes one below it.
    return static_cast<std::uint8_t>((value >> 8) + kSilence);
}

struct ResamplerDestroy {
    void operator()(SpeexResamplerState* state) const { speex_resampler_destroy(state); }
};

// Band-limits to below 4 kHz and resamples to 8000 per second, the filter's
// delay taken out so that the sound keeps its timing.
std::vector<std::int16_t> resampled(std::vector<std::int16_t> in, std::uint32_t rate, std::size_t outCount)
{
    int error = 0;
    const std::unique_ptr<SpeexResamplerState, ResamplerDestroy> resampler(
        speex_resampler_init(1, rate, kSampleRate, kResamplerQuality, &error));
    std::vector<std::int16_t> out(outCount);
    // Without a resampler the result is silence of the expected length.
    if (!resampler)
        return out;
    speex_resampler_skip_zeros(resampler.get());
    // Silence behind the sound pushes its end out of the filter.
    in.resize(in.size() + static_cast<std::size_t>(speex_resampler_get_input_latency(resampler.get())) + 1, 0);
    std::size_t consumed = 0, produced = 0;
    while (produced < out.size() && consumed < in.size()) {
        // On return both lengths hold what was really consumed and produced, which may be less
        // than offered, so the loop advances by those.
        auto inLength = static_cast<spx_uint32_t>(std::min<std::size_t>(in.size() - consumed, 1u << 20));
        auto outLength = static_cast<spx_uint32_t>(std::min<std::size_t>(out.size() - produced, 1u << 20));
        speex_resampler_process_int(resampler.get(), 0, &in[consumed], &inLength, &out[produced], &outLength);
        // A call that moves nothing would repeat for ever; the rest of `out` stays zero.
        if (inLength == 0 && outLength == 0)
            break;
        consumed += inLength;
        produced += outLength;
    }
    return out;
}

// 8-bit samples at 8000 per second.
std::vector<std::uint8_t> convert(std::span<const std::uint8_t> data, PcmFormat format)
{
    // An odd last byte of 16-bit data is dropped.
    const std::size_t frames = data.size() / (format.bits / 8);
    if (frames == 0)
        return {};
    const std::uint64_t outCount =
        std::min(static_cast<std::uint64_t>(frames) * kSampleRate / format.rate, kMaxSamples);
    // Takes only the input that the capped output needs, plus one second of margin. Five hours at
    // 8000 per second are 144,000,000 samples, of which 115,208,000 are converted.
    const std::size_t taken =
        static_cast<std::size_t>(std::min<std::uint64_t>(frames, outCount * format.rate / kSampleRate + format.rate));
    std::vector<std::int16_t> linear(taken);
    for (std::size_t i = 0; i < taken; ++i)
        linear[i] = linearAt(data, format.bits, i);
    if (format.rate != kSampleRate)
        linear =
            resampled(std::move(linear), format.rate, static_cast<std::size_t>(std::max<std::uint64_t>(outCount, 1)));
    // Cuts the margin off when no resampling was done. At least one sample remains: three samples
    // at 44,100 per second would round down to none.
    linear.resize(static_cast<std::size_t>(std::max<std::uint64_t>(outCount, 1)), 0);
    std::vector<std::uint8_t> out(linear.size());
    std::transform(linear.begin(), linear.end(), out.begin(), highByte);
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeWavAs8k(std::span<const std::uint8_t> image)
{
    if (image.size() < 12 || !isTag(image, 0, "RIFF") || !isTag(image, 8, "WAVE"))
        return std::nullopt;
    std::optional<PcmFormat> format;
    std::size_t at = 12;
    // `at` never exceeds the image size here, so the unsigned subtraction cannot wrap.
    while (image.size() - at >= 8) {
        // A chunk that claims more than the image holds is cut to what is there, so a truncated
        // recording can still be decoded.
        const std::size_t size = std::min<std::size_t>(le32(image, at + 4), image.size() - at - 8);
        const auto body = image.subspan(at + 8, size);
        if (isTag(image, at, "fmt ")) {
            format = parseFormat(body);
            if (!format)
                return std::nullopt;
        } else if (isTag(image, at, "data")) {
            // The data cannot be interpreted before its format is known, so "fmt " has to come
            // first.
            if (!format)
                return std::nullopt;
            return convert(body, *format);
        }
        at += 8 + size + (size & 1);  // chunks are padded to even sizes
        // The padding byte of a last odd chunk may be absent, which puts `at` one past the end.
        if (at > image.size())
            break;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> readWavAs8k(const std::string& path)
{
    // Opened without waiting and read only when it is a regular file: a FIFO
    // or a device would hold the caller in open() or read() for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::vector<std::uint8_t> image;
    // Asks about the open descriptor rather than the path, so the file checked is the file read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::array<std::uint8_t, 65536> chunk;
        ssize_t got = 0;
        // Reading ends at the end of the file, at an error or at the size limit, and what has
        // arrived by then is decoded.
        while (image.size() < kMaxFileBytes && (got = ::read(fd, chunk.data(), chunk.size())) > 0)
            image.insert(image.end(), chunk.begin(),
                         chunk.begin()
                             + static_cast<std::ptrdiff_t>(
                                 std::min(static_cast<std::size_t>(got), kMaxFileBytes - image.size())));
    } else {
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    return decodeWavAs8k(image);
}

std::vector<std::uint8_t> wavHeader(std::uint32_t dataBytes)
{
    std::vector<std::uint8_t> h(kHeaderBytes);
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own tag and size field, 8 of the 44 bytes: 8000 samples give
    // 8036.
    putLe32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    putLe32(&h[16], 16);
    putLe16(&h[20], kFormatPcm);
    putLe16(&h[22], 1);
    putLe32(&h[24], kSampleRate);
    // Bytes per second equal the sample rate, as each sample is one byte.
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
        // pwrite may store only a part, so the loop goes on with the rest. Explicit offsets leave
        // the descriptor's own position out of it.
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
    // Cannot wrap, because a full header has just been read.
    const auto onDisk = static_cast<std::uint64_t>(info.st_size) - kHeaderBytes;
    // The smaller count wins, so a header that promises more than the file holds does not add
    // samples that were never stored.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(le32(head, 40), onDisk));
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::open(const std::string& path, bool continueExisting)
{
    // Opened without O_TRUNC, since an existing recording must survive until its header has been
    // examined.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    std::uint32_t dataBytes = 0;
    if (const auto existing = continueExisting ? existingData(fd) : std::nullopt)
        dataBytes = *existing;
    const auto header = wavHeader(dataBytes);
    // Cuts the file to the samples it is to keep: everything after the header for a fresh start,
    // or bytes beyond the counted ones when continuing.
    if (ftruncate(fd, static_cast<off_t>(kHeaderBytes + dataBytes)) != 0
        || !writeAll(fd, header.data(), header.size(), 0)) {
        ::close(fd);
        return nullptr;
    }
    // From here on the writer owns the descriptor and closes it.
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
    // Samples go first and the sizes after them, so an interruption leaves a header that counts no
    // more than is stored.
    if (!writeAll(fd_, samples.data(), take, static_cast<off_t>(kHeaderBytes + dataBytes_)))
        return false;
    // Advanced only once the samples are written, so the append after a failed one starts at the
    // same place.
    dataBytes_ += take;
    std::array<std::uint8_t, 4> size{};
    putLe32(size.data(), 36 + dataBytes_);
    if (!writeAll(fd_, size.data(), 4, 4))
        return false;
    putLe32(size.data(), dataBytes_);
    return writeAll(fd_, size.data(), 4, 40);
}

}  // namespace zorbi::audio
