// Helpers shared by the TCP components: address text, error numbers, the
// bounded all-or-nothing send and the watch for a link that died silently.
#pragma once

#include "platform/IpError.h"

#include <QAbstractSocket>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

namespace zorbi {

// Dotted IPv4 form of an address, also for IPv4 addresses carried as IPv6
// ("::ffff:a.b.c.d"); other addresses keep Qt's text.
QString dottedAddress(const QHostAddress& address);

// Our number for a socket-layer error.
int socketErrorNumber(QAbstractSocket::SocketError error);

// Sends at once what the kernel will take; Qt keeps the rest until it can.
// All or nothing: returns the size of `data` when it went in whole, else 0.
// A message is refused (error kWouldBlock) when something is still unsent and
// that plus `data` would pass `limit`; a socket that takes less than all of it
// sets its own error. An empty `data` sends nothing and is no error.
qint64 sendWhole(QTcpSocket& socket, QByteArrayView data, qint64 limit, IpError& error);

// A link that dies without a word (no FIN, no RST) is noticed within about
// kDeadLinkMs: an idle connection is probed by keep-alive after
// kKeepAliveIdleS, and what is sent or probed and not acknowledged for
// kDeadLinkMs ends the connection. A peer that only stops reading keeps
// acknowledging our window probes; it is given kDeadLinkMs as well.
inline constexpr int kKeepAliveIdleS = 5;
inline constexpr int kKeepAliveIntervalS = 2;
inline constexpr int kKeepAliveProbes = 8;
inline constexpr unsigned kDeadLinkMs = 20000;
// Sets those options on a connected socket; false when the system refused one.
bool watchForDeadLink(QTcpSocket& socket);

}  // namespace zorbi
