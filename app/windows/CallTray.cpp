/*
 * Keeps two flags, ringing and in a call, and derives the icon's picture and tooltip from them.
 * Each setter changes its own flag and calls showState(), which lets state() decide between the
 * two. The menu and clicks on the icon only emit signals for the program to act on.
 */
#include "windows/CallTray.h"

#include "windows/Pictures.h"

#include <QAction>
#include <QMenu>

namespace zorbi {

CallTray::CallTray(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>())
{
    menu_->setObjectName("mnuTray");
    QAction* show = menu_->addAction("&Show Zorbi");
    show->setObjectName("mnuTrayShow");
    menu_->addSeparator();
    QAction* quit = menu_->addAction("&Quit");
    quit->setObjectName("mnuTrayQuit");
    connect(show, &QAction::triggered, this, &CallTray::showWindowRequested);
    connect(quit, &QAction::triggered, this, &CallTray::quitRequested);

    // The icon does not take ownership of the menu, so menu_ holds it; declared before icon_, it
    // is destroyed after it.
    icon_.setContextMenu(menu_.get());
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showWindowRequested();
    });
    // Gives the icon its picture before it is first shown.
    showState();
    showIfAvailable();
}

// Defined here because the header only forward-declares QMenu, and deleting it needs the full
// type.
CallTray::~CallTray() = default;

bool CallTray::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool CallTray::showIfAvailable()
{
    if (!isAvailable())
        return false;
    icon_.show();
    return true;
}

void CallTray::setRinging(const QString& name, const QString& location)
{
    ringing_ = true;
    caller_ = location.isEmpty() ? name : name + ", " + location;
    showState();
}

void CallTray::stopRinging()
{
    ringing_ = false;
    showState();
}

void CallTray::setInCall(bool inCall)
{
    inCall_ = inCall;
    showState();
}

CallTray::State CallTray::state() const
{
    // A call to oneself rings while its own call is being set up: the call
    // that is up wins.
    if (inCall_)
        return State::InCall;
    // If a call ends while ringing_ is still set, the ringing picture comes back.
    return ringing_ ? State::Ringing : State::Idle;
}

void CallTray::showState()
{
    QString tip;
    switch (state()) {
    case State::Idle:
        pictureName_ = "Zorbi";
        tip = "Zorbi";
        break;
    case State::Ringing:
        pictureName_ = "Toolbar1(1)";
        tip = caller_.isEmpty() ? QStringLiteral("Zorbi: incoming call") : "Zorbi: incoming call from " + caller_;
        break;
    case State::InCall:
        pictureName_ = "imgConnectOn";
        tip = "Zorbi: in a call";
        break;
    }
    icon_.setIcon(pictures::icon(pictureName_));
    icon_.setToolTip(tip);
}

}  // namespace zorbi
