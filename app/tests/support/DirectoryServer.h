// The built directory server in the program's tests, through the server's own
// test launcher, and free loopback ports that the settings' 16-bit, four-digit
// directory port can hold.
#pragma once

#include "ServerProcess.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

namespace zorbi::directorytest {

using directory::ServerProcess;

// A loopback port from 5000 to 9998 that is free now; 0 when none was found.
inline quint16 freeShortPort()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(5000 + QRandomGenerator::global()->bounded(4999));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

// The server's log as text, to search for what a test builds as a QString.
inline QString logText(ServerProcess& server)
{
    return QString::fromUtf8(server.log());
}

}  // namespace zorbi::directorytest
