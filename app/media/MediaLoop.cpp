#include "media/MediaLoop.h"

#include "media/ChatQueue.h"
#include "media/ChatText.h"
#include "media/MediaLoopSurface.h"
#include "peer/DataMessage.h"
#include "platform/LibraryBinding.h"
#include "platform/WireText.h"
#include "settings/ProgramValues.h"
#include "zrbaud20.h"
#include "zrbeng21.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zorbi {

namespace {

constexpr int kCaptureFrameNumbers = 4096;
constexpr int kPlayAfterBlocks = 4;

// Events per second over a span of milliseconds; 0 over no time at all.
double perSecond(qint64 count, qint64 elapsedMs)
{
    return elapsedMs > 0 ? double(count) * 1000.0 / double(elapsedMs) : 0.0;
}

}  // namespace

const char* const MediaLoop::kFormatMessage =
    "The video format is not correct.  Set your Video size to 160x120.  Zorbi supports the following formats: "
    "4 bit (16 greys), 6 bit (64 greys), 8 bit (256 greys), 16 bit (Thousands of Colors, RGBH) and 24 bit "
    "(Millions of Colors, RGBT)";

MediaLoop::MediaLoop(EngineLibrary& video, EngineLibrary& audio, ProgramValues& values, MediaLoopSurface& surface,
                     ChatQueue& chat, Sender send, MillisecondsClock clock)
    : video_(video),
      audio_(audio),
      values_(values),
      surface_(surface),
      chat_(chat),
      send_(std::move(send)),
      clock_(std::move(clock)),
      capture_(video, values, surface),
      outgoing_(video),
      record_(kRecordBytes),
      payload_(kPayloadCapacity)
{
}

qint64 MediaLoop::steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void MediaLoop::tick()
{
    const qint64 now = clock_();

    // The windows and devices are serviced in and out of calls.
    surface_.dockSelfView();
    expireRemoteIndicator(now);
    updateSpeaker();
    if (captureRate_.fire(now) > 0)
        sampleCaptureRate();
    if (cameraCheck_.fire(now) > 0)
        capture_.follow();

    // Speech recorded outside a call is discarded, except in the microphone test.
    if (ZORB_CALL(audio_, ZORBStatusAudioIn, values_.audioInHandle).value_or(0) > 0) {
        captureSpeech();
        if (values_.mediaState != MediaState::kCallUp && !testing_)
            speechRing_.reset();
        if (testing_)
            surface_.showAudioTestProgress(speechRing_.writeIndex());
    }

    // The next frame is grabbed only once no speech waits to go out.
    if (values_.videoOn && values_.capturePresent && speechRing_.empty())
        ZORB_CALL(video_, ZORBGrabFrameNoStop, values_.captureWindow);

    // Outside a call the call timer and the rate readouts stay a full
    // period away, so that each starts afresh when a call comes up.
    if (values_.mediaState != MediaState::kCallUp) {
        callSecond_.restart(now);
        callRates_.restart(now);
        return;
    }

    // Received speech plays, the call duration and the rates advance.
    if (receivedSpeech_.count() > kPlayAfterBlocks || speakerState_ == kSpeakerOpen)
        playSpeech();
    // A tick late by more than a second still counts every second that passed.
    for (int seconds = callSecond_.fire(now); seconds > 0; --seconds)
        surface_.advanceCallDuration();
    if (callRates_.fire(now) > 0)
        showCallRates();

    // At most one chat line, one speech packet and one frame go out; a line
    // that does not go out blocks the rest.
    if (!sendChat())
        return;
    sendSpeech();
    if (!values_.videoOn || !values_.capturePresent)
        return;
    getNewFrame();
    if (!outgoing_.currentFrame().isEmpty())
        sendVideo();
}

void MediaLoop::holdRemoteIndicator()
{
    remoteIndicatorHeld_ = true;
    remoteIndicatorUntil_ = clock_() + kRemoteIndicatorMs;
}

void MediaLoop::expireRemoteIndicator(qint64 now)
{
    if (!remoteIndicatorHeld_ || now < remoteIndicatorUntil_)
        return;
    surface_.hideRemoteIndicator();
    remoteIndicatorHeld_ = false;
}

