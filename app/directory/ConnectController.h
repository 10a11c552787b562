// What the connection window does, apart from its widgets: connecting or
// asking for the list when it becomes active, choosing a directory, and the
// ways of placing a call from it. The window forwards the user's actions here
// and shows statusChanged() in its status bar.
#pragma once

#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"

#include <QObject>
#include <QString>

namespace zorbi {

class DirectoryClient;

// A directory typed or picked as "host:port  (description)".
struct DirectoryChoice {
    QString host;
    qint16 port = 2010;
};

// Splits at the first ":"; the port is the leading number of at most four
// characters after it (0 when there is none). Without a colon the whole text
// is the host and the port 2010.
DirectoryChoice splitDirectoryChoice(const QString& text);

class ConnectController : public QObject {
    Q_OBJECT
public:
    ConnectController(DirectoryClient& directory, Settings& settings, const ProgramValues& values,
                      QObject* parent = nullptr);

    // The window became active: connect when not connected, else ask for
    // the list. After a failed attempt the next activations leave it at that
    // until the window has been shown again.
    void windowActivated();
    void windowShown() { activationFailed_ = false; }

    // A directory chosen in cboDirectory: stored in the settings, then
    // connected to.
    void chooseDirectory(const QString& text);
    // "Refresh".
    void refresh();

    // Double click or Enter on list entry 1..200: its address and port.
    void callEntry(int entry);
    // "Call": the selected entry (0 for none) and the text of txtConnectID.
    void callButton(int selectedEntry, const QString& target);
    // Enter in txtConnectID: the typed target on port 2000.
    void callTyped(const QString& target);
    // "Self": the own address on the own control port.
    void callSelf();

    QString status() const { return status_; }

    static constexpr quint16 kTypedTargetPort = 2000;

signals:
    void statusChanged(const QString& text);
    // Place call (address, port, list index): 0 = no list entry, n > 0 =
    // entry n of the user list, whose name and location are shown.
    void placeCallRequested(const QString& address, quint16 port, int entry);

private:
    void setStatus(const QString& text);

    DirectoryClient& directory_;
    Settings& settings_;
    const ProgramValues& values_;
    QString status_;
    bool activationFailed_ = false;
};

}  // namespace zorbi
