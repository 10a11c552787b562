#include "directory/UserListIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The pictures live in a static library, whose resources are linked in only
// when something refers to them.
static void initialiseDirectoryResources()
{
    Q_INIT_RESOURCE(directory);
}

namespace zorbi {

namespace {

QIcon drawIcon(int icon)
{
    QSvgRenderer renderer(QStringLiteral(":/directory/user_icon%1.svg").arg(icon));
    QIcon result;
    if (!renderer.isValid())
        return result;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

}  // namespace

QIcon userListIcon(int icon)
{
    static const bool initialised = (initialiseDirectoryResources(), true);
    Q_UNUSED(initialised);
    if (icon < 1 || icon > 9)
        return {};
    return drawIcon(icon);
}

}  // namespace zorbi
