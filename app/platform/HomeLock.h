// The lock that lets one program at a time use a settings folder.
#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace zorbi {

// A lock file in the folder, held while this object lives. A lock left by a
// program that is gone (one that crashed or was killed) is stale and taken
// over; one held by a running program, however old, is not.
class HomeLock {
public:
    enum class State {
        Held,    // this program has the folder
        InUse,   // another running program has it
        Failed,  // the lock file could not be written
    };

    // Tries once, without waiting.
    explicit HomeLock(const QString& lockPath);
    ~HomeLock();
    HomeLock(HomeLock&&) noexcept;
    HomeLock& operator=(HomeLock&&) noexcept;

    State state() const { return state_; }
    // The process that holds the folder when it is in use; 0 when unknown.
    qint64 holder() const { return holder_; }

private:
    std::unique_ptr<QLockFile> file_;
    State state_ = State::Failed;
    qint64 holder_ = 0;
};

}  // namespace zorbi
