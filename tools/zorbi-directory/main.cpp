// zorbi-directory: the user directory that Zorbi programs register with, list
// each other through and look e-mail addresses up in.
#include "DirectoryServer.h"
#include "FileLimit.h"
#include "ServerOptions.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    using namespace zorbi::directory;
    QCoreApplication app(argc, argv);
    const ParsedCommandLine command = parseCommandLine(QCoreApplication::arguments());
    if (command.helpRequested) {
        std::fputs(qPrintable(command.helpText), stdout);
        return 0;
    }
    if (command.versionRequested) {
        std::printf("%s\n", qPrintable(versionText()));
        return 0;
    }
    if (!command.error.isEmpty()) {
        std::fputs(qPrintable(usageErrorText(command.error)), stderr);
        return 2;
    }

    EventLog log;
    DirectoryServer server(command.options.directory, log);
    // Each connection holds a descriptor; some stay free for the listening
    // socket and the rest of the process.
    constexpr unsigned long kSpareDescriptors = 16;
    const unsigned long fileLimit = raiseOpenFileLimit();
    const unsigned long inUse = descriptorsInUse() + kSpareDescriptors;
    const unsigned long room = fileLimit > inUse ? fileLimit - inUse : 1;
    server.setConnectionLimit(room);
    log.write("open-file limit " + QByteArray::number(static_cast<qulonglong>(fileLimit)) + ", room for "
              + QByteArray::number(static_cast<qulonglong>(room)) + " connections");

    if (!server.listen(command.options.listenAddress, command.options.port)) {
        log.write("cannot listen on " + command.options.listenAddress.toString().toUtf8() + ":"
                  + QByteArray::number(command.options.port) + ": " + server.errorString().toUtf8());
        return 1;
    }
    catchStopSignals([&log](int signal) {
        log.write("stopping on signal " + QByteArray::number(signal));
        QCoreApplication::quit();
    });
    const int result = QCoreApplication::exec();
    log.write("stopped with " + QByteArray::number(static_cast<qulonglong>(server.service().usersOnLine()))
              + " users on line");
    return result;
}
