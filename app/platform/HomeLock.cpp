#include "platform/HomeLock.h"

#include <QLockFile>

namespace zorbi {

HomeLock::HomeLock(const QString& lockPath) : file_(std::make_unique<QLockFile>(lockPath))
{
    // QLockFile never refreshes the file, so any age limit would let a second
    // program take the folder from a first that has simply run long. Staleness
    // is left to the check that the recorded process is gone.
    file_->setStaleLockTime(0);
    if (file_->tryLock()) {
        state_ = State::Held;
        return;
    }
    if (file_->error() != QLockFile::LockFailedError)
        return;
    state_ = State::InUse;
    QString host;
    QString name;
    if (!file_->getLockInfo(&holder_, &host, &name))
        holder_ = 0;
}

HomeLock::~HomeLock() = default;
HomeLock::HomeLock(HomeLock&&) noexcept = default;
HomeLock& HomeLock::operator=(HomeLock&&) noexcept = default;

}  // namespace zorbi
