#include "platform/TcpSupport.h"

namespace zorbi {

QString dottedAddress(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

int socketErrorNumber(QAbstractSocket::SocketError error)
{
    return IpErrorNumber::kSocketErrorBase + static_cast<int>(error);
}

qint64 sendWhole(QTcpSocket& socket, QByteArrayView data, qint64 limit, IpError& error)
{
    if (data.isEmpty())
        return 0;
    const qint64 unsent = socket.bytesToWrite();
    if (unsent != 0 && unsent + data.size() > limit) {
        error = {IpErrorNumber::kWouldBlock, QStringLiteral("Operation would block")};
        return 0;
    }
    if (socket.write(data.data(), data.size()) != data.size()) {
        error = {socketErrorNumber(socket.error()), socket.errorString()};
        return 0;
    }
    socket.flush();
    return data.size();
}

static_assert(IpErrorNumber::kPortInUse == IpErrorNumber::kSocketErrorBase + QAbstractSocket::AddressInUseError);

}  // namespace zorbi
