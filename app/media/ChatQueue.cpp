/*
 * Stores a line before moving the write index, which counts from 1.
 */
#include "media/ChatQueue.h"

namespace zorbi {

bool ChatQueue::add(const QString& line)
{
    if (indices_.full())
        return false;
    lines_[indices_.writeIndex() - 1] = line;
    return indices_.advanceWrite();
}

}  // namespace zorbi
