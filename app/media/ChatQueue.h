// The outgoing chat queue: typed lines waiting to go out, one per media-loop
// tick, in a ring of 30 slots with a write index and a read index (1..30).
// It is empty when the indices are equal. A line added to a full queue is
// dropped, so the lines already waiting are never lost.
#pragma once

#include "media/RingIndices.h"

#include <QString>

#include <array>

namespace zorbi {

class ChatQueue {
public:
    static constexpr int kSlots = 30;

    // False when the queue was full and the line was dropped.
    bool add(const QString& line);

    bool empty() const { return indices_.empty(); }
    const QString& oldest() const { return lines_[indices_.readIndex() - 1]; }  // only when not empty
    void advanceRead() { indices_.advanceRead(); }

    void reset() { indices_.reset(); }
    int writeIndex() const { return indices_.writeIndex(); }
    int readIndex() const { return indices_.readIndex(); }
    int waiting() const { return indices_.waiting(); }

private:
    std::array<QString, kSlots> lines_{};
    RingIndices<kSlots> indices_;
};

}  // namespace zorbi
