#pragma once

#include <QString>
#include <QStringList>

namespace zorbi {

// zorbi21 [--home DIR] [--call ADDRESS[:PORT] | --call self] [--talk] [--chat-link TEXT] [--version] [--help]
struct CommandLine {
    QString home;  // empty when --home was not given
    QString call;  // the --call target as given; empty without it
    bool version = false;
    bool help = false;
    bool talk = false;         // latch the microphone on once a call is up
    bool chatLinkSet = false;  // --chat-link: hand chatLink to the running program
    QString chatLink;
    QString error;  // non-empty when the arguments were not understood

    // Parses arguments as QCoreApplication::arguments() gives them (program first).
    static CommandLine parse(const QStringList& arguments);
    static QString helpText();
    static QString versionText();  // "zorbi21 2.10"
};

}  // namespace zorbi
