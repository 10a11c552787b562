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

bool callingOurselves(const TcpComponents& tcp)
{
    return tcp.ippControl.isConnected() && tcp.ipdControl.isConnected(1)
           && tcp.ipdControl.remoteHost(1) == tcp.ippControl.localAddress()
           && tcp.ipdControl.remotePort(1) == tcp.ippControl.localPort();
}

}  // namespace zorbi
