// The main window's five TCP components: the two listeners of the peer
// connections, the two peer clients and the directory client.
#pragma once

#include "platform/IpDaemon.h"
#include "platform/IpPort.h"

namespace zorbi {

struct TcpComponents {
    TcpComponents()
    {
        ipdControl.setObjectName("ipdControl");
        ipdZorb.setObjectName("ipdZorb");
        ippControl.setObjectName("ippControl");
        ippClient.setObjectName("ippClient");
        ippServer.setObjectName("ippServer");
    }

    IpDaemon ipdControl;  // control port P
    IpDaemon ipdZorb;     // data port P + 1
    IpPort ippControl;    // our control connection to a callee
    IpPort ippClient;     // our data connection to a callee
    IpPort ippServer;     // the directory server
};

}  // namespace zorbi
