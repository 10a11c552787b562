/*
 * Stateless helpers around TCP sockets, with socket failures turned into numbers of one range.
 * Sending checks the backlog before Qt is handed anything, so a message refused for its size
 * leaves nothing half queued. The dead-link options go to the raw descriptor, which is why they
 * need a connected socket.
 */
#include "platform/TcpSupport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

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
    // With nothing unsent, `limit` is not consulted: given a limit of 1000, 5000 bytes pass on an
    // idle socket, but 200 are refused while 900 wait.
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

bool watchForDeadLink(QTcpSocket& socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return false;
    const auto set = [fd](int level, int option, auto value) {
        return ::setsockopt(int(fd), level, option, &value, sizeof value) == 0;
    };
    const int on = 1;
    bool ok = set(SOL_SOCKET, SO_KEEPALIVE, on);
    // `&& ok` comes last so that one refused option does not keep the later ones from being tried.
    ok = set(IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleS) && ok;
    ok = set(IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalS) && ok;
    ok = set(IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes) && ok;
    ok = set(IPPROTO_TCP, TCP_USER_TIMEOUT, kDeadLinkMs) && ok;
    return ok;
}

static_assert(IpErrorNumber::kPortInUse == IpErrorNumber::kSocketErrorBase + QAbstractSocket::AddressInUseError);

}  // namespace zorbi
