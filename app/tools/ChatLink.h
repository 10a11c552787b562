// The external text link: other local programs set the string property
// txtChatLink of the object /DDEText (interface org.zorbi.DDEText) that the
// service org.zorbi.Zorbi offers on the session bus, and each change becomes
// a chat line. Without a bus, or when another running program holds the
// name, the link is simply absent.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

namespace zorbi {

class ChatLinkObject;

class ChatLink : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.zorbi.Zorbi";
    static constexpr const char* kPath = "/DDEText";
    static constexpr const char* kInterface = "org.zorbi.DDEText";
    static constexpr const char* kProperty = "txtChatLink";

    // Offers the link on `bus` (the session bus unless told otherwise).
    explicit ChatLink(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~ChatLink() override;

    bool isAvailable() const { return available_; }
    QString text() const { return text_; }
    // What a write of the property does; also the way tests change it.
    void setText(const QString& text);

    // Sets the property on the program that holds the name. False, with
    // the reason in `error`, when there is none or it refused.
    static bool sendToRunningProgram(const QString& text, QString* error,
                                     QDBusConnection bus = QDBusConnection::sessionBus());

signals:
    void textChanged(const QString& text);

private:
    QDBusConnection bus_;
    std::unique_ptr<ChatLinkObject> object_;
    QString text_;
    bool available_ = false;
};

// The object exported at /DDEText: its property forwards to the link.
class ChatLinkObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zorbi.DDEText")
    Q_PROPERTY(QString txtChatLink READ txtChatLink WRITE setTxtChatLink)
public:
    explicit ChatLinkObject(ChatLink& link) : link_(link) {}
    QString txtChatLink() const { return link_.text(); }
    void setTxtChatLink(const QString& text) { link_.setText(text); }

private:
    ChatLink& link_;
};

}  // namespace zorbi
