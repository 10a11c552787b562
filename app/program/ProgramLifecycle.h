// The program's start-up, step by step in its fixed order, the windows it
// creates and the parts it puts together. Start-up runs from start() and the
// splash timer's ticks; shut-down (ProgramShutdown) runs once, whoever asks
// (Quit, the close box, a termination signal, the session ending).
#pragma once

#include "peer/TcpComponents.h"
#include "platform/ProgramHome.h"
#include "program/ProgramShutdown.h"
#include "settings/ActivityLog.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"

#include <QObject>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <optional>

namespace zorbi {

class LibraryBinding;

class AboutWindow;
class HelpWindow;
class LogWindow;
class MainWindow;
class MessageWindow;
class OptionsWindow;
class ProgramCalls;
class ProgramDirectory;
class ProgramMedia;
class ProgramTools;
class RatesWindow;
class SelfViewWindow;
class SplashWindow;

class ProgramLifecycle : public QObject {
    Q_OBJECT
public:
    ProgramLifecycle(ProgramHome home, LibraryBinding& libraries, QObject* parent = nullptr);
    ~ProgramLifecycle() override;

    // Start-up, up to and including enabling tmrMain.
    void start();
    // One tick of tmrSecond: the fifth closes the splash and shows the windows.
    void secondTick();

    using ShutdownCause = zorbi::ShutdownCause;
    // Quit and the close box (User): refused while a call is being connected.
    // A signal or the session ending cancels that attempt first, and nobody
    // is asked anything on the way out.
    void requestShutdown(ShutdownCause cause) { shutdown_->request(cause); }
    bool isShutDown() const { return shutdown_->isDone(); }

    // The shared information and error windows.
    void showMessage(const QString& text);
    void showError(const QString& text);

    MainWindow& mainWindow() { return *main_; }
    SelfViewWindow& selfView() { return *self_; }
    LogWindow& logWindow() { return *logWindow_; }
    RatesWindow& ratesWindow();  // created (hidden) when it was unloaded
    bool ratesLoaded() const { return rates_ != nullptr; }
    bool aboutLoaded() const { return about_ != nullptr; }
    OptionsWindow& optionsWindow();
    HelpWindow& helpWindow() { return *help_; }
    SplashWindow* splash() { return splash_.get(); }
    MessageWindow& messageWindow() { return *message_; }
    MessageWindow& errorWindow() { return *error_; }

    Settings& settings() { return settings_; }
    ActivityLog& log() { return log_; }
    ProgramValues& values() { return values_; }
    TcpComponents& tcp() { return tcp_; }
    const ProgramHome& home() const { return home_; }
    // The peer link and the call logic.
    ProgramCalls& calls() { return *calls_; }
    // The media loop and the text chat.
    ProgramMedia& media() { return *media_; }
    // The user directory and frmConnect.
    ProgramDirectory& directory() { return *directory_; }
    // Image capture and remote device control.
    ProgramTools& tools() { return *tools_; }

signals:
    // Shut-down has finished: the program may end (status 0).
    void finished();
    // The first-run check found the identity filled in and a directory host.
    void directoryConnectRequested(const QString& host, quint16 port);
    // The splash has closed and the main window shows.
    void splashClosed();

private:
    void connectMainWindow();
    void buildParts();
    void initialiseEngines();
    void startNetwork();
    // The sound devices of the record, for their next open.
    void applyDevices();
    // "Close" of the options window stored the device choices.
    void devicesChosen(const Settings& before);
    // The driver index of the camera chosen; the system default (and why)
    // when it is not plugged in.
    int16_t chosenDriverIndex();
    void loadSecondaryWindows();
    void openRememberedWindows();
    void dockSelfView();
    void showSelfView(bool show);
    void showStartupProblem(const QString& text, bool toStandardError = true);

    ProgramHome home_;
    LibraryBinding& libraries_;
    Settings settings_;
    ActivityLog log_;
    ProgramValues values_;
    TcpComponents tcp_;

    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<SplashWindow> splash_;
    std::unique_ptr<MessageWindow> message_;
    std::unique_ptr<MessageWindow> error_;
    std::unique_ptr<SelfViewWindow> self_;
    std::unique_ptr<LogWindow> logWindow_;
    std::unique_ptr<RatesWindow> rates_;
    std::unique_ptr<AboutWindow> about_;
    std::unique_ptr<OptionsWindow> options_;
    std::unique_ptr<HelpWindow> help_;
    // Last: they use the windows and components above.
    std::unique_ptr<ProgramCalls> calls_;
    std::unique_ptr<ProgramMedia> media_;
    std::unique_ptr<ProgramDirectory> directory_;  // uses the calls
    std::unique_ptr<ProgramTools> tools_;          // uses the calls and the media loop
    std::unique_ptr<ProgramShutdown> shutdown_;    // uses all of the above

    int secondTicks_ = 0;
    std::optional<QPoint> lastMainPosition_;
};

}  // namespace zorbi
