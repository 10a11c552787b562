/*
 * Circulates buffers between the input device and the caller. open hands the device its buffers
 * and starts it; blockDone, on the device thread, copies each recording into the queue and marks
 * the buffer done; collect takes a block out and hands a finished buffer back. Recording therefore
 * lasts only as long as the caller collects. Both threads share the queue, active_ and the done
 * marks under lock_.
 */
#include "capture_side.h"

#include <algorithm>
#include <new>

#include "sound_format.h"

namespace zorbi::audio {

// Closes the device while the lock and queue still exist, as its callbacks use them.
CaptureSide::~CaptureSide()
{
    shutDevice();
}

// Null for a handle that is not the open device's, which the callers turn into invalidHandle.
WaveDevice* CaptureSide::device(std::intptr_t handle) const
{
    return device_ && device_->handle() == handle ? device_.get() : nullptr;
}

std::int32_t CaptureSide::open(std::intptr_t& handle)
{
    shutDevice();
    std::int32_t outcome = result::ok;
    const auto backend = selectBackend();
    device_ = WaveDevice::open(*backend, Direction::capture, *this, outcome);
    if (!device_)
        return outcome;
    handle = device_->handle();
    {
        const std::scoped_lock guard(lock_);
        // close leaves the queue alone, so blocks stay collectable after it; here they are dropped
        // before a new recording.
        queue_.clear();
    }
    for (int i = 0; i < kBuffers; ++i)
        handOutBuffer();
    {
        const std::scoped_lock guard(lock_);
        active_ = true;
    }
    device_->start();
    return result::ok;
}

std::int32_t CaptureSide::start(std::intptr_t handle)
{
    WaveDevice* input = device(handle);
    if (!input)
        return result::invalidHandle;
    {
        const std::scoped_lock guard(lock_);
        active_ = true;
    }
    return input->start();
}

std::int32_t CaptureSide::stop(std::intptr_t handle)
{
    WaveDevice* input = device(handle);
    return input ? input->stop() : result::invalidHandle;
}

std::int32_t CaptureSide::reset(std::intptr_t handle)
{
    WaveDevice* input = device(handle);
    return input ? input->reset() : result::invalidHandle;
}

std::int32_t CaptureSide::close(std::intptr_t handle)
{
    if (!device(handle))
        return result::invalidHandle;
    {
        const std::scoped_lock guard(lock_);
        // Cleared first, so that collect hands out no more buffers.
        active_ = false;
    }
    device_->stop();
    device_->reset();
    const std::int32_t outcome = device_->close();
    device_.reset();
    // Only now, with the device gone, does nothing refer to the buffers.
    buffers_.clear();
    return outcome;
}

void CaptureSide::shutDevice()
{
    if (device_)
        close(device_->handle());
}

std::int32_t CaptureSide::waiting()
{
    const std::scoped_lock guard(lock_);
    return queue_.waiting();
}

std::int32_t CaptureSide::collect(std::span<std::uint8_t, kBlockBytes> out)
{
    std::int16_t length = 0;
    bool active = false;
    {
        const std::scoped_lock guard(lock_);
        length = queue_.pop(out);
        active = active_;
    }
    // Outside the guard, because handOutBuffer takes lock_ itself and a std::mutex cannot be
    // locked twice by one thread.
    if (length > 0 && active && device_)
        handOutBuffer();
    return length;
}

void CaptureSide::handOutBuffer()
{
    WaveBlock* buffer = nullptr;
    {
        const std::scoped_lock guard(lock_);
        const auto finished = std::find_if(buffers_.begin(), buffers_.end(), [](const auto& b) { return b->done; });
        if (finished != buffers_.end()) {
            buffer = finished->get();
            // Claimed under the same lock as the search; left set, the next call could hand out
            // this buffer again while the device fills it.
            buffer->done = false;
        }
    }
    if (!buffer) {
        try {
            auto fresh = std::make_unique<WaveBlock>();
            fresh->bytes.resize(kBlockBytes);
            // The vector holds pointers, so its growth does not move buffers the device already
            // has.
            buffers_.push_back(std::move(fresh));
        } catch (const std::bad_alloc&) {
            return;  // recording goes on with fewer buffers
        }
        buffer = buffers_.back().get();
        const std::scoped_lock guard(lock_);
        buffer->done = false;
    }
    buffer->recorded = 0;
    if (device_->add(*buffer) != result::ok) {
        const std::scoped_lock guard(lock_);
        // The device did not take it, so it is marked finished for a later call to reuse.
        buffer->done = true;
    }
}

// On the device thread: keep the sound if there is room, mark the buffer finished.
void CaptureSide::blockDone(WaveBlock& block)
{
    const std::scoped_lock guard(lock_);
    // A full queue refuses the block and its sound is lost, but the buffer is still marked done.
    if (block.recorded > 0)
        queue_.push(std::span(block.bytes).first(block.recorded));
    block.done = true;
}

void CaptureSide::deviceClosed()
{
    const std::scoped_lock guard(lock_);
    active_ = false;
}

CaptureSide& captureSide()
{
    static CaptureSide side;
    return side;
}

}  // namespace zorbi::audio
