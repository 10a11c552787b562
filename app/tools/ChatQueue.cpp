/*
 * Adds lines to the ring, keeping one slot unused so that full and empty differ.
 */
#include "tools/ChatQueue.h"

namespace zorbi {

bool ChatQueue::add(const QString& line)
{
    // With read_ at 1, write_ stops at 30: 29 lines fit.
    if (next(write_) == read_)
        return false;
    lines_[write_ - 1] = line;
    write_ = next(write_);
    return true;
}

}  // namespace zorbi
