// The user directory in the running program: the directory client on
// ippServer, the connection window frmConnect, and what ties them to the
// calls: calls placed from the window or by e-mail look-up, and the in-call
// status the directory is told.
#pragma once

#include "directory/DirectoryClient.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"

#include <QObject>

#include <memory>

namespace zorbi {

class CallSetup;
class ConnectWindow;

class ProgramDirectory : public QObject {
    Q_OBJECT
public:
    ProgramDirectory(IpPort& ippServer, Settings& settings, const ProgramValues& values, CallSetup& calls,
                     QObject* parent = nullptr);
    ~ProgramDirectory() override;

    DirectoryClient& client() { return client_; }
    // frmConnect; null until loaded and after unloading.
    ConnectWindow* connectWindow() { return window_.get(); }

    // Creates frmConnect, hidden: after the settings and the own address are
    // known, since it shows them when it loads.
    void loadWindow();
    // Shows frmConnect in front; becoming active connects or asks for the list.
    void showWindow();
    // Shut-down: the window goes for good and the connection closes.
    void unload();

    void connectToDirectory(const QString& host, quint16 port);

    // The settings were changed (the options window); `before` is what they
    // were. A new directory host or port drops the old server. A changed
    // identity or listing choice, or a new directory, goes out as a login on
    // an open connection; a closed one is connected to the stored directory.
    void settingsChanged(const Settings& before);

signals:
    void messageRequested(const QString& text);

private:
    void placeFromWindow(const QString& address, quint16 port, int entry);
    void onLookupAnswered(const QString& name, const QString& location, const QString& address, quint16 port);
    void onLookupNotFound();

    IpPort& ippServer_;
    Settings& settings_;
    const ProgramValues& values_;
    CallSetup& calls_;
    DirectoryClient client_;
    std::unique_ptr<ConnectWindow> window_;
};

}  // namespace zorbi
