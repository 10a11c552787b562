// Helpers shared by the TCP components: address text, error numbers and the
// bounded all-or-nothing send.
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

}  // namespace zorbi
