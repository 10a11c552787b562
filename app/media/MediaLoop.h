// The 10 ms media loop: each tick services the devices (speaker indicator,
// capture rate and format, speech capture, frame grabbing), and during a call
// plays received speech, advances the call timer and the rate readouts, and
// sends at most one chat line, one speech packet and one video frame. Received
// data messages come in through receive() and go to the engines.
#pragma once

#include "media/CaptureSupervisor.h"
#include "media/DeviceProblems.h"
#include "media/OutgoingVideo.h"
#include "media/PeriodicStep.h"
#include "media/ReceivedSpeech.h"
#include "media/SpeechRing.h"
#include "peer/PeerLink.h"
#include "zrbaud20.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zorbi {

class EngineLibrary;

class ChatQueue;
class MediaLoopSurface;
struct ProgramValues;

class MediaLoop {
public:
    // Takes a whole data message; returns the bytes the connection accepted.
    using Sender = std::function<qint64(QByteArrayView message)>;
    // Milliseconds on a clock that only moves forward.
    using MillisecondsClock = std::function<qint64()>;

    static constexpr int32_t kFrameCapacity = OutgoingVideo::kFrameCapacity;
    static constexpr int32_t kPayloadCapacity = 29000;
    static constexpr int kRecordBytes = ZORB_AUDIO_BLOCK_BYTES;
    static constexpr qint16 kSpeakerClosed = 1;
    static constexpr qint16 kSpeakerOpen = 3;
    // The least time the remote-control indicator stays up after a command.
    static constexpr qint64 kRemoteIndicatorMs = 300;
    static const char* const kFormatMessage;

    MediaLoop(EngineLibrary& video, EngineLibrary& audio, ProgramValues& values, MediaLoopSurface& surface,
              ChatQueue& chat, Sender send, MillisecondsClock clock = steadyMilliseconds);

    static qint64 steadyMilliseconds();

    // One 10 ms step.
    void tick();
    // A complete data message (header and payload, no trailer) from one side.
    void receive(QByteArrayView message, DataSide side);
    // Pieces received on the data connection, counted before reassembly.
    void addBytesIn(qint64 count) { bytesIn_ += count; }

    void getNewFrame();
    void videoOn();
    void videoOff();
    void openMicrophone();
    void closeMicrophone();

    // A data connection came up: both speech ring indices to 1.
    void resetSpeechRing() { speechRing_.reset(); }
    // The data connection went down: counters, queues, readouts, toolbar,
    // logo and the pictures still queued in the engine.
    void callReset();

    // "OK" of the information window: after the format message it opens the
    // capture driver's format dialog.
    void informationAcknowledged();

    // A zoom or pan command just showed the remote-control indicator: it is
    // hidden once kRemoteIndicatorMs have passed since the latest one.
    void holdRemoteIndicator();

    // The microphone test of the options window: recorded speech is kept,
    // held at the ring's last slot, and the microphone opens unless Talk
    // has it open already.
    void startMicrophoneTest();
    // The test ends (the window goes, or a call comes up): the microphone
    // closes if the test opened it and Talk has not taken it over since.
    void endMicrophoneTest();
    bool testing() const { return testing_; }
    // 0 phone, 1 radio.
    void setAudioQuality(qint16 quality) { audioQuality_ = quality; }
    qint16 audioQuality() const { return audioQuality_; }

    // The camera followed on each tick.
    CaptureSupervisor& capture() { return capture_; }
    // The names the microphone and the speaker open under, for what is told
    // when they do not.
    void setSoundDeviceNames(const QString& microphone, const QString& speaker);
    // A microphone or speaker open gave `result`: a new problem is told once.
    void noteSoundOpen(SoundRole role, int32_t result);
    // Why the sound devices did not open last, empty when they did.
    QString soundStatus() const;

    qint16 speakerState() const { return speakerState_; }
    SpeechRing& speechRing() { return speechRing_; }
    const ReceivedSpeech& receivedSpeech() const { return receivedSpeech_; }
    bool formatErrorRaised() const { return formatError_; }
    QByteArrayView currentFrame() const { return outgoing_.currentFrame(); }
    // The frame the peer is known to hold (empty before the first accepted frame).
    QByteArrayView referenceFrame() const { return outgoing_.referenceFrame(); }

    struct Counters {
        qint32 framesOut = 0;
        qint32 framesIn = 0;
        qint64 bytesOut = 0;
        qint64 bytesIn = 0;
    };
    Counters counters() const { return {framesOut_, framesIn_, bytesOut_, bytesIn_}; }

private:
    void expireRemoteIndicator(qint64 now);
    void updateSpeaker();
    void sampleCaptureRate();
    void captureSpeech();
    void reportBadMicrophone();
    void playSpeech();
    void showCallRates();
    bool sendChat();
    void sendSpeech();
    void sendVideo();
    void receivePicture(int32_t width, DataSide side);
    qint64 sendData(QByteArrayView message);

    EngineLibrary& video_;
    EngineLibrary& audio_;
    ProgramValues& values_;
    MediaLoopSurface& surface_;
    ChatQueue& chat_;
    Sender send_;
    MillisecondsClock clock_;

    // Video out.
    CaptureSupervisor capture_;
    PeriodicStep cameraCheck_{100};
    OutgoingVideo outgoing_;
    bool formatError_ = false;

    // Speech.
    SpeechRing speechRing_;
    ReceivedSpeech receivedSpeech_;
    std::vector<uint8_t> record_;
    std::vector<uint8_t> payload_;
    qint16 speakerState_ = kSpeakerClosed;
    intptr_t audioOutHandle_ = 0;
    qint16 audioQuality_ = 0;
    bool testing_ = false;
    QString soundNames_[2] = {QStringLiteral("default"), QStringLiteral("default")};  // by SoundRole
    QString soundProblems_[2];
    // The microphone is open because the test opened it.
    bool testMicrophone_ = false;
    // An unusable microphone file was reported and has not opened since.
    bool badMicrophoneReported_ = false;

    // Periodic steps and readouts.
    bool remoteIndicatorHeld_ = false;
    qint64 remoteIndicatorUntil_ = 0;
    bool captureSnapshotTaken_ = false;
    qint16 captureSnapshot_ = 0;
    int captureWidth_ = 0;
    int captureHeight_ = 0;
    PeriodicStep captureRate_{5000};
    PeriodicStep callSecond_{1000};
    PeriodicStep callRates_{10000};
    qint32 framesOut_ = 0;
    qint32 framesIn_ = 0;
    qint64 bytesOut_ = 0;
    qint64 bytesIn_ = 0;
};

}  // namespace zorbi
