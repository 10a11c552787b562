/*
 * Runs one sound stream on a thread of its own, fed by a queue of the client's blocks. Callers add
 * blocks or hand over a command under the mutex; the device thread does the stream calls and
 * reports finished blocks through the client. Commands are taken between stream calls and their
 * callers wait for completion. A callback may therefore add blocks, but must not stop, reset or
 * close the device, as its thread would wait for itself.
 */
#include "wave_device.h"

#include <atomic>
#include <new>
#include <system_error>

#include "processed_streams.h"
#include "sound_format.h"

namespace zorbi::audio {

namespace {

std::intptr_t nextHandle()
{
    // Handles begin at 1 and are not shared between devices, even when several threads open them.
    static std::atomic<std::intptr_t> last{0};
    return ++last;
}

}  // namespace

std::unique_ptr<WaveDevice> WaveDevice::open(SoundBackend& backend, Direction direction, WaveClient& client,
                                             std::int32_t& outcome)
{
    if (!backend.hasDevice(direction)) {
        outcome = result::noDevice;
        return nullptr;
    }
    auto stream = backend.open(direction, outcome);
    if (!stream)
        return nullptr;
    try {
        // The echo canceller hears what the speaker plays at the instant it sounds.
        stream = direction == Direction::capture ? withMicrophoneProcessing(std::move(stream))
                                                 : withSpeakerReference(std::move(stream));
        return std::make_unique<WaveDevice>(direction, std::move(stream), client);
    } catch (const std::bad_alloc&) {
        outcome = result::noMemory;
    } catch (const std::system_error&) {
        // Starting the thread can fail with this exception, which is reported like a lack of
        // memory.
        outcome = result::noMemory;
    }
    return nullptr;
}

WaveDevice::WaveDevice(Direction direction, std::unique_ptr<SoundStream> stream, WaveClient& client)
    : direction_(direction),
      handle_(nextHandle()),
      stream_(std::move(stream)),
      client_(client)
{
    // Started last, because run() uses the other members at once.
    thread_ = std::thread([this] { run(); });
}

WaveDevice::~WaveDevice()
{
    if (!closed_) {
        // close() refuses while blocks are queued, so they are returned first.
        reset();
        close();
    }
}

std::int32_t WaveDevice::add(WaveBlock& block)
{
    {
        const std::scoped_lock guard(mutex_);
        if (closed_)
            return result::invalidHandle;
        // Only the pointer is kept: the block must live until blockDone() hands it back.
        queue_.push_back(&block);
    }
    wake_.notify_one();
    return result::ok;
}

std::int32_t WaveDevice::start()
{
    {
        const std::scoped_lock guard(mutex_);
        if (closed_)
            return result::invalidHandle;
        // Playback needs no start; its blocks are played as soon as they are queued.
        recording_ = direction_ == Direction::capture;
    }
    wake_.notify_one();
    return result::ok;
}

std::int32_t WaveDevice::stop()
{
    return command(Command::stop);
}

std::int32_t WaveDevice::reset()
{
    return command(Command::reset);
}

std::int32_t WaveDevice::close()
{
    {
        const std::scoped_lock guard(mutex_);
        if (closed_)
            return result::invalidHandle;
        if (!queue_.empty())
            return result::stillPlaying;
    }
    const std::int32_t outcome = command(Command::quit);
    // Joined without holding the mutex, which the thread needs in order to finish.
    thread_.join();
    return outcome;
}

// Hands a command to the device thread and waits until it is carried out, so
// that every block it returns has been through the callback when this returns.
std::int32_t WaveDevice::command(Command what)
{
    std::unique_lock lock(mutex_);
    if (closed_)
        return result::invalidHandle;
    // There is one command slot, so a second caller waits until the first command is done.
    settled_.wait(lock, [this] { return command_ == Command::none; });
    command_ = what;
    // Set together with the command, so that later calls are refused while the thread winds down.
    if (what == Command::quit)
        closed_ = true;
    wake_.notify_one();
    settled_.wait(lock, [this] { return command_ == Command::none; });
    return result::ok;
}

bool WaveDevice::hasWork() const
{
    // Read with the mutex held.
    return !queue_.empty() && (direction_ == Direction::playback || recording_);
}

void WaveDevice::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return command_ != Command::none || hasWork(); });
        if (command_ == Command::none) {
            process(lock);
            continue;
        }
        const Command what = command_;
        const std::vector<WaveBlock*> returned = obey(what);
        // Callbacks run unlocked so that the client can call add() from them.
        lock.unlock();
        for (WaveBlock* block : returned)
            client_.blockDone(*block);
        if (what == Command::quit)
            client_.deviceClosed();
        lock.lock();
        // Cleared only after the callbacks, since this is what releases the waiting caller.
        command_ = Command::none;
        settled_.notify_all();
        if (what == Command::quit)
            return;
    }
}

// Records into or plays from the oldest block for one stream call, without
// holding the lock while the stream takes its time.
void WaveDevice::process(std::unique_lock<std::mutex>& lock)
{
    // Stays at the front while the lock is released, because only this thread removes blocks.
    WaveBlock& block = *queue_.front();
    const std::span<std::uint8_t> all(block.bytes);
    // A capture block carries its own fill level, which the client can read; for playback the
    // device keeps the count.
    std::size_t& progress = direction_ == Direction::capture ? block.recorded : playedOfFront_;
    const auto rest = all.subspan(progress);
    lock.unlock();
    const std::size_t moved = rest.empty()                       ? 0
                              : direction_ == Direction::capture ? stream_->record(rest)
                                                                 : stream_->play(rest);
    lock.lock();
    progress += moved;
    // A block of 1000 bytes moved 400 at a time takes three calls, at 400, 800 and 1000.
    if (progress < all.size())
        return;
    // Removed before the callback, so the client may queue the same block again from there.
    queue_.pop_front();
    playedOfFront_ = 0;
    lock.unlock();
    client_.blockDone(block);
    lock.lock();
}

std::vector<WaveBlock*> WaveDevice::obey(Command what)
{
    std::vector<WaveBlock*> returned;
    if (what == Command::stop && direction_ == Direction::capture) {
        recording_ = false;
        stream_->halt();
        // Only a partly filled block goes back; empty ones stay queued for the next start().
        if (!queue_.empty() && queue_.front()->recorded > 0) {
            returned.push_back(queue_.front());
            queue_.pop_front();
        }
    } else if (what == Command::reset) {
        recording_ = false;
        // With nothing queued for playback the stream is left alone.
        if (!queue_.empty() || direction_ == Direction::capture)
            stream_->halt();
        // Blocks go back oldest first, full or not.
        returned.assign(queue_.begin(), queue_.end());
        queue_.clear();
        playedOfFront_ = 0;
    }
    return returned;
}

}  // namespace zorbi::audio
