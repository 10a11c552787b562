/*
 * Passes one text to the running program through ChatLink's static sender and turns the outcome
 * into an exit status.
 */
#include "tools/ChatLinkCommand.h"

#include "tools/ChatLink.h"

#include <QCoreApplication>

#include <cstdio>

namespace zorbi {

int runChatLinkCommand(int argc, char** argv, const QString& text)
{
    QCoreApplication app(argc, argv);
    QString error;
    if (ChatLink::sendToRunningProgram(text, &error))
        return 0;
    std::fprintf(stderr, "zorbi21: %s\n", qPrintable(error));
    return 1;
}

}  // namespace zorbi
