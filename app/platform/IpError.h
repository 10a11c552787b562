// The error record and error numbers of the TCP components.
#pragma once

#include <QString>

namespace zorbi {

// Errors of the TCP components are collected, not raised: each component keeps
// its last error number and text until the caller clears it.
struct IpError {
    int number = 0;  // 0 = no error
    QString description;

    bool isSet() const { return number != 0; }
};

namespace IpErrorNumber {
// Socket-layer failures are reported as this base plus Qt's socket error code,
// so every one keeps its own number.
inline constexpr int kSocketErrorBase = 21000;
// The local port is taken by another listener; the port search moves on.
inline constexpr int kPortInUse = 21008;     // kSocketErrorBase + AddressInUseError
inline constexpr int kNotConnected = 21900;  // a send or close on a connection that is not up
inline constexpr int kWouldBlock = 21901;    // a send refused because too much is still unsent
inline constexpr int kNoSuchConnection = 21902;
inline constexpr int kHostLookupFailed = 21903;
}  // namespace IpErrorNumber

}  // namespace zorbi
