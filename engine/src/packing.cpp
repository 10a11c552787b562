// The two run-length packings of coded frames and delta frames. Both share
// one token grammar: a byte with bit 7 set starts a literal of (byte - 0x80)
// bytes; a byte n with bit 7 clear is a run of n equal bytes, whose value is
// 0 in the zero-run form and the following byte in the byte-run form.
#include "packing_plain.h"
#include "zrbeng21.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum class RunForm {
    zeros,  // delta frames: runs of zero bytes only, one token byte
    bytes,  // full frames: runs of any byte, token byte then value byte
};

constexpr int32_t kMaxRun = 127;
constexpr int32_t kMaxLiteral = 126;
constexpr int32_t kMinRun = 3;
constexpr uint8_t kLiteralFlag = 0x80;

template <RunForm form>
constexpr int32_t runTokenBytes()
{
    return form == RunForm::zeros ? 1 : 2;
}

template <RunForm form>
bool runStartsAt(const uint8_t* in, int32_t pos, int32_t length)
{
    if (length - pos < kMinRun)
        return false;
    const uint8_t v = in[pos];
    return (form == RunForm::bytes || v == 0) && in[pos + 1] == v && in[pos + 2] == v;
}

// Returns the length of the equal run at `pos`, or 0 when none starts there.
template <RunForm form>
int32_t runAt(const uint8_t* in, int32_t pos, int32_t length)
{
    if (!runStartsAt<form>(in, pos, length))
        return 0;
    // Bounds are kept as counts from pos, which cannot overflow.
    const int32_t limit = std::min(length - pos, kMaxRun);
    const uint8_t v = in[pos];
    const uint64_t eightOfV = 0x0101010101010101ull * v;
    int32_t n = kMinRun;
    // Eight bytes at a time while they all match, then byte by byte.
    for (uint64_t word; limit - n >= 8; n += 8) {
        std::memcpy(&word, in + pos + n, sizeof word);
        if (word != eightOfV)
            break;
    }
    while (n < limit && in[pos + n] == v)
        ++n;
    return n;
}

#if defined(__SSE2__)
// Bit i set where a run starts at byte i of the 16 from p (p + 17 readable).
template <RunForm form>
uint32_t runStarts16(const uint8_t* p)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    const __m128i starts = form == RunForm::zeros
                               ? _mm_cmpeq_epi8(_mm_or_si128(_mm_or_si128(a, b), c), _mm_setzero_si128())
                               : _mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c));
    return static_cast<uint32_t>(_mm_movemask_epi8(starts));
}
#endif

// Bytes from `pos` up to the next run, the end of the input, or a full
// literal. The vector form tests sixteen candidate starts at once where the
// input holds the two bytes a run beginning at the last of them needs.
template <RunForm form, bool vector>
int32_t literalAt(const uint8_t* in, int32_t pos, int32_t length)
{
    const int32_t limit = std::min(length - pos, kMaxLiteral);
    int32_t k = 0;
#if defined(__SSE2__)
    if constexpr (vector)
        for (; k < limit && length - (pos + k) >= 18; k += 16)
            if (const uint32_t starts = runStarts16<form>(in + pos + k))
                return std::min(limit, k + __builtin_ctz(starts));
#endif
    while (k < limit && !runStartsAt<form>(in, pos + k, length))
        ++k;
    return std::min(k, limit);
}

// Packs `length` bytes into `out`, never writing more than `length` bytes.
// Returns the input length with the packed length stored, or 0 with packed
// length 0 when the packing would not stay within the input's length.
template <RunForm form, bool vector = true>
int32_t pack(int32_t length, const uint8_t* in, int32_t* packedLength, uint8_t* out)
{
    *packedLength = 0;
    if (length <= 0)
        return 0;
    int32_t pos = 0;
    int32_t written = 0;
    while (pos < length) {
        const int32_t n = runAt<form>(in, pos, length);
        if (length - written < 2)
            return 0;
        if (n > 0) {
            out[written++] = static_cast<uint8_t>(n);
            if constexpr (form == RunForm::bytes)
                out[written++] = in[pos];
            pos += n;
        }
        const int32_t k = literalAt<form, vector>(in, pos, length);
        if (length - written < k + 2)
            return 0;
        if (k > 0) {
            out[written++] = static_cast<uint8_t>(kLiteralFlag + k);
            std::memcpy(out + written, in + pos, static_cast<size_t>(k));
            written += k;
            pos += k;
        }
    }
    *packedLength = written;
    return length;
}

// Unpacks `packedLength` bytes of tokens into `out`. Returns the number of
// bytes produced, or 0 when they would exceed `capacity` or when the last
// token is cut short by the end of the packed bytes (a damaged frame is
// refused whole rather than delivered in part).
template <RunForm form>
int32_t unpack(int32_t packedLength, const uint8_t* in, int32_t capacity, uint8_t* out)
{
    int32_t total = 0;
    int32_t pos = 0;
    while (pos < packedLength) {
        const uint8_t token = in[pos];
        const bool literal = (token & kLiteralFlag) != 0;
        const int32_t count = literal ? token - kLiteralFlag : token;
        const int32_t tokenBytes = literal ? 1 + count : runTokenBytes<form>();
        if (tokenBytes > packedLength - pos || count > capacity - total)
            return 0;
        if (count > 0 && literal)
            std::memcpy(out + total, in + pos + 1, static_cast<size_t>(count));
        else if (count > 0)
            std::memset(out + total, form == RunForm::bytes ? in[pos + 1] : 0, static_cast<size_t>(count));
        total += count;
        pos += tokenBytes;
    }
    return total;
}

}  // namespace

namespace zorbi::engine {

int32_t packZeroRunsPlain(int32_t length, const uint8_t* in, int32_t* packedLength, uint8_t* out)
{
    return pack<RunForm::zeros, false>(length, in, packedLength, out);
}

int32_t packByteRunsPlain(int32_t length, const uint8_t* in, int32_t* packedLength, uint8_t* out)
{
    return pack<RunForm::bytes, false>(length, in, packedLength, out);
}

}  // namespace zorbi::engine

extern "C" {

ZORB_API int32_t ZORBEncodeDeltaFrame(int32_t length, const uint8_t* delta, int32_t* packedLength, uint8_t* dst)
{
    return pack<RunForm::zeros>(length, delta, packedLength, dst);
}

ZORB_API int32_t ZORBDecodeDeltaFrame(int32_t packedLength, const uint8_t* packed, int32_t capacity, uint8_t* dst)
{
    return unpack<RunForm::zeros>(packedLength, packed, capacity, dst);
}

ZORB_API int32_t ZORBEncodeFullFrame(int32_t length, const uint8_t* frame, int32_t* packedLength, uint8_t* dst)
{
    return pack<RunForm::bytes>(length, frame, packedLength, dst);
}

ZORB_API int32_t ZORBDecodeFullFrame(int32_t packedLength, const uint8_t* packed, int32_t capacity, uint8_t* dst)
{
    return unpack<RunForm::bytes>(packedLength, packed, capacity, dst);
}

}  // extern "C"
