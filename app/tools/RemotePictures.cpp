#include "tools/RemotePictures.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The pictures live in a static library, whose resources are linked in only
// when something refers to them.
static void initialiseRemotePictures()
{
    Q_INIT_RESOURCE(remote);
}

namespace zorbi {

namespace {

QString resourceOf(RemoteIndicator picture)
{
    static const bool initialised = (initialiseRemotePictures(), true);
    Q_UNUSED(initialised);
    static const char* const names[] = {"pan_left", "pan_right", "pan_down", "pan_up", "zoom_in", "zoom_out"};
    return QString(":/remote/%1.svg").arg(names[int(picture)]);
}

}  // namespace

QIcon remotePicture(RemoteIndicator picture)
{
    return QIcon(resourceOf(picture));
}

void showRemoteIndicator(QLabel* indicator, RemoteIndicator picture)
{
    if (!indicator)
        return;
    const qreal ratio = indicator->devicePixelRatioF();
    QPixmap pixmap(indicator->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resourceOf(picture));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(indicator->size())));
    painter.end();
    indicator->setPixmap(pixmap);
    indicator->setProperty("picture", QString("imgRmcLED(%1)").arg(int(picture)));
    indicator->show();
}

}  // namespace zorbi
