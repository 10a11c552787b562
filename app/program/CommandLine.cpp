/*
 * Reads the arguments into a plain result without printing or exiting, which leaves help, version
 * and errors for the caller to act on. Parsing and the help text each build a fresh parser with
 * the same options, so the two cannot drift apart. Arguments the parser rejects, or a stray one,
 * end the work early with the other fields at their defaults; a bad option value sets the error
 * but leaves the fields filled in.
 */
#include "program/CommandLine.h"

#include "call/CallTarget.h"

#include <QCommandLineParser>

namespace zorbi {

namespace {

// The options stay members because their values are later asked for with the same objects that
// were registered.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption home{QStringLiteral("home"),
                            QStringLiteral("Keep zorb.ini and zorb.log in <dir> instead of ~/.config/zorbi."),
                            QStringLiteral("dir")};
    QCommandLineOption call{QStringLiteral("call"),
                            QStringLiteral("Once started, call <address>[:port] (port 2000 when none is given), "
                                           "or 'self' to call this program."),
                            QStringLiteral("address")};
    QCommandLineOption version{QStringList{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Print the version and exit.")};
    QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Print this help and exit.")};
    QCommandLineOption talk{QStringLiteral("talk"),
                            QStringLiteral("Once a call is up, latch the microphone on (hands-free talking).")};
    QCommandLineOption chatLink{
        QStringLiteral("chat-link"),
        QStringLiteral("Send <text> as a chat line through the running Zorbi's text link, and exit."),
        QStringLiteral("text")};

    Parser()
    {
        parser.setApplicationDescription(QStringLiteral("Zorbi, a two-person video phone."));
        // A word after one dash is one long option: -home means --home, and -vh is the unknown
        // option vh rather than -v with -h.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(home);
        parser.addOption(call);
        parser.addOption(version);
        parser.addOption(help);
        parser.addOption(talk);
        parser.addOption(chatLink);
    }
};

// Control characters of a quoted argument shown as \xNN: the problem stays
// one line.
QString withVisibleControls(const QString& text)
{
    // A line feed in the argument comes out as the four characters \x0a.
    QString visible;
    for (const QChar c : text)
        visible += c.unicode() < 0x20 || c.unicode() == 0x7f
                       ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                       : QString(c);
    return visible;
}

}  // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    Parser p;
    CommandLine result;
    if (!p.parser.parse(arguments)) {
        result.error = p.parser.errorText();
        return result;
    }
    if (!p.parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("Unexpected argument '%1'.").arg(p.parser.positionalArguments().first());
        return result;
    }
    result.home = p.parser.value(p.home);
    result.version = p.parser.isSet(p.version);
    result.help = p.parser.isSet(p.help);
    result.talk = p.parser.isSet(p.talk);
    // Kept apart from the text, since --chat-link may be given an empty one.
    result.chatLinkSet = p.parser.isSet(p.chatLink);
    result.chatLink = p.parser.value(p.chatLink);
    if (p.parser.isSet(p.home) && result.home.isEmpty())
        result.error = QStringLiteral("--home needs a folder.");
    result.call = p.parser.value(p.call);
    // Checked last, so when both --home and --call are wrong, the message about --call replaces
    // the other.
    if (p.parser.isSet(p.call) && !zorbi::parseCallTarget(result.call))
        result.error = QStringLiteral("--call needs ADDRESS[:PORT] or self.");
    return result;
}

QString CommandLine::helpText()
{
    Parser p;
    QString text = p.parser.helpText();
    // The parser names the program after argv[0]; the usage line uses our name.
    const qsizetype lineEnd = text.indexOf(u'\n');
    // The cut keeps the line break, so the rest of the help follows our usage line as it followed
    // Qt's.
    return QStringLiteral(
               "Usage: zorbi21 [--home DIR] [--call ADDRESS[:PORT] | --call self] [--talk] "
               "[--chat-link TEXT] [-v | --version] [-h | --help]")
           + text.mid(lineEnd);
}

QString CommandLine::usageErrorText(const QString& problem)
{
    return QStringLiteral("zorbi21: %1\nTry 'zorbi21 --help'.\n").arg(withVisibleControls(problem));
}

QString CommandLine::versionText()
{
    // The two texts are joined at compile time, so the macro has to be a string literal.
    return QStringLiteral("zorbi21 " ZORBI_VERSION_TEXT);
}

}  // namespace zorbi
