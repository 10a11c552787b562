/*
 * Puts a text property and a raise method on D-Bus, and holds the calls with which another process
 * reaches them. A property write comes in at ChatLinkObject, passes through setText and leaves as
 * textChanged; a Raise call leaves as raiseRequested. The constructor claims the service name
 * before it exports the objects, and available_ records that both the name and the text object
 * were obtained. The two static functions need no ChatLink, only a bus connection.
 */
#include "tools/ChatLink.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace zorbi {

ChatLink::ChatLink(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      object_(std::make_unique<ChatLinkObject>(*this)),
      program_(std::make_unique<ProgramObject>(*this))
{
    // registerService gives false when another connection owns the name, so the program that came
    // first keeps the link.
    if (!bus_.isConnected() || !bus_.registerService(QString::fromLatin1(kService)))
        return;
    if (!bus_.registerObject(QString::fromLatin1(kPath), object_.get(), QDBusConnection::ExportAllProperties)) {
        // Gives the name back, since a name held without its text object would keep other programs
        // from offering theirs.
        bus_.unregisterService(QString::fromLatin1(kService));
        return;
    }
    // Without it the chat link still works; only raising is lost.
    bus_.registerObject(QString::fromLatin1(kProgramPath), program_.get(), QDBusConnection::ExportScriptableSlots);
    available_ = true;
}

ChatLink::~ChatLink()
{
    // False means the constructor kept nothing registered, and the name may belong to another
    // program.
    if (!available_)
        return;
    bus_.unregisterObject(QString::fromLatin1(kProgramPath));
    bus_.unregisterObject(QString::fromLatin1(kPath));
    bus_.unregisterService(QString::fromLatin1(kService));
}

void ChatLink::setText(const QString& text)
{
    // Every write counts, the same text again too: each sender's line is
    // delivered.
    text_ = text;
    // text_ is set before this, so a slot that reads text() gets the new value.
    emit textChanged(text_);
}

bool ChatLink::sendToRunningProgram(const QString& text, QString* error, QDBusConnection bus)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!bus.isConnected())
        return fail(QStringLiteral("There is no session bus to reach a running Zorbi on."));
    const QString service = QString::fromLatin1(kService);
    // Asked before the call so that an absent program gets its own message instead of the bus's
    // error text.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(service).value())
        return fail(QStringLiteral("No running Zorbi offers its text link (%1).").arg(service));
    QDBusMessage set = QDBusMessage::createMethodCall(
        service, QString::fromLatin1(kPath), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Set takes two strings and a variant. QDBusVariant makes the text travel as that variant; a
    // bare string would not match the signature.
    set << QString::fromLatin1(kInterface) << QString::fromLatin1(kProperty) << QVariant::fromValue(QDBusVariant(text));
    // Events keep running while waiting, so a link in this very process answers too.
    const QDBusMessage reply = bus.call(set, QDBus::BlockWithGui);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return fail(QStringLiteral("The running Zorbi refused the text: %1").arg(reply.errorMessage()));
    return true;
}

bool ChatLink::raiseRunningProgram(qint64 pid, QDBusConnection bus)
{
    const QString service = QString::fromLatin1(kService);
    if (!bus.isConnected() || !bus.interface() || pid <= 0)
        return false;
    // The bus names the owner's process. Comparing as qint64 keeps a pid too large for uint from
    // being cut down to a false match.
    const QDBusReply<uint> owner = bus.interface()->servicePid(service);
    if (!owner.isValid() || qint64(owner.value()) != pid)
        return false;
    const QDBusMessage raise = QDBusMessage::createMethodCall(
        service, QString::fromLatin1(kProgramPath), QString::fromLatin1(kProgramInterface), QStringLiteral("Raise"));
    // A program that hangs must not keep this one from ending.
    constexpr int kAnswerMs = 2000;
    return bus.call(raise, QDBus::BlockWithGui, kAnswerMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace zorbi
