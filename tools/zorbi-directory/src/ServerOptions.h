// The server's command-line options.
#pragma once

#include "DirectoryConfig.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace zorbi::directory {

struct ServerOptions {
    QHostAddress listenAddress{QHostAddress::AnyIPv4};
    quint16 port = 2010;
    DirectoryConfig directory;
};

// The command line read into options, or the reason it cannot be.
struct ParsedCommandLine {
    ServerOptions options;
    QString error;  // one line, set when the command line is wrong
    bool helpRequested = false;
    bool versionRequested = false;
    QString helpText;
};

// zorbi-directory [--port 2010] [--listen ADDRESS] [--max-users N] [--peer HOST:PORT:DESCRIPTION]...
//                 [-v | --version] [-h | --help]
// `arguments` includes the program name first.
ParsedCommandLine parseCommandLine(const QStringList& arguments);

// "zorbi-directory 2.10", the version of the whole system.
QString versionText();
// What standard error shows for a command line not understood: the problem
// on one line, then where to find the help.
QString usageErrorText(const QString& problem);

// HOST:PORT:DESCRIPTION; the description may hold further colons. Refused when
// a part would break the "VCL" message (";" or "<ET>" or control characters).
bool parsePeerDirectory(const QString& text, PeerDirectory& peer, QString& error);

}  // namespace zorbi::directory