void MediaLoop::updateSpeaker()
{
    const bool on = ZORB_CALL(audio_, ZORBStatusAudioOut, audioOutHandle_).value_or(0) > 0;
    surface_.showSpeaker(on);
    speakerState_ = on ? kSpeakerOpen : kSpeakerClosed;
}

void MediaLoop::sampleCaptureRate()
{
    const auto n = qint16(ZORB_CALL(video_, ZORBGetFrameNum).value_or(0));
    if (!captureSnapshotTaken_) {
        captureSnapshot_ = n;
        captureSnapshotTaken_ = true;
    }
    const int frames = captureSnapshot_ > n ? n + kCaptureFrameNumbers - captureSnapshot_ : n - captureSnapshot_;
    surface_.setReadout(RateReadout::FpsCap, rateCaption(perSecond(frames, captureRate_.elapsedMs())));
    captureSnapshot_ = n;

    if (!values_.capturePresent)
        return;
    int16_t width = 0, height = 0, bits = 0, compression = 0, source = 0, format = 0, display = 0;
    const auto read = ZORB_CALL(video_, ZORBGetVideoSettings, values_.captureWindow, &width, &height, &bits,
                                &compression, &source, &format, &display);
    if (!read || *read < 0 || width <= 0 || height <= 0)
        return;
    if (width != captureWidth_ || height != captureHeight_) {
        surface_.fitSelfView(width, height);
        captureWidth_ = width;
        captureHeight_ = height;
    }
}

void MediaLoop::captureSpeech()
{
    const int32_t n = ZORB_CALL(audio_, ZORBGetAudioIn, record_.data()).value_or(0);
    if (n <= 0)
        return;
    SpeechRing::Slot& slot = speechRing_.writeSlot();
    // A whole recorded block makes one packet the slot always has room for.
    static_assert(ZORB_GSM_PACKET_BYTES(kRecordBytes) <= SpeechRing::kSlotBytes);
    slot.length = ZORB_CALL(audio_, ZORBCompressAudioGSM, record_.data(), int16_t(std::min(n, kRecordBytes)),
                            audioQuality_, slot.bytes.data())
                      .value_or(0);
    speechRing_.commit(testing_);
}

void MediaLoop::playSpeech()
{
    if (receivedSpeech_.count() == 0)
        return;
    if (speakerState_ == kSpeakerClosed) {
        const auto opened = ZORB_CALL(audio_, ZORBInitAudioOut, 0, 0, &audioOutHandle_);
        if (opened)
            noteSoundOpen(SoundRole::Speaker, *opened);
        if (opened == ZORB_AUDIO_OK)
            speakerState_ = kSpeakerOpen;
    }
    for (int i = 1; i <= receivedSpeech_.count(); ++i) {
        const ReceivedSpeech::Slot& slot = receivedSpeech_.slot(i);
        if (ZORB_CALL(audio_, ZORBSetAudioOut, audioOutHandle_, slot.samples.data(), int16_t(slot.length)) != 0)
            speakerState_ = kSpeakerClosed;
    }
    // A refused block keeps the whole queue for the next tick.
    if (speakerState_ == kSpeakerOpen)
        receivedSpeech_.clear();
}

void MediaLoop::showCallRates()
{
    // Divided by the time that really passed: exactly the period on time.
    const qint64 elapsedMs = callRates_.elapsedMs();
    surface_.setReadout(RateReadout::FpsOut, rateCaption(perSecond(framesOut_, elapsedMs)));
    surface_.setReadout(RateReadout::FpsIn, rateCaption(perSecond(framesIn_, elapsedMs)));
    framesOut_ = framesIn_ = 0;
    // Whole bits per second, the fraction dropped.
    auto bitsPerSecond = [elapsedMs](qint64 bytes) {
        return elapsedMs > 0 ? double(bytes * 8 * 1000 / elapsedMs) : 0.0;
    };
    surface_.setReadout(RateReadout::ThOut, rateCaption(bitsPerSecond(bytesOut_)));
    surface_.setReadout(RateReadout::ThIn, rateCaption(bitsPerSecond(bytesIn_)));
    bytesOut_ = bytesIn_ = 0;
}

