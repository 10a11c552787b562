#pragma once

#include "platform/IpError.h"

#include <QString>

namespace zorbi {

class IpDaemon;

// Outcome of opening the two listening ports at start-up.
struct ListenResult {
    quint16 controlPort = 0;  // the port the search ended on
    quint16 dataPort = 0;     // controlPort + 1
    bool controlListening = false;
    bool dataListening = false;
    IpError controlError;  // why the control port search failed
    IpError dataError;     // why the data port failed

    // "Failed to start Listen Daemon 1: " ... or empty when listening.
    QString controlFailureMessage() const;
    // "Failed to start Listen Daemon 2: " ... or empty when listening.
    QString dataFailureMessage() const;
    // One line for standard error: where the program listens, or why not.
    QString summary() const;
};

inline constexpr quint16 kFirstControlPort = 2000;
inline constexpr quint16 kLastControlPort = 2010;

// Control port 2000, else the first of 2002, 2004, ... 2010 where both the
// control port and the data port (control + 1) are free. The search moves on
// only while the port is in use; any other error ends it.
ListenResult startListening(IpDaemon& control, IpDaemon& data, quint16 first = kFirstControlPort,
                            quint16 last = kLastControlPort);

struct OwnAddress {
    QString address;  // dotted IPv4 of this machine's host name; empty on failure
    IpError error;

    // "Could not look myself up " ... or empty when found.
    QString failureMessage() const;
};

// Resolves this machine's own host name to its IPv4 address (blocking).
OwnAddress lookUpOwnAddress();

}  // namespace zorbi
