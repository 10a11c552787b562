/*
 * Joins the sockets of a call to signals the rest of the program can act on. Bytes from the two
 * control connections are turned into text, parsed once and sorted by the action found; bytes from
 * the two data connections go through one reassembler per side, so partial messages of the two
 * never mix. Sending runs the other way and picks a connection afresh on each call. The only state
 * that changes here is in the two reassemblers, which resetReassembly clears between connections.
 */
#include "peer/PeerLink.h"

#include "platform/WireText.h"

namespace zorbi {

// The components are held by reference and must outlive this object. Passing this as the context
// drops the connections when it is destroyed, so the lambdas cannot run on a dead link.
PeerLink::PeerLink(TcpComponents& tcp, QObject* parent) : QObject(parent), tcp_(tcp)
{
    connect(&tcp_.ipdControl, &IpDaemon::dataIn, this,
            [this](int id, const QByteArray& bytes, bool) { dispatchListenerMessage(id, wireTextFromBytes(bytes)); });
    connect(&tcp_.ippControl, &IpPort::dataIn, this,
            [this](const QByteArray& bytes, bool) { dispatchClientMessage(wireTextFromBytes(bytes)); });
    connect(&tcp_.ipdZorb, &IpDaemon::dataIn, this,
            [this](int id, const QByteArray& bytes, bool) { onListenerData(id, bytes); });
    connect(&tcp_.ippClient, &IpPort::dataIn, this, [this](const QByteArray& bytes, bool) { onClientData(bytes); });
}

qint64 PeerLink::sendControl(const QString& text)
{
    const QByteArray bytes = wireBytesFromText(text);
    // The choice rests on the connected state alone: if the listener's send accepts nothing, the
    // client is not tried as a second route.
    if (tcp_.ipdControl.isConnected(1))
        return tcp_.ipdControl.send(1, bytes);
    if (tcp_.ippControl.isConnected())
        return tcp_.ippControl.send(bytes);
    return 0;
}

qint64 PeerLink::sendData(QByteArrayView message)
{
    qint64 accepted = 0;
    if (tcp_.ipdZorb.isConnected(1))
        accepted = tcp_.ipdZorb.send(1, message);
    else if (tcp_.ippClient.isConnected())
        accepted = tcp_.ippClient.send(message);
    // Zero or a negative result goes back to the caller but is not reported as traffic.
    if (accepted > 0)
        emit dataBytesSent(accepted);
    return accepted;
}

bool PeerLink::controlConnected() const
{
    return tcp_.ipdControl.isConnected(1) || tcp_.ippControl.isConnected();
}

void PeerLink::resetReassembly(DataSide side)
{
    (side == DataSide::Listener ? listenerData_ : clientData_).reset();
}

void PeerLink::dispatchListenerMessage(int id, const QString& text)
{
    const ControlMessage message = parseControlMessage(text);
    const ControlAction action = listenerControlAction(message);
    switch (action) {
    case ControlAction::OldVersionRequest:
        emit oldVersionRequest(id, message);
        return;
    case ControlAction::CallRequest:
        emit callRequest(id, message);
        return;
    case ControlAction::WrongCallRequest:
        emit wrongCallRequest(id, message);
        return;
    default:
        // Anything but a call request from a further connection is not
        // from the call's peer.
        if (id == 1)
            dispatchCommon(action, message, DataSide::Listener);
    }
}

void PeerLink::dispatchClientMessage(const QString& text)
{
    const ControlMessage message = parseControlMessage(text);
    const ControlAction action = clientControlAction(message);
    switch (action) {
    case ControlAction::CallAnswer:
        emit callAnswer(message);
        return;
    case ControlAction::Busy:
        emit busyAnswer();
        return;
    default:
        dispatchCommon(action, message, DataSide::Client);
    }
}

void PeerLink::dispatchCommon(ControlAction action, const ControlMessage& message, DataSide side)
{
    switch (action) {
    case ControlAction::KeyFrame:
        emit keyFrameRequested();
        return;
    case ControlAction::RemoteControl:
        emit remoteControl(message, side);
        return;
    default:
        return;  // the file notice and anything unknown: nothing to do
    }
}

void PeerLink::onListenerData(int id, const QByteArray& bytes)
{
    // Only connection 1 can be a call's data connection; others are refused.
    if (id == 1)
        reassemble(listenerData_, bytes, DataSide::Listener);
}

void PeerLink::onClientData(const QByteArray& bytes)
{
    reassemble(clientData_, bytes, DataSide::Client);
}

void PeerLink::reassemble(DataMessageReassembler& reassembler, const QByteArray& bytes, DataSide side)
{
    // The handler may close the connection; the reassembler outlives it.
    const int64_t counted = reassembler.feed(
        bytes, [this, side](QByteArrayView message) { emit dataMessage(message.toByteArray(), side); });
    // The count leaves out trailers, so a chunk of just the three trailer bytes gives 3 - 3 = 0
    // and no signal. Messages completed by the chunk have been emitted before this.
    if (counted > 0)
        emit dataBytesReceived(counted);
}

}  // namespace zorbi
