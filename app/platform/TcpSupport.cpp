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

bool acceptsSend(qint64 unsent, qint64 size, qint64 limit)
{
    return unsent == 0 || unsent + size <= limit;
}

static_assert(IpErrorNumber::kPortInUse == IpErrorNumber::kSocketErrorBase + QAbstractSocket::AddressInUseError);

}  // namespace zorbi
