#include "windows/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zorbi {

QSize frameDecoration(const QWidget& window)
{
    return (window.frameGeometry().size() - window.size()).expandedTo(QSize(0, 0));
}

void centreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize outer = window->frameGeometry().size();
    window->move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    // A window centred before its first show has no frame yet: once the
    // window manager frames it, it is centred again by its real outer size.
    static constexpr char kWatched[] = "zorbiCentredByFrame";
    if (!window->property(kWatched).toBool()) {
        window->setProperty(kWatched, true);
        new FrameWatch(*window, [window](bool firstFrame) {
            if (firstFrame && window->windowState() == Qt::WindowNoState)
                centreOnScreen(window);
        });
    }
}

FrameWatch::FrameWatch(QWidget& window, std::function<void(bool firstFrame)> changed)
    : QObject(&window),
      window_(window),
      changed_(std::move(changed)),
      known_(frameDecoration(window))
{
    window.installEventFilter(this);
}

bool FrameWatch::eventFilter(QObject* watched, QEvent* event)
{
    // The frame shows up as the window manager moves or sizes the client, or
    // is there already when the window is shown.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    const QSize now = frameDecoration(window_);
    if (now != known_) {
        known_ = now;
        const bool first = !framed_;
        framed_ = true;
        changed_(first);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zorbi
