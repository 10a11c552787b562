// The outgoing chat queue: typed lines waiting to go out, one per media-loop
// tick, in a ring of 30 slots with a write index and a read index (1..30).
// It is empty when the indices are equal. A line added to a full queue is
// dropped, so the lines already waiting are never lost.
#pragma once

#include <QString>

#include <array>

namespace zorbi {

class ChatQueue {
public:
    static constexpr int kSlots = 30;

    // False when the queue was full and the line was dropped.
    bool add(const QString& line);

    bool empty() const { return write_ == read_; }
    const QString& oldest() const { return lines_[read_ - 1]; }  // only when not empty
    void advanceRead() { read_ = next(read_); }

    void reset() { write_ = read_ = 1; }
    int writeIndex() const { return write_; }
    int readIndex() const { return read_; }
    int waiting() const { return (write_ - read_ + kSlots) % kSlots; }

private:
    static int next(int index) { return index == kSlots ? 1 : index + 1; }

    std::array<QString, kSlots> lines_{};
    int write_ = 1;
    int read_ = 1;
};

}  // namespace zorbi
