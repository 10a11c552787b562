#include "peer/DataMessageReassembler.h"

#include "peer/DataMessage.h"

#include <algorithm>

namespace zorbi {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// How a message header at `view` looks: Valid (tag and five digits),
// Partial (a possible header cut short by the end of the data) or Invalid.
enum class Header { Valid, Partial, Invalid };

Header classifyHeader(QByteArrayView view)
{
    const qsizetype n = std::min<qsizetype>(view.size(), kDataHeaderBytes);
    if (n >= ZORB_TAG_BYTES) {
        if (!isDataTag(view.first(ZORB_TAG_BYTES)))
            return Header::Invalid;
    } else {
        // A tag prefix: every known tag starts with one of these letters.
        bool any = false;
        for (auto t : kDataTags)
            any = any || t.first(n) == view.first(n);
        if (!any)
            return Header::Invalid;
    }
    for (qsizetype i = ZORB_TAG_BYTES; i < n; ++i)
        if (!isDigit(view[i]))
            return Header::Invalid;
    return n == kDataHeaderBytes ? Header::Valid : Header::Partial;
}

int declaredLength(QByteArrayView header)
{
    int value = 0;
    for (qsizetype i = 3; i < kDataHeaderBytes; ++i)
        value = value * 10 + (header[i] - '0');
    return value;
}

}  // namespace

int64_t DataMessageReassembler::feed(QByteArrayView bytes, const Handler& handler)
{
    const int64_t arrived = bytes.size();
    int64_t trailers = 0;
    while (!bytes.isEmpty()) {
        // Take in no more than fits: a complete message always fits the
        // capacity, so the loop below consumes or resynchronises before the
        // buffer could grow past it.
        const qsizetype room = kCapacity - pending();
        const qsizetype take = std::min(room, bytes.size());
        compact();
        buffer_.append(bytes.first(take));
        bytes = bytes.sliced(take);
        for (;;) {
            const Step step = takeMessage(handler, trailers);
            if (step == Step::Wait)
                break;
            if (step == Step::Resync)
                resynchronise();
        }
    }
    return arrived - trailers * kDataTrailerBytes;
}

DataMessageReassembler::Step DataMessageReassembler::takeMessage(const Handler& handler, int64_t& trailers)
{
    const QByteArrayView data = QByteArrayView(buffer_).sliced(start_);
    if (data.isEmpty())
        return Step::Wait;
    switch (classifyHeader(data)) {
    case Header::Invalid:
        return Step::Resync;
    case Header::Partial:
        return Step::Wait;
    case Header::Valid:
        break;
    }
    const int length = declaredLength(data);
    const qsizetype whole = kDataHeaderBytes + length + kDataTrailerBytes;
    if (data.size() < whole)
        return Step::Wait;
    if (data.sliced(kDataHeaderBytes + length, kDataTrailerBytes) != kDataTrailer)
        return Step::Resync;
    start_ += whole;
    ++trailers;
    // An empty message carries nothing to show; it is consumed and dropped.
    if (length > 0)
        handler(data.first(kDataHeaderBytes + length));
    return Step::Consumed;
}

void DataMessageReassembler::resynchronise()
{
    // Skip at least one byte, then stop where a message could begin: a known
    // tag and digits, or the start of one cut off by the end of what arrived.
    // That is where the next message after a "<E>" begins, and also where a
    // good message after stray bytes begins. A false start inside garbage is
    // caught by its trailer and skipped in turn; nothing behind it is lost.
    const QByteArrayView data = QByteArrayView(buffer_).sliced(start_);
    qsizetype p = 1;
    while (p < data.size() && classifyHeader(data.sliced(p)) == Header::Invalid)
        ++p;
    start_ += p;
}

void DataMessageReassembler::compact()
{
    if (start_ == 0)
        return;
    buffer_.remove(0, start_);
    start_ = 0;
}

void DataMessageReassembler::reset()
{
    buffer_.clear();
    start_ = 0;
}

}  // namespace zorbi
