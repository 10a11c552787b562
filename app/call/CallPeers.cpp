#include "call/CallPeers.h"

#include "peer/ControlMessage.h"
#include "peer/TcpComponents.h"
#include "settings/SettingsStore.h"

#include <QTime>

namespace zorbi {

QString ownCallFields(const Settings& settings)
{
    return asOneField(settings.Name) + ";" + asOneField(settings.Location) + ";" + timeOfDayField(QTime::currentTime())
           + ";";
}

bool callingOurselves(const TcpComponents& tcp, int listenerId)
{
    return tcp.ippControl.isConnected() && tcp.ipdControl.isConnected(listenerId)
           && tcp.ipdControl.remoteHost(listenerId) == tcp.ippControl.localAddress()
           && tcp.ipdControl.remotePort(listenerId) == tcp.ippControl.localPort();
}

}  // namespace zorbi
