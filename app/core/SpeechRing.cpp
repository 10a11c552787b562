/*
 * Moves the write position past a filled slot and gives a length-limited view of the slot being
 * read.
 */
#include "core/SpeechRing.h"

#include <algorithm>

namespace zorbi {

bool SpeechRing::commit(bool testing)
{
    if (testing) {
        // Testing does not wrap: the position stops at kSlots.
        write_ = std::min(write_ + 1, kSlots);
        return true;
    }
    // One slot stays free, so a full ring cannot look like an empty one; write_ then stays put.
    if (next(write_) == read_)
        return false;
    write_ = next(write_);
    return true;
}

QByteArrayView SpeechRing::readBytes() const
{
    const Slot& slot = readSlot();
    const auto length = std::clamp<qsizetype>(slot.length, 0, kSlotBytes);
    return QByteArrayView(reinterpret_cast<const char*>(slot.bytes.data()), length);
}

}  // namespace zorbi
