// The desktop notification of an incoming call, through the desktop's
// notification server on the session bus (org.freedesktop.Notifications):
// who calls and from where, with "Accept" and "Decline" while the call can
// still be answered. One at a time; every call is asynchronous, so a slow
// server never holds the program, and without a server nothing shows.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace zorbi {

class CallNotification : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    // The action keys; the server shows their captions "Accept" and "Decline".
    static constexpr const char* kAccept = "accept";
    static constexpr const char* kDecline = "decline";

    explicit CallNotification(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~CallNotification() override;
    CallNotification(const CallNotification&) = delete;
    CallNotification& operator=(const CallNotification&) = delete;

    // Shows the call, replacing one still shown; `answerable` offers the two
    // actions (an auto-accepted call only tells).
    void show(const QString& name, const QString& location, bool answerable);
    // The call was answered or has gone: the notification goes too.
    void close();
    // A notification is shown, or asked for and not yet confirmed.
    bool isShown() const { return wanted_ != 0; }

signals:
    void acceptRequested();
    void declineRequested();

private slots:
    void onActionInvoked(uint id, const QString& key);
    void onClosed(uint id, uint reason);

private:
    void closeOnServer(uint id);

    QDBusConnection bus_;
    uint id_ = 0;         // the server's number for the one shown
    quint64 asked_ = 0;   // how many have been asked for
    quint64 wanted_ = 0;  // which of them is still wanted, 0 for none
    bool markup_ = true;  // the server reads the body as markup
};

}  // namespace zorbi
