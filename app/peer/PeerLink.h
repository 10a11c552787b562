// The two peer connections of a call as the protocol uses them: sends that
// choose listener connection 1 before our own client, control messages handed
// to the dispatch of their side, and data messages reassembled by their
// declared length from the raw bytes of either data connection.
#pragma once

#include "peer/ControlDispatch.h"
#include "peer/DataMessageReassembler.h"
#include "peer/TcpComponents.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace zorbi {

// Which end of a connection a message came from: a connection our listener
// accepted, or our own client connection.
enum class DataSide { Listener, Client };

class PeerLink : public QObject {
    Q_OBJECT
public:
    explicit PeerLink(TcpComponents& tcp, QObject* parent = nullptr);

    TcpComponents& tcp() { return tcp_; }

    // On ipdControl connection 1 if it is connected, else on ippControl if it
    // is, else nowhere. The bytes accepted (0 when nothing went out).
    qint64 sendControl(const QString& text);
    // The same rule with ipdZorb connection 1 and ippClient; what is accepted
    // is reported by dataBytesSent.
    qint64 sendData(QByteArrayView message);

    // Either control connection of a call is up.
    bool controlConnected() const;

    // Starts a connection's reassembly afresh (a new data connection must
    // not inherit the remains of the last one).
    void resetReassembly(DataSide side);

signals:
    // Listener side (connection id of ipdControl): "RQC;" name ";" location
    // ";", and with the time of day too.
    void oldVersionRequest(int id, const zorbi::ControlMessage& request);
    void callRequest(int id, const zorbi::ControlMessage& request);
    // "RQC" with neither of those field counts: not answered, but worth a
    // line in the log, since a ";" in the caller's name or location does it.
    void wrongCallRequest(int id, const zorbi::ControlMessage& request);
    // Client side (ippControl): "RRS;" answer ";" and, with YES, the
    // callee's name, location and time of day.
    void callAnswer(const zorbi::ControlMessage& answer);
    void busyAnswer();
    // Either side; on the listener side only from connection 1, the one a
    // call can be on.
    void keyFrameRequested();
    void remoteControl(const zorbi::ControlMessage& message, zorbi::DataSide side);

    // A complete data message: header and payload, without the trailer.
    void dataMessage(const QByteArray& message, DataSide side);
    void dataBytesReceived(qint64 count);
    void dataBytesSent(qint64 count);

public:
    // The dispatch of each side, also reached by tests and fuzzing: the
    // message is parsed here, once, and handed on parsed.
    void dispatchListenerMessage(int id, const QString& text);
    void dispatchClientMessage(const QString& text);

private:
    void onListenerData(int id, const QByteArray& bytes);
    void onClientData(const QByteArray& bytes);
    void reassemble(DataMessageReassembler& reassembler, const QByteArray& bytes, DataSide side);
    void dispatchCommon(ControlAction action, const ControlMessage& message, DataSide side);

    TcpComponents& tcp_;
    DataMessageReassembler listenerData_;
    DataMessageReassembler clientData_;
};

}  // namespace zorbi
