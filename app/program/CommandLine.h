// The program's command line: what it asks for, or the one problem that
// stops it from being understood.
#pragma once

#include <QString>
#include <QStringList>

namespace zorbi {

// zorbi21 [--home DIR] [--call ADDRESS[:PORT] | --call self] [--talk] [--chat-link TEXT]
//         [-v | --version] [-h | --help]
struct CommandLine {
    QString home;  // empty when --home was not given
    QString call;  // the --call target as given; empty without it
    bool version = false;
    bool help = false;
    bool talk = false;         // latch the microphone on once a call is up
    bool chatLinkSet = false;  // --chat-link: hand chatLink to the running program
    QString chatLink;
    QString error;  // one line, non-empty when the arguments were not understood

    // Parses arguments as QCoreApplication::arguments() gives them (program first).
    static CommandLine parse(const QStringList& arguments);
    static QString helpText();
    static QString versionText();  // "zorbi21 2.10"
    // What standard error shows for a command line not understood: the
    // problem on one line, then where to find the help.
    static QString usageErrorText(const QString& problem);
};

}  // namespace zorbi