bool MediaLoop::sendChat()
{
    if (chat_.empty())
        return true;
    if (sendData(composeDataMessage(ZORB_TAG_TEXT, chatPayload(chat_.oldest()))) <= 0)
        return false;
    chat_.advanceRead();
    return true;
}

void MediaLoop::sendSpeech()
{
    if (speechRing_.empty())
        return;
    if (sendData(composeDataMessage(ZORB_TAG_SPEECH, speechRing_.readBytes())) > 0)
        speechRing_.advanceRead();
}

void MediaLoop::getNewFrame()
{
    if (!values_.capturePresent) {
        outgoing_.dropFrame();
        return;
    }
    if (outgoing_.fetch() != OutgoingVideo::Capture::Unusable)
        return;
    videoOff();
    formatError_ = true;
    surface_.showInformation(kFormatMessage);
}

void MediaLoop::informationAcknowledged()
{
    if (!formatError_)
        return;
    ZORB_CALL(video_, ZORBDlgVideoFormat, values_.captureWindow);
    formatError_ = false;
}

void MediaLoop::sendVideo()
{
    const OutgoingVideo::Message message = outgoing_.compose(values_.keyFrameRequest);
    // A key frame answers the request even if the connection does not take it.
    if (message.keyFrame)
        values_.keyFrameRequest = false;
    // A frame the connection does not take is dropped; the peer's frame stays.
    if (sendData(message.bytes) <= 0)
        return;
    ++framesOut_;
    outgoing_.accepted();
}

qint64 MediaLoop::sendData(QByteArrayView message)
{
    if (message.isEmpty())
        return 0;
    const qint64 accepted = send_(message);
    if (accepted > 0)
        bytesOut_ += accepted;
    return accepted;
}

void MediaLoop::receive(QByteArrayView message, DataSide side)
{
    int16_t kind = ZORB_KIND_NOTHING;
    const auto result = ZORB_CALL(video_, ZORBProcessData, reinterpret_cast<const uint8_t*>(message.data()),
                                  int32_t(message.size()), payload_.data(), kPayloadCapacity, &kind);
    if (!result)
        return;
    const int32_t length = std::clamp(*result, -1, kPayloadCapacity);
    switch (kind) {
    case ZORB_KIND_PICTURE:
        receivePicture(*result, side);
        break;
    case ZORB_KIND_SPEECH:
        receivedSpeech_.add(payload_.data(), length, [this](const uint8_t* packet, int16_t bytes, uint8_t* samples) {
            return ZORB_CALL(audio_, ZORBUnCompressAudioGSM, packet, bytes, samples).value_or(0);
        });
        break;
    case ZORB_KIND_TEXT:
        if (length >= 0)
            surface_.receiveChatLine(wireTextFromBytes(QByteArrayView(payload_.data(), length)));
        break;
    default:
        break;
    }
}

void MediaLoop::receivePicture(int32_t width, DataSide side)
{
    // A picture the engine did not queue (queue full, no memory, unusable)
    // is not one received.
    if (width <= 0)
        return;
    if (side == DataSide::Client) {
        surface_.setReceivedWidth(width);
        if (width > surface_.displayWidth())
            surface_.runLargeSize();
    } else if (width == 320 && surface_.displayWidth() == 160) {
        surface_.runLargeSize();
    }
    ++framesIn_;
    surface_.setLogoShown(false);
}

void MediaLoop::videoOn()
{
    ZORB_CALL(video_, ZORBGrabFrameNoStop, values_.captureWindow);
    surface_.showCamera(true);
    ZORB_CALL(video_, ZORBPreviewRate, values_.captureWindow, values_.previewRate);
    surface_.setVideoButtonPressed(true);
    ZORB_CALL(video_, ZORBSetCapStatus, int16_t(1));
    values_.videoOn = true;
    getNewFrame();
}

void MediaLoop::videoOff()
{
    surface_.showCamera(false);
    surface_.setVideoButtonPressed(false);
    ZORB_CALL(video_, ZORBPreviewRate, values_.captureWindow, int16_t(0));
    ZORB_CALL(video_, ZORBSetCapStatus, int16_t(0));
    values_.videoOn = false;
}

