/*
 * Turns an indicator value into the name of its picture element, so that ZoomIn, value 4, becomes
 * "imgRmcLED(4)", and delivers that picture as an icon or in a label.
 */
#include "tools/RemotePictures.h"

#include "windows/Pictures.h"

#include <QLabel>

namespace zorbi {

namespace {

QString elementOf(RemoteIndicator picture)
{
    return QString("imgRmcLED(%1)").arg(int(picture));
}

}  // namespace

QIcon remotePicture(RemoteIndicator picture)
{
    return pictures::icon(elementOf(picture));
}

void showRemoteIndicator(QLabel* indicator, RemoteIndicator picture)
{
    if (!indicator)
        return;
    pictures::show(indicator, elementOf(picture));
    indicator->show();
}

}  // namespace zorbi
