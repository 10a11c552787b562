// The program's orderly shut-down: the network, the activity log's last
// entry, the settings, the engines and the windows, in that order, once,
// whoever asks.
#pragma once

#include <functional>
#include <memory>

namespace zorbi {

class AboutWindow;
class ActivityLog;
class HelpWindow;
class LibraryBinding;
class LogWindow;
class MainWindow;
class MessageWindow;
class OptionsWindow;
class ProgramHome;
class ProgramMedia;
class RatesWindow;
class SelfViewWindow;
class SplashWindow;
struct ProgramValues;
struct Settings;
struct TcpComponents;

enum class ShutdownCause { User, Signal, SessionEnd };

class ProgramShutdown {
public:
    // What shut-down works on. The windows that load and unload while the
    // program runs are reached where the program keeps them.
    struct Parts {
        const ProgramHome& home;
        LibraryBinding& libraries;
        Settings& settings;
        ActivityLog& log;
        ProgramValues& values;
        TcpComponents& tcp;
        ProgramMedia& media;
        MainWindow& main;
        MessageWindow& message;
        MessageWindow& error;
        HelpWindow& help;
        std::unique_ptr<SplashWindow>& splash;
        std::unique_ptr<SelfViewWindow>& selfView;
        std::unique_ptr<LogWindow>& logWindow;
        std::unique_ptr<RatesWindow>& rates;
        std::unique_ptr<AboutWindow>& about;
        std::unique_ptr<OptionsWindow>& options;
        // Shut-down has finished: the program may end.
        std::function<void()> finished;
    };

    explicit ProgramShutdown(Parts parts);

    // Start-up has begun: from now on the settings are saved on the way out.
    void startupBegun() { started_ = true; }
    bool started() const { return started_; }
    bool isDone() const { return done_; }

    // Quit and the close box (User): refused while a call is being connected.
    // A signal or the session ending cancels that attempt first, and nobody
    // is asked anything on the way out.
    void request(ShutdownCause cause);
    // Whether the program may close now; if not, the user is told why.
    bool mayClose();
    // The shut-down itself; a second run does nothing.
    void run();

private:
    void closeNetwork();
    void saveSettings();
    void stopEngines();
    void unloadWindows();

    Parts parts_;
    bool started_ = false;
    bool done_ = false;
    bool unattended_ = false;  // shutting down for a signal or the session
};

}  // namespace zorbi
