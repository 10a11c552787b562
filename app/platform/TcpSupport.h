#pragma once

#include "platform/IpError.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QString>

namespace zorbi {

// Helpers shared by the TCP components.

// Dotted IPv4 form of an address, also for IPv4 addresses carried as IPv6
// ("::ffff:a.b.c.d"); other addresses keep Qt's text.
QString dottedAddress(const QHostAddress& address);

// Our number for a socket-layer error.
int socketErrorNumber(QAbstractSocket::SocketError error);

// Sends at once what the kernel will take; Qt keeps the rest until it can.
// All or nothing: `data` goes in whole, or not at all when `unsent` plus
// `data` would pass `limit` while something is still unsent.
bool acceptsSend(qint64 unsent, qint64 size, qint64 limit);

}  // namespace zorbi
