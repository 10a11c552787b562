#include "directory/DirectoryClient.h"

#include "peer/ControlMessage.h"
#include "platform/WireText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace zorbi {

namespace {

const QString kTerminator = QStringLiteral("<ET>");

// The component refuses a port outside 1..65535 before connecting.
constexpr int kInvalidPortError = 21950;

QString yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

bool isHostLookupFailure(int errorNumber)
{
    return errorNumber == IpErrorNumber::kHostLookupFailed
           || errorNumber == IpErrorNumber::kSocketErrorBase + QAbstractSocket::HostNotFoundError;
}

}  // namespace

DirectoryClient::DirectoryClient(IpPort& ippServer, Settings& settings, const ProgramValues& values, QObject* parent)
    : QObject(parent),
      port_(ippServer),
      settings_(settings),
      values_(values)
{
    port_.setEol(kTerminator.toLatin1());
    port_.setMaxLineLength(kMaxMessageBytes);
    connect(&port_, &IpPort::connected, this, &DirectoryClient::onConnected);
    connect(&port_, &IpPort::dataIn, this, &DirectoryClient::onData);
    connect(&port_, &IpPort::disconnected, this, [this] {
        // An answer on a later connection belongs to no look-up of ours.
        lookupPending_ = false;
        discarding_ = false;
    });
}

bool DirectoryClient::isConnected() const
{
    return port_.isConnected();
}

DirectoryClient::ConnectOutcome DirectoryClient::connectToDirectory(const QString& rawHost, int port)
{
    const QString host = rawHost.trimmed();
    if (host.isEmpty())
        return ConnectOutcome::NoHost;
    // Events run below, and one of them may ask for another connect.
    if (connecting_)
        return ConnectOutcome::AlreadyConnecting;
    QPointer<DirectoryClient> alive(this);
    connecting_ = true;
    const ConnectOutcome outcome = connectOnce(host, port);
    if (alive)
        connecting_ = false;
    return outcome;
}

DirectoryClient::ConnectOutcome DirectoryClient::connectOnce(const QString& host, int port)
{
    QPointer<DirectoryClient> alive(this);
    port_.close();
    QCoreApplication::processEvents();
    if (!alive)
        return ConnectOutcome::TimedOut;

    if (port < 1 || port > 65535) {
        reportInvalidAddress(host, port, {kInvalidPortError, QStringLiteral("Invalid port")});
        return ConnectOutcome::InvalidAddress;
    }

    port_.clearError();
    port_.connectTo(host, quint16(port));
    if (!waitUntilUp())
        return ConnectOutcome::TimedOut;  // gone while waiting

    if (!port_.isConnected()) {
        if (isHostLookupFailure(port_.lastError().number)) {
            reportInvalidAddress(host, port, port_.lastError());
            return ConnectOutcome::InvalidAddress;
        }
        emit messageRequested(QStringLiteral("Connection to Zorbi User Directory Server at: ") + host + QLatin1Char(':')
                              + QString::number(port) + QStringLiteral(" Timed out."));
        return ConnectOutcome::TimedOut;
    }
    send(QStringLiteral("INT"));
    return ConnectOutcome::Connected;
}

bool DirectoryClient::waitUntilUp()
{
    // The wait ends when the connection is up, when the attempt is over
    // (refused, or closed by someone else) or after the connect wait.
    QPointer<DirectoryClient> alive(this);
    QPointer<IpPort> port(&port_);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!port || !port->isConnecting())
            loop.quit();
    });
    connect(&port_, &IpPort::connected, &loop, &QEventLoop::quit);

    deadline.start(connectWaitMs_);
    poll.start(50);
    if (port_.isConnecting())
        loop.exec();
    return alive && port;
}

void DirectoryClient::reportInvalidAddress(const QString& host, int port, const IpError& error)
{
    emit messageRequested(QStringLiteral("Trunda Server Address is invalid: ") + host + QLatin1Char(':')
                          + QString::number(port) + QStringLiteral(", ") + QString::number(error.number)
                          + QLatin1Char(' ') + error.description);
}

QByteArray DirectoryClient::loginMessage() const
{
    const QStringList fields{
        asOneField(settings_.Name),
        asOneField(settings_.EMail),
        asOneField(settings_.Location),
        asOneField(settings_.Comment),
        QStringLiteral("0"),
        yesNo(values_.capturePresent),
        yesNo(values_.audioPresent),
        QStringLiteral(ZORBI_VERSION_TEXT),
        yesNo(settings_.ShowOnList),
        QStringLiteral("YES"),
        QStringLiteral("v1.1"),
        QString(),
        QString::number(values_.controlPort),
    };
    QString message = QStringLiteral("LGN;");
    for (const QString& field : fields)
        message += field + QLatin1Char(';');
    return wireBytesFromText(message + kTerminator);
}

void DirectoryClient::sendLogin()
{
    port_.send(loginMessage());
}

void DirectoryClient::requestList()
{
    send(QStringLiteral("LS1"));
}

bool DirectoryClient::lookUpEmail(const QString& email)
{
    if (!port_.isConnected())
        return false;
    lookupPending_ = true;
    send(QStringLiteral("GEM;") + email.trimmed() + QLatin1Char(';'));
    return true;
}

void DirectoryClient::sendStatus(const QString& status)
{
    send(status);
}

void DirectoryClient::send(const QString& message)
{
    port_.send(wireBytesFromText(message + kTerminator));
}

void DirectoryClient::onConnected(int status)
{
    if (status == 0)
        sendLogin();
}

void DirectoryClient::onData(const QByteArray& text, bool ended)
{
    // Pieces that do not end at the terminator are parts of a message past the
    // limit: that message is dropped whole, up to its terminator.
    if (!ended) {
        discarding_ = true;
        return;
    }
    if (discarding_) {
        discarding_ = false;
        return;
    }
    handleMessage(wireTextFromBytes(text));
}

void DirectoryClient::handleMessage(const QString& message)
{
    switch (directoryTag(message)) {
    case DirectoryTag::Greeting:
    case DirectoryTag::Message:
        emit messageRequested(directoryMessageText(message));
        break;
    case DirectoryTag::Busy:
        emit messageRequested(directoryMessageText(message));
        // The directory is kept: a full server is tried again at the next
        // start or when the user asks, and anyone can fill a server with
        // fake logins, so being turned away must not lose the address.
        port_.close();
        break;
    case DirectoryTag::DirectoryList:
        directories_ = parseDirectoryList(message);
        emit directoriesReplaced();
        break;
    case DirectoryTag::UserList: {
        UserList list = parseUserList(message, counts_);
        counts_ = list.counts;
        users_ = std::move(list.users);
        emit usersReplaced();
        break;
    }
    case DirectoryTag::LookupResult: {
        if (!lookupPending_)
            break;  // nobody asked: a server cannot make the program call someone
        lookupPending_ = false;
        // Placing the call waits for its connection with events running; it
        // must not run inside the delivery of this connection's data.
        const LookupResult result = parseLookupResult(message);
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                if (result.found())
                    emit lookupAnswered(result.name, result.location, result.address, result.port);
                else
                    emit lookupNotFound();
            },
            Qt::QueuedConnection);
        break;
    }
    case DirectoryTag::Other:
        break;
    }
}

const DirectoryUser* DirectoryClient::user(int entry) const
{
    if (entry < 1 || std::size_t(entry) > users_.size())
        return nullptr;
    return &users_[std::size_t(entry) - 1];
}

}  // namespace zorbi
