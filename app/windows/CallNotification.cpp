/*
 * Sends notifications to the server and tracks which one is current while replies are still on
 * their way. show() numbers each request in asked_ and notes it in wanted_; the reply brings the
 * server's id, which is kept in id_ if that request is still wanted and closed at once if not.
 * Signals from the server count when they carry this id. Accept and decline are only passed on,
 * and the notification stays current until close() or the server ends it.
 */
#include "windows/CallNotification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace zorbi {

namespace {

constexpr uchar kCriticalUrgency = 2;  // stays until closed, on most servers
constexpr int kNeverExpires = 0;

QDBusMessage notificationsCall(const char* method)
{
    return QDBusMessage::createMethodCall(CallNotification::kService, CallNotification::kPath,
                                          CallNotification::kInterface, QString::fromLatin1(method));
}

}  // namespace

CallNotification::CallNotification(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    if (!bus_.isConnected())
        return;
    // The slots are looked up by these strings at run time, so a renamed slot or a changed
    // parameter still compiles but no longer connects.
    bus_.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(onClosed(uint, uint)));
    // A server that shows the body as plain text would show escapes as typed.
    auto* capabilities = new QDBusPendingCallWatcher(bus_.asyncCall(notificationsCall("GetCapabilities")), this);
    // Until the reply comes, and also if it fails, markup_ stays true and show() escapes the
    // location.
    connect(capabilities, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isValid())
            markup_ = reply.value().contains(QStringLiteral("body-markup"));
        watcher->deleteLater();
    });
}

CallNotification::~CallNotification()
{
    close();
}

void CallNotification::show(const QString& name, const QString& location, bool answerable)
{
    const uint replaced = id_;
    // The old id stops counting while the new request is open; the server gets it as `replaced`,
    // where 0 asks for a new notification.
    id_ = 0;
    wanted_ = ++asked_;
    if (!bus_.isConnected())
        return;

    const QString summary = name.isEmpty() ? QStringLiteral("Incoming call") : "Incoming call from " + name;
    const QString body = markup_ ? location.toHtmlEscaped() : location;
    QStringList actions;
    if (answerable)
        actions << kAccept << "Accept" << kDecline << "Decline";
    QVariantMap hints{{"urgency", QVariant::fromValue(kCriticalUrgency)},
                      {"category", QStringLiteral("call.incoming")},
                      // The program rings on its own ringer.
                      {"suppress-sound", true}};
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (!desktopEntry.isEmpty())
        hints.insert("desktop-entry", desktopEntry);

    QDBusMessage notify = notificationsCall("Notify");
    // Notify takes its arguments by position and D-Bus type, so `replaced` has to stay unsigned
    // and the timeout a signed int.
    notify << QStringLiteral("Zorbi") << replaced << desktopEntry << summary << body << actions << hints
           << kNeverExpires;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    // The lambda keeps its own request number. With requests 1 and 2 sent before any reply,
    // wanted_ is 2: the notification from reply 1 is closed and reply 2 sets id_.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, asked = asked_](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<uint> reply = *call;
        call->deleteLater();
        if (!reply.isValid())
            return;
        // Closed or replaced while the server was answering: it goes now.
        if (asked != wanted_)
            closeOnServer(reply.value());
        else
            id_ = reply.value();
    });
}

void CallNotification::close()
{
    // If a reply is still due, id_ is 0 and there is nothing to send yet; the cleared wanted_
    // makes that reply close its notification.
    wanted_ = 0;
    if (id_ != 0)
        closeOnServer(id_);
    id_ = 0;
}

void CallNotification::closeOnServer(uint id)
{
    if (id == 0 || !bus_.isConnected())
        return;
    QDBusMessage message = notificationsCall("CloseNotification");
    message << id;
    bus_.asyncCall(message);
}

void CallNotification::onActionInvoked(uint id, const QString& key)
{
    // The server's signals can also concern notifications of other programs.
    if (id == 0 || id != id_)
        return;
    if (key == QLatin1String(kAccept))
        emit acceptRequested();
    else if (key == QLatin1String(kDecline))
        emit declineRequested();
}

void CallNotification::onClosed(uint id, uint /*reason*/)
{
    // Dismissed by the user or gone with an action: the call is not answered
    // by that alone.
    if (id != 0 && id == id_) {
        id_ = 0;
        wanted_ = 0;
    }
}

}  // namespace zorbi
