// What both halves of the call logic ask about the two ends of a call: the
// fields we send about ourselves, and whether a call is to ourselves.
#pragma once

#include <QString>

namespace zorbi {

struct Settings;
struct TcpComponents;

// Our name, location and time of day, each followed by ";", as a call
// request and an acceptance carry them; a ";" in the name or location goes
// out as ",", so the peer still reads four fields.
QString ownCallFields(const Settings& settings);

// Listener connection `listenerId` is the other end of our own control
// connection: the same address and port, not merely the same machine.
bool callingOurselves(const TcpComponents& tcp, int listenerId = 1);

}  // namespace zorbi
