// The write and read indices (1..slots) of the program's fixed rings: the
// outgoing speech ring and the chat queue. The ring is empty when the indices
// are equal, so at most slots - 1 entries wait; a writer that would reach the
// reader is refused instead of overwriting what waits.
#pragma once

namespace zorbi {

template <int Slots>
class RingIndices {
public:
    static constexpr int kSlots = Slots;

    bool empty() const { return write_ == read_; }
    bool full() const { return next(write_) == read_; }
    int waiting() const { return (write_ - read_ + kSlots) % kSlots; }

    int writeIndex() const { return write_; }
    int readIndex() const { return read_; }

    // Moves the write index on; false (and nothing moves) when full.
    bool advanceWrite()
    {
        if (full())
            return false;
        write_ = next(write_);
        return true;
    }
    // Moves the write index on but holds it at the last slot (the microphone
    // test records into slot 30 again and again).
    void advanceWriteHeld() { write_ = write_ < kSlots ? write_ + 1 : kSlots; }
    void advanceRead() { read_ = next(read_); }
    void reset() { write_ = read_ = 1; }

private:
    static int next(int index) { return index == kSlots ? 1 : index + 1; }

    int write_ = 1;
    int read_ = 1;
};

}  // namespace zorbi
