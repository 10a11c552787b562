// The shut-down half of ProgramLifecycle.
#include "program/ProgramLifecycle.h"

#include "windows/AboutWindow.h"
#include "windows/HelpWindow.h"
#include "platform/LibraryBinding.h"
#include "windows/LogWindow.h"
#include "windows/MainWindow.h"
#include "windows/MessageWindow.h"
#include "windows/OptionsWindow.h"
#include "program/ProgramMedia.h"
#include "windows/RatesWindow.h"
#include "windows/SelfViewWindow.h"
#include "windows/SplashWindow.h"

#include <QMessageBox>

#include <algorithm>
#include <cstdio>

namespace zorbi {

namespace {

constexpr qint16 kCallConnecting = 1;
constexpr qint16 kCallCancelled = 6;

qint16 clampToInt16(int value)
{
    return static_cast<qint16>(std::clamp(value, -32768, 32767));
}

}  // namespace

void ProgramLifecycle::requestShutdown(ShutdownCause cause)
{
    if (shutDown_)
        return;
    if (cause != ShutdownCause::User) {
        unattended_ = true;
        if (values_.callState == kCallConnecting)
            values_.callState = kCallCancelled;
    }
    if (mayClose())
        shutDown();
}

bool ProgramLifecycle::mayClose()
{
    if (values_.callState != kCallConnecting)
        return true;
    showMessage("You must cancel the connection that is being established before exiting Zorbi.");
    return false;
}

void ProgramLifecycle::shutDown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    main_->tmrMain().stop();
    main_->tmrSecond().stop();

    // 2. The network, listeners first.
    tcp_.ipdZorb.stopListening();
    tcp_.ipdControl.stopListening();
    tcp_.ippClient.close();
    if (tcp_.ipdControl.isConnected(1))
        tcp_.ipdControl.closeConnection(1);
    if (tcp_.ipdZorb.isConnected(1))
        tcp_.ipdZorb.closeConnection(1);
    tcp_.ippControl.close();

    // 3.
    log_.add("Zorbi Power Down");

    // 4.
    if (started_) {
        if (settings_.SaveWinPos) {
            const QPoint position = main_->positionTwips();
            settings_.WinPosLeft = clampToInt16(position.x());
            settings_.WinPosTop = clampToInt16(position.y());
        }
        const OpenWindows open{self_ && self_->isVisible(), media_ && media_->chatShown(),
                               rates_ && rates_->isVisible()};
        if (!SettingsStore::save(home_.iniPath(), settings_, open)) {
            std::fprintf(stderr, "zorbi21: could not save the settings to %s\n", qPrintable(home_.iniPath()));
            std::fflush(stderr);
        }
    }

    // 5.
    EngineLibrary& video = libraries_.video();
    EngineLibrary& audio = libraries_.audio();
    ZORB_CALL(video, ZORBTerminate);
    if (values_.microphoneState == 2) {
        ZORB_CALL(audio, ZORBCloseAudioIn, values_.audioInHandle);
        values_.microphoneState = 1;
    }
    ZORB_CALL(audio, ZORBStopGSM);
    ZORB_CALL(video, ZORBDrawDibClose, values_.drawDib);

    // 6. Every window goes; the log is saved as its window unloads.
    if (self_)
        self_->unload();
    if (media_)
        media_->unload();
    options_.reset();
    rates_.reset();
    about_.reset();
    if (logWindow_) {
        const ActivityLog::SaveResult saved = logWindow_->unload();
        if (!saved.ok) {
            const QString text = saved.failureMessage();
            std::fprintf(stderr, "zorbi21: %s\n", qPrintable(text));
            std::fflush(stderr);
            if (!unattended_) {
                QMessageBox box(QMessageBox::Warning, "Zorbi", text, QMessageBox::Ok);
                box.setTextFormat(Qt::PlainText);
                box.exec();
            }
        }
    }
    splash_.reset();
    message_->close();
    error_->close();
    help_->close();
    main_->hide();
    emit finished();
}

}  // namespace zorbi
