/*
 * Turns captured frames into data messages and tracks what the peer will hold once they arrive. A
 * frame is fetched into the current buffer and composed as a delta or whole, and compose leaves
 * the resulting peer picture in a pending buffer. Only accepted() moves that picture into the
 * reference, so it must follow a compose whose message the connection took. Skipping it after a
 * refused send keeps the next delta based on a frame the peer really has.
 */
#include "media/OutgoingVideo.h"

#include "peer/DataMessage.h"
#include "platform/LibraryBinding.h"
#include "zrbeng21.h"

#include <algorithm>

namespace zorbi {

namespace {

QByteArrayView bytesOf(const std::vector<uint8_t>& buffer, int32_t length)
{
    return QByteArrayView(reinterpret_cast<const char*>(buffer.data()), length);
}

// Packing that failed or did not make the frame smaller is not used.
bool packedSmaller(int32_t packed, int32_t packedLength, int32_t length)
{
    // Equal length still counts as usable: for a frame of 57600 bytes, a packed length of 57600
    // passes and 57601 does not.
    return packed != 0 && packedLength > 0 && packedLength <= length;
}

}  // namespace

OutgoingVideo::OutgoingVideo(EngineLibrary& video)
    : video_(video),
      current_(kFrameCapacity),
      reference_(kFrameCapacity),
      lastSent_(kFrameCapacity),
      delta_(kFrameCapacity),
      packed_(kFrameCapacity)
{
}

QByteArrayView OutgoingVideo::currentFrame() const
{
    return bytesOf(current_, currentLength_);
}

QByteArrayView OutgoingVideo::referenceFrame() const
{
    return bytesOf(reference_, referenceLength_);
}

OutgoingVideo::Capture OutgoingVideo::fetch()
{
    currentLength_ = 0;
    // If the engine call yields no value, the fallback equals the last number, so it reads as no
    // new frame.
    const auto n = qint16(ZORB_CALL(video_, ZORBGetFrameNum).value_or(lastFrameNumber_));
    if (n == lastFrameNumber_)
        return Capture::None;
    // Noted before the frame is read, so an unusable frame is reported once and not fetched again
    // on the next call.
    lastFrameNumber_ = n;
    int16_t width = 0, height = 0;
    const int32_t length =
        ZORB_CALL(video_, ZORBGetFrame, current_.data(), kFrameCapacity, &width, &height).value_or(0);
    currentLength_ = std::clamp(length, 0, kFrameCapacity);
    return currentLength_ > 0 ? Capture::Frame : Capture::Unusable;
}

OutgoingVideo::Message OutgoingVideo::compose(bool keyFrameRequested)
{
    const int32_t length = currentLength_;
    // Past this check the length is nonzero, so it cannot match a reference length of 0 and the
    // first frame goes whole.
    if (length == 0)
        return {};
    composedLength_ = length;
    // A delta only makes sense against a frame of the same format that the
    // peer holds; anything else goes as a key frame.
    if (!keyFrameRequested && length == referenceLength_)
        return {composeDelta(length), false};
    return {composeKey(length), true};
}

QByteArray OutgoingVideo::composeDelta(int32_t length)
{
    threshold_ = schedule_.next(threshold_);
    ZORB_CALL(video_, ZORBDeltaFrame, reference_.data(), current_.data(), length, threshold_, delta_.data());
    int32_t packedLength = 0;
    const int32_t packed =
        ZORB_CALL(video_, ZORBEncodeDeltaFrame, length, delta_.data(), &packedLength, packed_.data()).value_or(0);
    if (!packedSmaller(packed, packedLength, length)) {
        // The raw frame goes out instead of the delta, so the pending picture is the exact current
        // frame.
        std::copy_n(current_.begin(), length, lastSent_.begin());
        return composeDataMessage(ZORB_TAG_PICTURE, bytesOf(current_, length));
    }
    // The peer's frame becomes its old one with the delta applied, which
    // lacks the changes that fell under the threshold.
    ZORB_CALL(video_, ZORBApplyDelta, reference_.data(), delta_.data(), length, lastSent_.data());
    return composeDataMessage(ZORB_TAG_PACKED_DELTA, bytesOf(packed_, packedLength));
}

QByteArray OutgoingVideo::composeKey(int32_t length)
{
    int32_t packedLength = 0;
    const int32_t packed =
        ZORB_CALL(video_, ZORBEncodeFullFrame, length, current_.data(), &packedLength, packed_.data()).value_or(0);
    std::copy_n(current_.begin(), length, lastSent_.begin());
    if (!packedSmaller(packed, packedLength, length))
        return composeDataMessage(ZORB_TAG_PICTURE, bytesOf(current_, length));
    return composeDataMessage(ZORB_TAG_PACKED_FULL, bytesOf(packed_, packedLength));
}

void OutgoingVideo::accepted()
{
    // Uses the length saved by compose, because a later fetch or dropFrame may have changed the
    // current one.
    std::copy_n(lastSent_.begin(), composedLength_, reference_.begin());
    referenceLength_ = composedLength_;
}

}  // namespace zorbi
