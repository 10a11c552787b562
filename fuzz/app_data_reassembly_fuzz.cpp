// Arbitrary bytes, in arbitrary pieces, into the data-message reassembler:
// every message handed on must be a well-formed header and exactly its payload.
#include "peer/DataMessage.h"
#include "peer/DataMessageReassembler.h"

#include <cstdint>
#include <cstdlib>

using namespace zorbi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zorbi::DataMessageReassembler reassembler;
    const auto check = [](QByteArrayView m) {
        if (m.size() < zorbi::kDataHeaderBytes || !zorbi::isDataTag(m.first(3)))
            std::abort();
        const int declared = m.sliced(3, 5).toByteArray().toInt();
        if (declared <= 0 || m.size() != zorbi::kDataHeaderBytes + declared)
            std::abort();
    };
    // The first byte chooses the piece size, so splits vary with the input.
    const size_t piece = size ? 1 + data[0] % 64 : 1;
    for (size_t at = size ? 1 : 0; at < size; at += piece) {
        const size_t n = at + piece <= size ? piece : size - at;
        reassembler.feed(QByteArrayView(reinterpret_cast<const char*>(data + at), qsizetype(n)), check);
        if (reassembler.pending() > zorbi::DataMessageReassembler::kCapacity)
            std::abort();
    }
    return 0;
}
