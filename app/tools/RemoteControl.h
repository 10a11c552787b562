// Remote device control: the commands a peer sends us ("RMC;..."), obeyed
// only as far as our user allows, and the actions of frmRemote, which work on
// our own devices in Local mode and become commands to the peer in Remote mode.
// The local buttons and the peer's commands move two separate zoom-and-pan
// sets; both last for the whole run.
#pragma once

#include "peer/ControlMessage.h"

#include <QObject>
#include <QString>

#include <functional>

namespace zorbi {

class EngineLibrary;

// The devices a command works on (the media loop's video and microphone
// steps and its audio quality).
class RemoteDevices {
public:
    virtual ~RemoteDevices() = default;
    virtual void videoOn() = 0;
    virtual void videoOff() = 0;
    virtual void openMicrophone() = 0;
    virtual void closeMicrophone() = 0;
    virtual void setAudioQuality(qint16 quality) = 0;
};

// What our user allows a peer to control (the two boxes of frmImageCap).
struct RemotePermissions {
    bool video = false;  // video on/off, zoom and pan
    bool audio = false;  // microphone and speech quality
};

// The pictures of the remote-control indicator, by their element number.
enum class RemoteIndicator { PanLeft = 0, PanRight = 1, PanDown = 2, PanUp = 3, ZoomIn = 4, ZoomOut = 5 };

struct ZoomPan {
    qint16 zoom = 0;
    qint16 panX = 128;
    qint16 panY = 128;
    friend bool operator==(const ZoomPan&, const ZoomPan&) = default;
};

class RemoteControl : public QObject {
    Q_OBJECT
public:
    static constexpr qint16 kStep = 20;
    static constexpr qint16 kMax = 255;

    // Sends a control message to the peer; what it returns is not looked at.
    using Sender = std::function<qint64(const QString& message)>;

    RemoteControl(EngineLibrary& video, RemoteDevices& devices, Sender send,
                  std::function<RemotePermissions()> permissions, std::function<QString()> driverName,
                  std::function<QString()> ownAddress, QObject* parent = nullptr);

    // A remote-control message from the peer of the call, as the peer link
    // parsed it.
    void handle(const ControlMessage& message);

    // frmRemote. Remote mode asks the peer for its device name and address.
    void setRemoteMode(bool remote);
    bool remoteMode() const { return remote_; }
    // A click on button 1..9 of the video toolbar; `down` is button 1's state.
    void videoButton(int index, bool down);
    // The audio toggle switched on or off.
    void audioSwitch(bool on);
    // "Phone" (false) or "Radio" (true) chosen.
    void qualityOption(bool radio);

    const ZoomPan& localSet() const { return local_; }
    const ZoomPan& receivedSet() const { return received_; }

    // The leading signed decimal number of a step argument; 0 when there is none.
    static int leadingNumber(const QString& text);

signals:
    // The last zoom or pan action, local or received.
    void indicatorShown(zorbi::RemoteIndicator picture);
    // The peer's answer to our query.
    void peerDeviceReported(const QString& driverName, const QString& address);

private:
    enum class Axis { Zoom, PanX, PanY };
    void move(ZoomPan& set, Axis axis, int step);
    void applyZoom(const ZoomPan& set);
    void applyPan(const ZoomPan& set);
    void send(const QString& message);

    EngineLibrary& video_;
    RemoteDevices& devices_;
    Sender send_;
    std::function<RemotePermissions()> permissions_;
    std::function<QString()> driverName_;
    std::function<QString()> ownAddress_;
    ZoomPan local_;
    ZoomPan received_;
    bool remote_ = false;
};

}  // namespace zorbi
