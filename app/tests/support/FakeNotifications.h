// A desktop notification server of the test's own on a private session bus:
// it records every Notify and CloseNotification, and the test makes it
// invoke an action or close a notification the way a user would.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace zorbi {

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint replaces;
    };

    // Takes the server's name on `bus`; false from registered() when another has it.
    explicit FakeNotifications(QDBusConnection bus) : bus_(std::move(bus))
    {
        registered_ =
            bus_.registerService(kService) && bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots);
    }
    ~FakeNotifications() override
    {
        bus_.unregisterObject(kPath);
        bus_.unregisterService(kService);
    }

    bool registered() const { return registered_; }
    const std::vector<Shown>& shown() const { return shown_; }
    const std::vector<uint>& closed() const { return closed_; }
    bool wasClosed(uint id) const { return std::find(closed_.begin(), closed_.end(), id) != closed_.end(); }

    // The user pressed an action's button; the server then closes it, as
    // servers do for notifications that are not resident.
    void invoke(uint id, const QString& key)
    {
        emitSignal("ActionInvoked", {id, key});
        emitSignal("NotificationClosed", {id, 2u});
    }
    // The user dismissed it.
    void dismiss(uint id) { emitSignal("NotificationClosed", {id, 2u}); }

public slots:
    QStringList GetCapabilities() { return {"actions", "body", "body-markup"}; }
    uint Notify(const QString& /*application*/, uint replaces, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int /*timeout*/)
    {
        const uint id = replaces != 0 ? replaces : ++lastId_;
        shown_.push_back({id, summary, body, actions, hints, replaces});
        return id;
    }
    void CloseNotification(uint id)
    {
        closed_.push_back(id);
        emitSignal("NotificationClosed", {id, 3u});
    }

private:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    void emitSignal(const char* name, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(kPath, kService, QString::fromLatin1(name));
        message.setArguments(arguments);
        bus_.send(message);
    }

    QDBusConnection bus_;
    bool registered_ = false;
    uint lastId_ = 0;
    std::vector<Shown> shown_;
    std::vector<uint> closed_;
};

}  // namespace zorbi
