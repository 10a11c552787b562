/*
 * Joins three parties through signals: the directory client, the connection window and the call
 * logic. A call starts either from an entry picked in the window or from an e-mail look-up whose
 * answer comes back through the client; both end in calls_.placeCall. The shared callState decides
 * whether a look-up answer still counts. The window exists only between loadWindow and unload, so
 * code that touches it tests window_ first.
 */
#include "program/ProgramDirectory.h"

#include "call/CallSetup.h"
#include "call/CallState.h"
#include "directory/ConnectWindow.h"
#include "platform/IpPort.h"

namespace zorbi {

ProgramDirectory::ProgramDirectory(IpPort& ippServer, Settings& settings, const ProgramValues& values, CallSetup& calls,
                                   QObject* parent)
    : QObject(parent),
      ippServer_(ippServer),
      settings_(settings),
      values_(values),
      calls_(calls),
      client_(ippServer, settings, values)
{
    connect(&client_, &DirectoryClient::messageRequested, this, &ProgramDirectory::messageRequested);
    connect(&client_, &DirectoryClient::lookupAnswered, this, &ProgramDirectory::onLookupAnswered);
    connect(&client_, &DirectoryClient::lookupNotFound, this, &ProgramDirectory::onLookupNotFound);

    // A callback and not a stored flag: the call logic gets the connection's state as it is at the
    // moment of asking.
    calls_.setDirectoryAvailable([this] { return client_.isConnected(); });
    connect(&calls_, &CallSetup::directoryStatus, &client_, &DirectoryClient::sendStatus);
    connect(&calls_, &CallSetup::emailLookupRequested, &client_, &DirectoryClient::lookUpEmail);
    // Cancel (or OK) in the status window gives up a look-up: a late answer
    // must not place a call the user walked away from.
    connect(&calls_, &CallSetup::placementCancelled, &client_, &DirectoryClient::cancelLookup);
    connect(&calls_, &CallSetup::dataConnectionUp, this, [this] {
        if (window_)
            window_->hide();
    });
}

// Defined here, where ConnectWindow is a complete type, because the header only forward-declares
// it and unique_ptr needs the full type to delete it. window_ is declared after client_, so the
// window goes before the client it refers to.
ProgramDirectory::~ProgramDirectory() = default;

void ProgramDirectory::loadWindow()
{
    if (window_)
        return;
    window_ = std::make_unique<ConnectWindow>(client_, settings_, values_);
    connect(&window_->controller(), &ConnectController::placeCallRequested, this, &ProgramDirectory::placeFromWindow);
}

void ProgramDirectory::showWindow()
{
    if (!window_)
        return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void ProgramDirectory::unload()
{
    // The window holds a reference to the client, so it goes before the connection is closed. With
    // window_ null, showWindow and the hide on a new data connection do nothing.
    if (window_) {
        window_->unload();
        window_.reset();
    }
    ippServer_.close();
}

void ProgramDirectory::connectToDirectory(const QString& host, quint16 port)
{
    client_.connectToDirectory(host, port);
}

void ProgramDirectory::settingsChanged(const Settings& before)
{
    const bool moved = before.DirAddress != settings_.DirAddress || before.DirPort != settings_.DirPort;
    const bool identity = moved || before.Name != settings_.Name || before.EMail != settings_.EMail
                          || before.Location != settings_.Location || before.Comment != settings_.Comment
                          || before.ShowOnList != settings_.ShowOnList;
    // A change to other settings alone, such as the camera, ends here and sends the directory
    // nothing.
    if (!identity)
        return;
    // Closed ahead of the isConnected test, which picks between a login on the present connection
    // and a fresh connect to the stored host and port.
    if (moved)
        ippServer_.close();
    if (client_.isConnected())
        client_.sendLogin();
    else
        client_.connectToDirectory(settings_.DirAddress, settings_.DirPort);
}

void ProgramDirectory::placeFromWindow(const QString& address, quint16 port, int entry)
{
    // The entry is read now, from the list the user picked from; the call
    // waits for its connection outside the window's click or key event.
    QString name;
    QString location;
    // The strings are copied because the list may have changed by the time the queued call runs.
    // If the entry is not found, both stay empty and the call is still placed.
    if (const DirectoryUser* user = client_.user(entry)) {
        name = user->name;
        location = user->location;
    }
    QMetaObject::invokeMethod(
        this, [this, address, port, entry, name, location] { calls_.placeCall(address, port, entry, name, location); },
        Qt::QueuedConnection);
}

void ProgramDirectory::onLookupAnswered(const QString& name, const QString& location, const QString& address,
                                        quint16 port)
{
    // Another call placed meanwhile has taken the status window over.
    if (values_.callState != CallState::kLookingUpEmail)
        return;
    // The name and location go to the call logic first, since this placeCall passes neither; -1
    // stands for no entry in the list.
    calls_.showCallee(name, location);
    calls_.placeCall(address, port, -1);
}

void ProgramDirectory::onLookupNotFound()
{
    // As with an answer, a late "not found" must not disturb a call that has since moved to
    // another state.
    if (values_.callState == CallState::kLookingUpEmail)
        calls_.emailNotFound();
}

}  // namespace zorbi
