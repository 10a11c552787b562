// zorbi21: parses the command line, then runs the program's start-up, its
// event loop and its orderly shut-down.
#include "call/CallTarget.h"
#include "platform/CallSoundRole.h"
#include "platform/LibraryBinding.h"
#include "platform/ProgramHome.h"
#include "platform/ShutdownSignals.h"
#include "program/CommandLine.h"
#include "program/HomeClaim.h"
#include "program/ProgramCalls.h"
#include "program/ProgramLifecycle.h"
#include "program/ProgramMedia.h"
#include "tools/ChatLink.h"
#include "tools/ChatLinkCommand.h"
#include "windows/Pictures.h"

#include <QApplication>
#include <QSessionManager>

#include <cstdio>

namespace {

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace zorbi;
    // --help and --version answer without a display, and they and
    // --chat-link leave the settings folder to the program that runs on it.
    const CommandLine command = CommandLine::parse(argumentsOf(argc, argv));
    if (!command.error.isEmpty()) {
        std::fputs(qPrintable(CommandLine::usageErrorText(command.error)), stderr);
        return 2;
    }
    if (command.help) {
        std::printf("%s", qPrintable(CommandLine::helpText()));
        return 0;
    }
    if (command.version) {
        std::printf("%s\n", qPrintable(CommandLine::versionText()));
        return 0;
    }

    if (command.chatLinkSet)
        return zorbi::runChatLinkCommand(argc, argv, command.chatLink);

    // Before any thread starts and before the audio engine opens a device.
    markSoundAsCall();
    QApplication app(argc, argv);
    QApplication::setApplicationName("zorbi21");
    QApplication::setApplicationVersion(ZORBI_VERSION_TEXT);
    // The desktop entry carries the bus name: a desktop ties the windows to it for their name and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(zorbi::ChatLink::kService));
    QApplication::setWindowIcon(zorbi::pictures::programIcon());
    // The program ends when its shut-down has run, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    const ProgramHome home(command.home);
    QString problem;
    if (!home.ensureExists(&problem)) {
        std::fprintf(stderr, "zorbi21: %s\n", qPrintable(problem));
        return 1;
    }
    // Before anything is read or logged: a second program on the folder ends.
    const std::optional<HomeLock> homeLock = claimHome(home);
    if (!homeLock)
        return 1;

    zorbi::ProgramLifecycle program(home, LibraryBinding::shared());
    if (!command.call.isEmpty()) {
        if (const std::optional<zorbi::CallTarget> target = zorbi::parseCallTarget(command.call))
            program.calls().setStartupCall(*target);
    }
    program.media().setTalk(command.talk);
    using Cause = zorbi::ProgramLifecycle::ShutdownCause;

    ShutdownSignals terminationSignals;
    QObject::connect(&terminationSignals, &ShutdownSignals::shutdownRequested, &program,
                     [&program] { program.requestShutdown(Cause::Signal); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &program,
                     [&program](QSessionManager&) { program.requestShutdown(Cause::SessionEnd); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &program,
                     [&program] { program.requestShutdown(Cause::SessionEnd); });
    QObject::connect(&program, &zorbi::ProgramLifecycle::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    program.start();
    return QApplication::exec();
}