void MediaLoop::startMicrophoneTest()
{
    testing_ = true;
    if (values_.microphoneState == MicrophoneState::kOpen)
        return;
    openMicrophone();
    testMicrophone_ = values_.microphoneState == MicrophoneState::kOpen;
}

void MediaLoop::endMicrophoneTest()
{
    testing_ = false;
    // Left open, the test's microphone would send speech into the next call
    // without Talk.
    if (!testMicrophone_)
        return;
    closeMicrophone();
    // The blocks it recorded that were not collected yet outlive the close;
    // they are the test's, and must not go out in a call that comes up next.
    while (ZORB_CALL(audio_, ZORBStatusAudioIn, values_.audioInHandle).value_or(0) > 0
           && ZORB_CALL(audio_, ZORBGetAudioIn, record_.data()).value_or(0) > 0) {
    }
}

void MediaLoop::openMicrophone()
{
    // Opened by Talk or by the peer, the microphone is no longer the test's.
    testMicrophone_ = false;
    auto opened = ZORB_CALL(audio_, ZORBInitAudioIn, 0, 0, &values_.audioInHandle);
    if (opened != 0) {
        // The device may be held by our own playback.
        ZORB_CALL(audio_, ZORBCloseAudioOut, audioOutHandle_);
        speakerState_ = kSpeakerClosed;
        opened = ZORB_CALL(audio_, ZORBInitAudioIn, 0, 0, &values_.audioInHandle);
    }
    // Without the library there is nothing to open; start-up has said so.
    // A microphone file (the virtual device) that cannot be used is told
    // in the status; a device that cannot be opened, in the log.
    if (opened == ZORB_AUDIO_BAD_FORMAT && !qEnvironmentVariableIsEmpty("ZORBI_AUDIO_IN"))
        reportBadMicrophone();
    else if (opened)
        noteSoundOpen(SoundRole::Microphone, *opened);
    if (opened != 0)
        return;
    if (badMicrophoneReported_)
        surface_.showStatus({});
    badMicrophoneReported_ = false;
    values_.microphoneState = MicrophoneState::kOpen;
    surface_.showMicrophone(true);
}

void MediaLoop::setSoundDeviceNames(const QString& microphone, const QString& speaker)
{
    soundNames_[int(SoundRole::Microphone)] = microphone;
    soundNames_[int(SoundRole::Speaker)] = speaker;
}

void MediaLoop::noteSoundOpen(SoundRole role, int32_t result)
{
    const QString text = soundProblem(role, result, soundNames_[int(role)]);
    QString& last = soundProblems_[int(role)];
    if (text == last)
        return;
    last = text;
    if (!text.isEmpty())
        surface_.reportDeviceProblem(text);
}

QString MediaLoop::soundStatus() const
{
    QStringList problems;
    for (const QString& problem : soundProblems_)
        if (!problem.isEmpty())
            problems << problem;
    return problems.join(' ');
}

void MediaLoop::reportBadMicrophone()
{
    // Each Talk tries again; the user is told once, until the file is mended.
    if (badMicrophoneReported_)
        return;
    badMicrophoneReported_ = true;
    // The audio engine names the file on standard error itself, once per file.
    surface_.showStatus(QStringLiteral("the microphone file %1 is not a PCM mono WAV file")
                            .arg(qEnvironmentVariable("ZORBI_AUDIO_IN")));
}

void MediaLoop::closeMicrophone()
{
    testMicrophone_ = false;
    ZORB_CALL(audio_, ZORBCloseAudioIn, values_.audioInHandle);
    values_.microphoneState = MicrophoneState::kClosed;
    surface_.showMicrophone(false);
}

void MediaLoop::callReset()
{
    framesIn_ = framesOut_ = 0;
    bytesIn_ = bytesOut_ = 0;
    chat_.reset();
    speechRing_.reset();
    // Speech of this call must not play at the start of the next.
    receivedSpeech_.clear();
    for (RateReadout readout : {RateReadout::FpsIn, RateReadout::FpsOut, RateReadout::ThIn, RateReadout::ThOut})
        surface_.setReadout(readout, QStringLiteral("0.0"));
    surface_.setCallUp(false);
    surface_.setLogoShown(true);
    ZORB_CALL(video_, ZORBFlushEvents);
}

}  // namespace zorbi
