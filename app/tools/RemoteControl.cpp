/*
 * Carries out remote-control commands in both directions. Messages from the peer enter at handle,
 * which checks our user's permissions and then works the devices or the received zoom-and-pan set.
 * Actions of our own window enter through the button, switch and option methods, and remote_
 * decides whether they work our devices or are sent to the peer. Both kinds of zoom and pan go
 * through move, which limits the value, stores it and hands it to the video library.
 */
#include "tools/RemoteControl.h"

#include "platform/LibraryBinding.h"
#include "zrbaud20.h"

#include <algorithm>
#include <limits>

namespace zorbi {

namespace {

// Summed in a wide type: a peer's step is outside input.
qint16 movedBy(qint16 value, int step)
{
    // The result stays within 0 to 255: 250 plus 20 stops at 255, and 10 minus 20 stops at 0.
    return qint16(std::clamp<long long>(0LL + value + step, 0, RemoteControl::kMax));
}

}  // namespace

RemoteControl::RemoteControl(EngineLibrary& video, RemoteDevices& devices, Sender send,
                             std::function<RemotePermissions()> permissions, std::function<QString()> driverName,
                             std::function<QString()> ownAddress, QObject* parent)
    : QObject(parent),
      video_(video),
      devices_(devices),
      send_(std::move(send)),
      permissions_(std::move(permissions)),
      driverName_(std::move(driverName)),
      ownAddress_(std::move(ownAddress))
{
}

int RemoteControl::leadingNumber(const QString& text)
{
    // Like reading a number off the front of the text: blanks, an optional
    // sign, then digits; anything else ends it. Huge values saturate.
    qsizetype i = 0;
    // For "  -20" the blanks are skipped, the sign is noted, and the digits build 2 and then 20,
    // giving -20. Text without leading digits, or a sign alone, gives 0.
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long value = 0;
    // isDigit also accepts digits of other scripts, for which subtracting '0' would give nonsense,
    // hence the limit to ASCII. Capping at every digit keeps the product far inside long long, and
    // the negated cap still fits an int.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i)
        value = std::min<long long>(value * 10 + (text[i].unicode() - '0'), std::numeric_limits<int>::max());
    return int(negative ? -value : value);
}

void RemoteControl::handle(const ControlMessage& message)
{
    // In "RMC;ZOOM;20;<E>" these two fields are ZOOM and 20.
    const QString command = message.field(2);
    const QString argument = message.field(3);
    // Nobody but our own user decides what the peer may work.
    const RemotePermissions allowed = permissions_ ? permissions_() : RemotePermissions{};
    // Without a permissions callback, both groups are refused. A refused command is dropped
    // without an answer to the peer. QRY and QRS belong to neither group and pass whatever the
    // boxes say.
    const bool videoCommand = command == u"VID" || command == u"ZOOM" || command == u"PANX" || command == u"PANY";
    const bool audioCommand = command == u"AUD" || command == u"ADQ";
    if ((videoCommand && !allowed.video) || (audioCommand && !allowed.audio))
        return;

    if (command == u"VID") {
        if (argument == u"ON")
            devices_.videoOn();
        else if (argument == u"OFF")
            devices_.videoOff();
    } else if (command == u"AUD") {
        if (argument == u"ON")
            devices_.openMicrophone();
        else if (argument == u"OFF")
            devices_.closeMicrophone();
    } else if (command == u"ADQ") {
        if (argument == u"PHN")
            devices_.setAudioQuality(ZORB_QUALITY_PHONE);
        else if (argument == u"RAD")
            devices_.setAudioQuality(ZORB_QUALITY_RADIO);
    } else if (command == u"ZOOM" || command == u"PANX" || command == u"PANY") {
        const int step = leadingNumber(argument);
        const Axis axis = command == u"ZOOM" ? Axis::Zoom : command == u"PANX" ? Axis::PanX : Axis::PanY;
        // Works on the received set, so the peer's steps start from where its own last ones ended,
        // not from our local buttons' position.
        move(received_, axis, step);
        // Only the sign picks the picture, with 0 counted as downward. The picture is shown even
        // when the value was already at its limit.
        const bool up = step > 0;
        switch (axis) {
        case Axis::Zoom:
            emit indicatorShown(up ? RemoteIndicator::ZoomIn : RemoteIndicator::ZoomOut);
            break;
        case Axis::PanX:
            emit indicatorShown(up ? RemoteIndicator::PanRight : RemoteIndicator::PanLeft);
            break;
        case Axis::PanY:
            emit indicatorShown(up ? RemoteIndicator::PanUp : RemoteIndicator::PanDown);
            break;
        }
    } else if (command == u"QRY") {
        // The driver name and address land in fields 3 and 4, which is where the QRS branch below
        // reads them on the other side.
        send("RMC;QRS;" + (driverName_ ? driverName_() : QString()) + ";" + (ownAddress_ ? ownAddress_() : QString())
             + ";<E>");
    } else if (command == u"QRS") {
        emit peerDeviceReported(argument, message.field(4));
    }
}

void RemoteControl::move(ZoomPan& set, Axis axis, int step)
{
    // The new value is stored before it is applied, because the apply methods read the whole set.
    switch (axis) {
    case Axis::Zoom:
        set.zoom = movedBy(set.zoom, step);
        applyZoom(set);
        break;
    case Axis::PanX:
        set.panX = movedBy(set.panX, step);
        applyPan(set);
        break;
    case Axis::PanY:
        set.panY = movedBy(set.panY, step);
        applyPan(set);
        break;
    }
}

void RemoteControl::applyZoom(const ZoomPan& set)
{
    ZORB_CALL(video_, ZORBDoLocalZoom, set.zoom);
}

void RemoteControl::applyPan(const ZoomPan& set)
{
    // The library takes both pan coordinates at once, so a step on one axis repeats the stored
    // value of the other.
    ZORB_CALL(video_, ZORBDoLocalPan, set.panX, set.panY);
}

void RemoteControl::send(const QString& message)
{
    // A command the connection does not take is lost.
    if (send_)
        send_(message);
}

void RemoteControl::setRemoteMode(bool remote)
{
    // The query goes out only on entering Remote mode. The answer comes later as a QRS message
    // through handle and is passed on by peerDeviceReported.
    remote_ = remote;
    if (remote)
        send("RMC;QRY;<E>");
}

void RemoteControl::videoButton(int index, bool down)
{
    struct Button {
        int index;
        Axis axis;
        int step;
        RemoteIndicator picture;
        const char* command;
    };
    // The step appears twice, as kStep for our own camera and as text for the peer; change both
    // together or the two modes move by different amounts.
    static constexpr Button kButtons[] = {
        {3, Axis::Zoom, kStep, RemoteIndicator::ZoomIn, "ZOOM;20"},
        {4, Axis::Zoom, -kStep, RemoteIndicator::ZoomOut, "ZOOM;-20"},
        {6, Axis::PanX, -kStep, RemoteIndicator::PanLeft, "PANX;-20"},
        {7, Axis::PanX, kStep, RemoteIndicator::PanRight, "PANX;20"},
        {8, Axis::PanY, kStep, RemoteIndicator::PanUp, "PANY;20"},
        {9, Axis::PanY, -kStep, RemoteIndicator::PanDown, "PANY;-20"},
    };
    // Button 1 is the one that uses `down`; the rest act once per click.
    if (index == 1) {
        if (remote_)
            send(QString("RMC;") + (down ? "VID;ON" : "VID;OFF") + ";<E>");
        else
            down ? devices_.videoOn() : devices_.videoOff();
        return;
    }
    const auto* button =
        std::find_if(std::begin(kButtons), std::end(kButtons), [index](const Button& b) { return b.index == index; });
    if (button == std::end(kButtons))
        return;  // a separator
    // In Remote mode neither the local set nor the indicator changes, since the movement happens
    // on the peer's side.
    if (remote_) {
        send(QString("RMC;") + button->command + ";<E>");
        return;
    }
    move(local_, button->axis, button->step);
    emit indicatorShown(button->picture);
}

void RemoteControl::audioSwitch(bool on)
{
    if (remote_)
        send(on ? "RMC;AUD;ON;" : "RMC;AUD;OFF;");
    else
        on ? devices_.openMicrophone() : devices_.closeMicrophone();
}

void RemoteControl::qualityOption(bool radio)
{
    if (remote_)
        send(radio ? "RMC;ADQ;RAD;" : "RMC;ADQ;PHN;");
    else
        devices_.setAudioQuality(radio ? 1 : 0);
}

}  // namespace zorbi
