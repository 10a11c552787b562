#include "program/ProgramCalls.h"

#include "windows/MainWindow.h"
#include "program/ProgramLifecycle.h"

#include <QTimer>

namespace zorbi {

ProgramCalls::ProgramCalls(ProgramLifecycle& program, QObject* parent)
    : QObject(parent),
      program_(program),
      link_(program.tcp()),
      calls_(link_, program.values(), program.settings(), program.log(), sounds_, clock_, callWindows_),
      fileTransfer_(link_)
{
    MainWindow& main = program_.mainWindow();
    connect(&main, &MainWindow::hangupRequested, &calls_, &CallSetup::hangUp);
    connect(&main, &MainWindow::fileTransferRequested, &fileTransfer_, &FileTransfer::start);
    connect(&calls_, &CallSetup::messageRequested, &program_, &ProgramLifecycle::showMessage);
    connect(&calls_, &CallSetup::dataConnectionUp, this, &ProgramCalls::onCallUp);
    connect(&calls_, &CallSetup::dataConnectionDown, this, &ProgramCalls::onCallDown);
    connect(&program_, &ProgramLifecycle::finished, &calls_, &CallSetup::unloadWindows);
    connect(&program_, &ProgramLifecycle::splashClosed, this, [this] {
        if (!startupCall_)
            return;
        // Outside the timer event that closed the splash: the call waits for
        // its connection with events running.
        QTimer::singleShot(0, this, [this, target = *startupCall_] { placeTarget(target); });
        startupCall_.reset();
    });
}

ProgramCalls::~ProgramCalls() = default;

void ProgramCalls::placeTarget(const CallTarget& target)
{
    const ProgramValues& values = program_.values();
    if (target.self)
        calls_.placeCall(values.ownAddress, values.controlPort, 0);
    else
        calls_.placeCall(target.address, target.port, 0);
}

void ProgramCalls::onCallUp(DataSide side)
{
    MainWindow& main = program_.mainWindow();
    main.showConnection(true);
    main.setCallUp(true);
    if (side == DataSide::Client)
        main.resetCallDuration();
}

void ProgramCalls::onCallDown()
{
    MainWindow& main = program_.mainWindow();
    main.showConnection(false);
    main.resetCallDuration();
    main.setCallUp(false);
}

}  // namespace zorbi
