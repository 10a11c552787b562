// The external text link: other local programs set the string property
// txtChatLink of the object /DDEText (interface org.zorbi.DDEText) that the
// service org.zorbi.Zorbi offers on the session bus, and each change becomes
// a chat line. Beside it, the object /Zorbi (interface org.zorbi.Zorbi) has
// a method Raise that brings the program to the front: a second program
// started on the same settings folder calls it before it ends. Without a bus,
// or when another running program holds the name, both are simply absent.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

namespace zorbi {

class ChatLinkObject;
class ProgramObject;

class ChatLink : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.zorbi.Zorbi";
    static constexpr const char* kPath = "/DDEText";
    static constexpr const char* kInterface = "org.zorbi.DDEText";
    static constexpr const char* kProperty = "txtChatLink";
    static constexpr const char* kProgramPath = "/Zorbi";
    static constexpr const char* kProgramInterface = "org.zorbi.Zorbi";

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
    // Asks the program that holds the name to come to the front, when it is
    // the process `pid`: another program on the bus may use another folder.
    // False when there is no such program or it did not answer.
    static bool raiseRunningProgram(qint64 pid, QDBusConnection bus = QDBusConnection::sessionBus());

signals:
    void textChanged(const QString& text);
    void raiseRequested();

private:
    QDBusConnection bus_;
    std::unique_ptr<ChatLinkObject> object_;
    std::unique_ptr<ProgramObject> program_;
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

// The object exported at /Zorbi: its Raise asks the link's owner to come to
// the front.
class ProgramObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zorbi.Zorbi")
public:
    explicit ProgramObject(ChatLink& link) : link_(link) {}
public slots:
    Q_SCRIPTABLE void Raise() { emit link_.raiseRequested(); }

private:
    ChatLink& link_;
};

}  // namespace zorbi
