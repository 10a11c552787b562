/*
 * Takes the program down in one fixed pass, started through request() or by calling run()
 * directly. Once a request gets past the connecting check, run() stops the timers, closes the
 * connections and adds the last log entry, then saves the settings while the windows can still
 * tell whether they are open. The engines stop next, and the log is saved when its window unloads.
 * The finished callback comes last, so the owner hears of the end only after these steps.
 */
#include "program/ProgramShutdown.h"

#include "call/CallState.h"
#include "peer/TcpComponents.h"
#include "platform/LibraryBinding.h"
#include "platform/ProgramHome.h"
#include "program/ProgramMedia.h"
#include "settings/ActivityLog.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"
#include "windows/AboutWindow.h"
#include "windows/HelpWindow.h"
#include "windows/LogWindow.h"
#include "windows/MainWindow.h"
#include "windows/MessageWindow.h"
#include "windows/OptionsWindow.h"
#include "windows/RatesWindow.h"
#include "windows/SelfViewWindow.h"
#include "windows/SplashWindow.h"

#include <QMessageBox>

#include <algorithm>
#include <cstdio>

namespace zorbi {

namespace {

// Saturates instead of wrapping: a left edge of 40000 twips is stored as 32767, where a plain cast
// would give -25536.
qint16 clampToInt16(int value)
{
    return static_cast<qint16>(std::clamp(value, -32768, 32767));
}

}  // namespace

ProgramShutdown::ProgramShutdown(Parts parts) : parts_(std::move(parts))
{
}

void ProgramShutdown::request(ShutdownCause cause)
{
    if (done_)
        return;
    // Without a user to answer, a pending connection attempt is marked cancelled here; otherwise
    // mayClose() would show its message and leave the program running.
    if (cause != ShutdownCause::User) {
        unattended_ = true;
        if (parts_.values.callState == CallState::kConnecting)
            parts_.values.callState = CallState::kCancelled;
    }
    if (mayClose())
        run();
}

bool ProgramShutdown::mayClose()
{
    if (parts_.values.callState != CallState::kConnecting)
        return true;
    parts_.message.showText("You must cancel the connection that is being established before exiting Zorbi.");
    return false;
}

void ProgramShutdown::run()
{
    if (done_)
        return;
    // Set before the first step because the message box in unloadWindows() runs its own event
    // loop: a signal or quit handled there comes back to request() and must find the work already
    // claimed.
    done_ = true;
    parts_.main.tmrMain().stop();
    parts_.main.tmrSecond().stop();
    closeNetwork();
    parts_.log.add("Zorbi Power Down");
    if (started_)
        saveSettings();
    stopEngines();
    unloadWindows();
    parts_.finished();
}

void ProgramShutdown::closeNetwork()
{
    // Listeners first, so no new connection arrives while the others close.
    TcpComponents& tcp = parts_.tcp;
    tcp.ipdZorb.stopListening();
    tcp.ipdControl.stopListening();
    tcp.ippClient.close();
    if (tcp.ipdControl.isConnected(1))
        tcp.ipdControl.closeConnection(1);
    if (tcp.ipdZorb.isConnected(1))
        tcp.ipdZorb.closeConnection(1);
    tcp.ippControl.close();
}

void ProgramShutdown::saveSettings()
{
    Settings& settings = parts_.settings;
    if (settings.SaveWinPos) {
        const QPoint position = parts_.main.positionTwips();
        settings.WinPosLeft = clampToInt16(position.x());
        settings.WinPosTop = clampToInt16(position.y());
    }
    // A window that is not loaded has a null pointer and counts as closed. This has to be read
    // before unloadWindows() takes the windows away.
    const OpenWindows open{parts_.selfView && parts_.selfView->isVisible(), parts_.media.chatShown(),
                           parts_.rates && parts_.rates->isVisible()};
    const QString path = parts_.home.iniPath();
    if (!SettingsStore::save(path, settings, open)) {
        std::fprintf(stderr, "zorbi21: could not save the settings to %s\n", qPrintable(path));
        std::fflush(stderr);
    }
}

void ProgramShutdown::stopEngines()
{
    // Before the windows go: the video engine draws into their targets from
    // its own thread until it is terminated.
    EngineLibrary& video = parts_.libraries.video();
    EngineLibrary& audio = parts_.libraries.audio();
    ProgramValues& values = parts_.values;
    ZORB_CALL(video, ZORBTerminate);
    if (values.microphoneState == MicrophoneState::kOpen) {
        ZORB_CALL(audio, ZORBCloseAudioIn, values.audioInHandle);
        // Keeps the state in step with the handle, which must not be used again after the close.
        values.microphoneState = MicrophoneState::kClosed;
    }
    ZORB_CALL(audio, ZORBStopGSM);
    ZORB_CALL(video, ZORBDrawDibClose, values.drawDib);
}

void ProgramShutdown::unloadWindows()
{
    // Every window goes; the log is saved as its window unloads.
    if (parts_.selfView)
        parts_.selfView->unload();
    parts_.media.unload();
    parts_.options.reset();
    parts_.rates.reset();
    parts_.about.reset();
    if (parts_.logWindow) {
        const ActivityLog::SaveResult saved = parts_.logWindow->unload();
        if (!saved.ok) {
            const QString text = saved.failureMessage();
            std::fprintf(stderr, "zorbi21: %s\n", qPrintable(text));
            std::fflush(stderr);
            // The box waits for an OK, so after a signal or session end the failure goes to
            // standard error alone.
            if (!unattended_) {
                QMessageBox box(QMessageBox::Warning, "Zorbi", text, QMessageBox::Ok);
                box.setTextFormat(Qt::PlainText);
                box.exec();
            }
        }
    }
    parts_.splash.reset();
    parts_.message.close();
    parts_.error.close();
    parts_.help.close();
    parts_.main.hide();
}

}  // namespace zorbi
