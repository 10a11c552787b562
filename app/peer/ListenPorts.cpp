/*
 * Opens a pair of neighbouring ports, control and data, and words the outcome for messages.
 * startListening walks the candidate pairs and records the ports, flags and errors of the last
 * attempt in a ListenResult; the message methods only read that record, so they make sense once
 * the search has returned. lookUpOwnAddress stands apart: it asks the system for this machine's
 * own address and reports failure through the error field of its result.
 */
#include "peer/ListenPorts.h"

#include "platform/IpDaemon.h"
#include "platform/TcpSupport.h"

#include <QHostAddress>
#include <QHostInfo>

namespace zorbi {

namespace {

QString describe(const IpError& error)
{
    return QString::number(error.number) + QLatin1Char(' ') + error.description;
}

}  // namespace

ListenResult startListening(IpDaemon& control, IpDaemon& data, quint16 first, quint16 last)
{
    ListenResult result;
    // The counter is wider than a port number: with last at 65535, a 16-bit counter would wrap
    // from 65534 to 0 and the loop would not end.
    for (quint32 port = first; port <= last; port += 2) {
        result.controlPort = quint16(port);
        result.dataPort = quint16(port + 1);
        control.clearError();
        data.clearError();
        result.controlListening = control.listen(result.controlPort);
        result.controlError = control.lastError();
        if (!result.controlListening) {
            if (result.controlError.number == IpErrorNumber::kPortInUse)
                continue;
            break;
        }
        result.dataListening = data.listen(result.dataPort);
        result.dataError = data.lastError();
        // A taken data port moves the search on as well, since callers always
        // reach the data port at control + 1; at the last port it is reported.
        if (!result.dataListening && result.dataError.number == IpErrorNumber::kPortInUse && port + 2 <= last) {
            // The control port just opened is given up before the next pair is tried: with 2001
            // taken, 2000 is closed and the search goes on with 2002 and 2003.
            control.stopListening();
            result.controlListening = false;
            continue;
        }
        break;
    }
    // An earlier pair may have left a data error behind. If 2001 was taken and 2002 then failed
    // outright, only the control error belongs to the final result.
    if (!result.controlListening)
        result.dataError = {};
    return result;
}

QString ListenResult::controlFailureMessage() const
{
    if (controlListening)
        return {};
    return QStringLiteral("Failed to start Listen Daemon 1: ") + describe(controlError);
}

QString ListenResult::dataFailureMessage() const
{
    if (!controlListening || dataListening)
        return {};
    return QStringLiteral("Failed to start Listen Daemon 2: ") + describe(dataError);
}

QString ListenResult::summary() const
{
    if (!controlListening)
        return QStringLiteral("zorbi21: ") + controlFailureMessage();
    if (!dataListening)
        return QStringLiteral("zorbi21: listening on control port %1; ").arg(controlPort) + dataFailureMessage();
    return QStringLiteral("zorbi21: listening on control port %1, data port %2").arg(controlPort).arg(dataPort);
}

OwnAddress lookUpOwnAddress()
{
    OwnAddress own;
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    if (info.error() != QHostInfo::NoError) {
        own.error = {IpErrorNumber::kHostLookupFailed, info.errorString()};
        return own;
    }
    // The first IPv4 address, preferring one other machines can reach.
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol && dottedAddress(address).contains(u':'))
            continue;
        // The first candidate is kept, and replaced only while it is a loopback address and a
        // later one is not.
        if (own.address.isEmpty() || (QHostAddress(own.address).isLoopback() && !address.isLoopback()))
            own.address = dottedAddress(address);
    }
    if (own.address.isEmpty())
        own.error = {IpErrorNumber::kHostLookupFailed, QStringLiteral("No IPv4 address for this host")};
    return own;
}

QString OwnAddress::failureMessage() const
{
    if (!error.isSet())
        return {};
    return QStringLiteral("Could not look myself up ") + QString::number(error.number) + QLatin1Char(' ')
           + error.description;
}

}  // namespace zorbi
