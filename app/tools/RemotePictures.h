// The six pictures of the remote-control indicator (imgRmcLED elements 0..5),
// also the faces of frmRemote's zoom and pan buttons.
#pragma once

#include "tools/RemoteControl.h"

#include <QIcon>

class QLabel;

namespace zorbi {

QIcon remotePicture(RemoteIndicator picture);

// Shows `picture` in imgLEDRmc; its "picture" property then names the element
// ("imgRmcLED(4)") as the other indicators' pictures do.
void showRemoteIndicator(QLabel* indicator, RemoteIndicator picture);

}  // namespace zorbi
