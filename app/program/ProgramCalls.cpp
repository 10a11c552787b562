#include "program/ProgramCalls.h"

#include "call/CallNotices.h"
#include "media/DeviceLists.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"
#include "windows/MainWindow.h"
#include "windows/MessageWindow.h"

#include <QTimer>

namespace zorbi {

ProgramCalls::ProgramCalls(const Parts& parts, QObject* parent)
    : QObject(parent),
      values_(parts.values),
      main_(parts.main),
      link_(parts.tcp),
      calls_(link_, parts.values, parts.settings, parts.log, sounds_, clock_, callWindows_),
      fileTransfer_(link_)
{
    callWindows_.setReach({&main_, &notification_, &tray_});
    // The ring sounds on the ringer, the rest on the speaker.
    sounds_.setDevices([&settings = parts.settings](const QString& sound) {
        return soundDeviceName(sound == QLatin1String(kRingSound) ? settings.Ringer : settings.Speaker);
    });
    connect(&main_, &MainWindow::hangupRequested, &calls_, &CallSetup::hangUp);
    connect(&main_, &MainWindow::fileTransferRequested, &fileTransfer_, &FileTransfer::start);
    connect(&calls_, &CallSetup::messageRequested, &parts.information, &MessageWindow::showText);
    connect(&calls_, &CallSetup::dataConnectionUp, this, &ProgramCalls::onCallUp);
    connect(&calls_, &CallSetup::dataConnectionDown, this, &ProgramCalls::onCallDown);
}

ProgramCalls::~ProgramCalls() = default;

void ProgramCalls::placeStartupCall()
{
    if (!startupCall_)
        return;
    // Outside the timer event that closed the splash: the call waits for
    // its connection with events running.
    QTimer::singleShot(0, this, [this, target = *startupCall_] { placeTarget(target); });
    startupCall_.reset();
}

void ProgramCalls::placeTarget(const CallTarget& target)
{
    if (target.self)
        calls_.placeCall(values_.ownAddress, values_.controlPort, 0);
    else
        calls_.placeCall(target.address, target.port, 0);
}

void ProgramCalls::onCallUp(DataSide side)
{
    // Answered from the notification with the window in the tray: the call
    // is seen where it shows.
    if (main_.inTray())
        main_.showFromTray();
    tray_.setInCall(true);
    main_.showConnection(true);
    main_.setCallUp(true);
    if (side == DataSide::Client)
        main_.resetCallDuration();
}

void ProgramCalls::onCallDown()
{
    tray_.setInCall(false);
    main_.showConnection(false);
    main_.resetCallDuration();
    main_.setCallUp(false);
}

}  // namespace zorbi
