/*
 * Decides when to contact the user directory and turns the ways of calling someone into
 * placeCallRequested(). Activation and the user's choice of a directory both end in
 * connectToDirectory(), whose outcome becomes the status text. activationFailed_ links the two
 * paths: a failed activation sets it, and a successful choice or a new showing of the window
 * clears it. The directory client, settings and program values are held by reference and must
 * outlive the controller.
 */
#include "directory/ConnectController.h"

#include "directory/DirectoryClient.h"
#include "directory/DirectoryFields.h"

namespace zorbi {

DirectoryChoice splitDirectoryChoice(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {text, 2010};
    // qMin keeps first() within the text when fewer than four characters follow the colon. In
    // "host:2010  (text)" the view is "2010", so the description is never looked at.
    const QStringView digits = QStringView(text).sliced(colon + 1).first(qMin<qsizetype>(4, text.size() - colon - 1));
    // Four characters can spell at most -999 to 9999, which fits qint16.
    return {text.left(colon), qint16(numberOrZero(digits, -999, 9999))};
}

ConnectController::ConnectController(DirectoryClient& directory, Settings& settings, const ProgramValues& values,
                                     QObject* parent)
    : QObject(parent),
      directory_(directory),
      settings_(settings),
      values_(values)
{
    connect(&directory_, &DirectoryClient::usersReplaced, this,
            [this] { setStatus(QStringLiteral("Select a user for connection")); });
}

void ConnectController::setStatus(const QString& text)
{
    // Stored before the signal goes out, so a slot that calls status() gets the new text.
    status_ = text;
    emit statusChanged(text);
}

void ConnectController::windowActivated()
{
    if (settings_.DirAddress.trimmed().isEmpty()) {
        setStatus(QStringLiteral("Type in IP Address for Connection"));
        return;
    }
    if (directory_.isConnected()) {
        setStatus(QStringLiteral("Requesting User List"));
        directory_.requestList();
        return;
    }
    // Activation can come again while an attempt is running, or right after one failed; neither
    // may start another.
    if (directory_.isConnecting() || activationFailed_)
        return;
    setStatus(QStringLiteral("Connecting to User Directory"));
    const auto outcome = directory_.connectToDirectory(settings_.DirAddress, settings_.DirPort);
    if (outcome == DirectoryClient::ConnectOutcome::AlreadyConnecting)
        return;
    if (outcome == DirectoryClient::ConnectOutcome::Connected) {
        setStatus(QStringLiteral("Select a user for connection"));
    } else {
        // The failure was reported; coming back from that report activates
        // the window again, which must not start the same attempt over.
        activationFailed_ = true;
        setStatus(QStringLiteral("Unable to Contact User Directory"));
    }
}

void ConnectController::chooseDirectory(const QString& text)
{
    if (directory_.isConnecting())
        return;  // one attempt at a time; the user can choose again after it
    const DirectoryChoice choice = splitDirectoryChoice(text);
    // Stored before the attempt, so a directory that cannot be reached still becomes the one later
    // activations use.
    settings_.DirAddress = choice.host;
    settings_.DirPort = choice.port;
    setStatus(QStringLiteral("Establishing connection with Directory"));
    if (directory_.connectToDirectory(choice.host, choice.port) == DirectoryClient::ConnectOutcome::Connected) {
        // Lets a later activation reconnect by itself if this connection is lost.
        activationFailed_ = false;
        setStatus(QStringLiteral("Select a user for a connection"));
    } else {
        setStatus(QStringLiteral("Unable to Contact Trunda Server"));
    }
}

void ConnectController::refresh()
{
    if (directory_.isConnected())
        directory_.requestList();
}

void ConnectController::callEntry(int entry)
{
    // An entry the directory does not know gives null, and no call is placed.
    if (const DirectoryUser* user = directory_.user(entry))
        emit placeCallRequested(user->address, user->port, entry);
}

void ConnectController::callButton(int selectedEntry, const QString& target)
{
    // The entry's own listening port: a user whose program listens on 2002
    // is not the one on 2000 of the same machine.
    if (const DirectoryUser* user = directory_.user(selectedEntry)) {
        // The target text is passed on as it stands; only the port and the entry number come from
        // the list.
        emit placeCallRequested(target, user->port, selectedEntry);
        return;
    }
    emit placeCallRequested(target, kTypedTargetPort, 0);
}

void ConnectController::callTyped(const QString& target)
{
    emit placeCallRequested(target, kTypedTargetPort, 0);
}

void ConnectController::callSelf()
{
    // Read at the moment of the call, so a change to the program values since construction counts.
    emit placeCallRequested(values_.ownAddress, values_.controlPort, 0);
}

}  // namespace zorbi
