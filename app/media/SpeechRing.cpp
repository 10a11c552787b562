/*
 * Commits the packet just written to the ring, and reads the oldest waiting one as a view into its
 * slot, not a copy.
 */
#include "media/SpeechRing.h"

#include <algorithm>

namespace zorbi {

bool SpeechRing::commit(bool testing)
{
    if (testing) {
        indices_.advanceWriteHeld();
        return true;
    }
    return indices_.advanceWrite();
}

QByteArrayView SpeechRing::readBytes() const
{
    const Slot& slot = readSlot();
    const auto length = std::clamp<qsizetype>(slot.length, 0, kSlotBytes);
    return QByteArrayView(reinterpret_cast<const char*>(slot.bytes.data()), length);
}

}  // namespace zorbi
