// The target of `zorbi21 --call`: "self", or a host name or dotted address
// with an optional ":port" (2000 when none is given).
#pragma once

#include <QString>

#include <optional>

namespace zorbi {

struct CallTarget {
    bool self = false;  // the own address on the own control port
    QString address;
    quint16 port = 2000;

    bool operator==(const CallTarget&) const = default;
};

// nullopt when the text is not a target: empty, an empty host, or a port
// that is not a number from 1 to 65535.
std::optional<CallTarget> parseCallTarget(const QString& text);

}  // namespace zorbi
