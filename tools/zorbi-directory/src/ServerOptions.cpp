#include "ServerOptions.h"

#include "MessageFields.h"
#include "MessageFramer.h"

#include <QCommandLineParser>

namespace zorbi::directory {

namespace {

bool safeInMessage(const QByteArray& text)
{
    return !text.contains(';') && !text.contains(kMessageTerminator) && cleanText(text) == text;
}

// Control characters (of an argument the problem quotes) shown as \xNN, so
// that the problem stays one line.
QString oneLine(const QString& text)
{
    QString result;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

}  // namespace

QString versionText()
{
    return QStringLiteral("zorbi-directory " ZORBI_VERSION_TEXT);
}

QString usageErrorText(const QString& problem)
{
    return QStringLiteral("zorbi-directory: %1\nTry 'zorbi-directory --help'.\n").arg(oneLine(problem));
}

bool parsePeerDirectory(const QString& text, PeerDirectory& peer, QString& error)
{
    const qsizetype firstColon = text.indexOf(':');
    const qsizetype secondColon = firstColon < 0 ? -1 : text.indexOf(':', firstColon + 1);
    if (firstColon <= 0) {
        error = QStringLiteral("--peer needs HOST:PORT:DESCRIPTION, not \"%1\"").arg(text);
        return false;
    }
    const QString portText =
        secondColon < 0 ? text.mid(firstColon + 1) : text.mid(firstColon + 1, secondColon - firstColon - 1);
    const std::optional<unsigned> port = decimalNumber(portText.toLatin1(), 65535);
    if (!port || *port == 0) {
        error = QStringLiteral("--peer \"%1\": the port must be a number from 1 to 65535").arg(text);
        return false;
    }
    PeerDirectory parsed;
    parsed.host = text.left(firstColon).trimmed().toUtf8();
    parsed.port = static_cast<quint16>(*port);
    parsed.description = secondColon < 0 ? QByteArray() : text.mid(secondColon + 1).toUtf8();
    if (parsed.host.isEmpty() || !safeInMessage(parsed.host) || !safeInMessage(parsed.description)) {
        error = QStringLiteral(
                    "--peer \"%1\": host and description may not hold \";\", \"<ET>\" or control "
                    "characters")
                    .arg(text);
        return false;
    }
    peer = std::move(parsed);
    return true;
}

ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    ParsedCommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zorbi user directory server"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port to listen on (default 2010)."),
                                  QStringLiteral("PORT"), QStringLiteral("2010"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("IP address to listen on (default: every IPv4 address)."),
                                    QStringLiteral("ADDRESS"));
    const QCommandLineOption maxUsers(QStringLiteral("max-users"),
                                      QStringLiteral("Users logged in at once (default 10000)."), QStringLiteral("N"),
                                      QStringLiteral("10000"));
    const QCommandLineOption peer(QStringLiteral("peer"),
                                  QStringLiteral("Another directory to name to clients; repeatable."),
                                  QStringLiteral("HOST:PORT:DESCRIPTION"));
    parser.addOptions({help, version, port, listen, maxUsers, peer});
    result.helpText = parser.helpText();

    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.helpRequested = true;
        return result;
    }
    if (parser.isSet(version)) {
        result.versionRequested = true;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
        return result;
    }

    const std::optional<unsigned> portNumber = decimalNumber(parser.value(port).toLatin1(), 65535);
    if (!portNumber) {
        result.error = QStringLiteral("--port must be a number from 0 to 65535 (0 picks a free port)");
        return result;
    }
    result.options.port = static_cast<quint16>(*portNumber);

    if (parser.isSet(listen)) {
        QHostAddress address;
        if (!address.setAddress(parser.value(listen))) {
            result.error = QStringLiteral("--listen needs an IP address such as 127.0.0.1 or ::, not \"%1\"")
                               .arg(parser.value(listen));
            return result;
        }
        result.options.listenAddress = address;
    }

    const std::optional<unsigned> users = decimalNumber(parser.value(maxUsers).toLatin1(), 1'000'000);
    if (!users || *users == 0) {
        result.error = QStringLiteral("--max-users must be a number from 1 to 1000000");
        return result;
    }
    result.options.directory.maxUsers = *users;

    for (const QString& text : parser.values(peer)) {
        PeerDirectory entry;
        if (!parsePeerDirectory(text, entry, result.error))
            return result;
        result.options.directory.peers.push_back(std::move(entry));
    }
    return result;
}

}  // namespace zorbi::directory
