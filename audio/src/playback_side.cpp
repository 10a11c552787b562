/*
 * Copies sound into blocks at the current volume, hands them to the output device and counts them
 * until they come back. The device thread reports each finished block through blockDone(), which
 * only changes marks and counts under the lock. The caller's thread does the rest: its public
 * calls begin with tidy(), which frees finished blocks and closes a device that ran dry. Device
 * calls are made without holding the lock, since blockDone() takes it too.
 */
#include "playback_side.h"

#include <new>

#include "output_volume.h"
#include "sound_format.h"

namespace zorbi::audio {

PlaybackSide::~PlaybackSide()
{
    shutDevice();
}

void PlaybackSide::tidy()
{
    bool ranDry = false;
    {
        // The flag is taken and cleared in one step under the lock, so each run-dry leads to one
        // close.
        const std::scoped_lock guard(lock_);
        std::erase_if(blocks_, [](const auto& block) { return block->done; });
        ranDry = ranDry_;
        ranDry_ = false;
    }
    if (ranDry && device_) {
        device_->reset();
        device_->close();
        device_.reset();
        blocks_.clear();
    }
}

void PlaybackSide::shutDevice()
{
    if (device_) {
        device_->reset();
        device_->close();
        device_.reset();
    }
    blocks_.clear();
    const std::scoped_lock guard(lock_);
    outstanding_ = 0;
    open_ = false;
    ranDry_ = false;
}

std::int32_t PlaybackSide::open(std::intptr_t& handle)
{
    tidy();
    shutDevice();
    std::int32_t outcome = result::ok;
    const auto backend = selectBackend();
    device_ = WaveDevice::open(*backend, Direction::playback, *this, outcome);
    if (!device_)
        return outcome;
    handle = device_->handle();
    const std::scoped_lock guard(lock_);
    outstanding_ = 0;
    open_ = true;
    return result::ok;
}

std::int32_t PlaybackSide::status()
{
    tidy();
    const std::scoped_lock guard(lock_);
    return open_ ? 1 : 0;
}

std::int32_t PlaybackSide::play(std::span<const std::uint8_t> bytes)
{
    tidy();
    if (!device_)
        return result::invalidHandle;
    WaveBlock* block = nullptr;
    try {
        auto fresh = std::make_unique<WaveBlock>();
        fresh->bytes.resize(bytes.size());
        blocks_.push_back(std::move(fresh));
        // The vector may move its pointers as it grows, but the block itself stays put, so this
        // address remains good for the device.
        block = blocks_.back().get();
    } catch (const std::bad_alloc&) {
        return result::ok;  // no memory: the block is dropped
    }
    volume::applyGain(bytes, block->bytes, static_cast<std::uint16_t>(volume::word() & 0xFFFFu));
    {
        const std::scoped_lock guard(lock_);
        // The last block may have finished since tidy(): the device counts as closed.
        if (!open_)
            return result::invalidHandle;
        // Counted before the device gets the block, because it may finish before add() returns;
        // counting afterwards would let blockDone() take 0 to -1 and miss the moment the device
        // runs dry.
        ++outstanding_;
        block->done = false;
    }
    const std::int32_t outcome = device_->add(*block);
    if (outcome != result::ok) {
        const std::scoped_lock guard(lock_);
        --outstanding_;
        // Marked done so that the next tidy() frees the refused block.
        block->done = true;
    }
    return outcome;
}

std::int32_t PlaybackSide::stop(std::intptr_t handle)
{
    tidy();
    if (!device_ || device_->handle() != handle)
        return result::invalidHandle;
    return device_->reset();
}

std::int32_t PlaybackSide::close(std::intptr_t handle)
{
    // A device that ran dry is closed here already, so its old handle then gives invalidHandle.
    tidy();
    if (!device_ || device_->handle() != handle)
        return result::invalidHandle;
    device_->reset();
    const std::int32_t outcome = device_->close();
    device_.reset();
    blocks_.clear();
    const std::scoped_lock guard(lock_);
    outstanding_ = 0;
    open_ = false;
    ranDry_ = false;
    return outcome;
}

// On the device thread: count the block finished; the last one closes the device.
void PlaybackSide::blockDone(WaveBlock& block)
{
    const std::scoped_lock guard(lock_);
    block.done = true;
    // With two blocks queued the count goes 2, 1, 0, and only the second return marks the device
    // dry.
    if (--outstanding_ == 0) {
        open_ = false;
        ranDry_ = true;
    }
}

PlaybackSide& playbackSide()
{
    static PlaybackSide side;
    return side;
}

}  // namespace zorbi::audio
