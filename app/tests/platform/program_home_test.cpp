#include "platform/ProgramHome.h"
#include "program/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace zorbi;

class ProgramHomeTest : public QObject {
    Q_OBJECT
private slots:
    void homeFolder_data();
    void homeFolder();
    void missingFolderIsCreated();
    void commandLine_data();
    void commandLine();
    void helpPageListsEveryOption();
};

void ProgramHomeTest::homeFolder_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("xdgConfigHome");
    QTest::addColumn<QString>("expected");

    const QString home = QDir::homePath();
    QTest::newRow("--home wins") << "/srv/zorbi/" << QByteArray("/xdg") << "/srv/zorbi";
    QTest::newRow("XDG_CONFIG_HOME") << "" << QByteArray("/xdg/config") << "/xdg/config/zorbi";
    QTest::newRow("unset XDG_CONFIG_HOME") << "" << QByteArray() << home + "/.config/zorbi";
    QTest::newRow("relative XDG_CONFIG_HOME is ignored") << "" << QByteArray("rel") << home + "/.config/zorbi";
}

void ProgramHomeTest::homeFolder()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, xdgConfigHome);
    QFETCH(QString, expected);
    if (xdgConfigHome.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdgConfigHome);
    const ProgramHome home(option);
    QCOMPARE(home.dir(), expected);
    QCOMPARE(home.iniPath(), expected + "/zorb.ini");
    QCOMPARE(home.logPath(), expected + "/zorb.log");
}

void ProgramHomeTest::missingFolderIsCreated()
{
    QTemporaryDir root;
    const ProgramHome home(root.filePath("a/b"));
    QVERIFY(home.ensureExists());
    QVERIFY(QFileInfo(home.dir()).isDir());

    // A file where the folder should be cannot become one.
    QFile blocker(root.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    const ProgramHome blocked(root.filePath("file/zorbi"));
    QString error;
    QVERIFY(!blocked.ensureExists(&error));
    QVERIFY(error.contains(blocked.dir()));
}

void ProgramHomeTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("home");
    QTest::addColumn<bool>("version");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("fails");

    QTest::newRow("nothing") << QStringList{"zorbi21"} << "" << false << false << false;
    QTest::newRow("--home DIR") << QStringList{"zorbi21", "--home", "/tmp/z"} << "/tmp/z" << false << false << false;
    QTest::newRow("--home=DIR") << QStringList{"zorbi21", "--home=/tmp/z"} << "/tmp/z" << false << false << false;
    QTest::newRow("--version") << QStringList{"zorbi21", "--version"} << "" << true << false << false;
    QTest::newRow("--help") << QStringList{"zorbi21", "--help"} << "" << false << true << false;
    QTest::newRow("--home without folder") << QStringList{"zorbi21", "--home"} << "" << false << false << true;
    QTest::newRow("unknown option") << QStringList{"zorbi21", "--nope"} << "" << false << false << true;
    QTest::newRow("stray argument") << QStringList{"zorbi21", "extra"} << "" << false << false << true;
}

void ProgramHomeTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, home);
    QFETCH(bool, version);
    QFETCH(bool, help);
    QFETCH(bool, fails);
    const CommandLine line = CommandLine::parse(arguments);
    QCOMPARE(!line.error.isEmpty(), fails);
    if (fails)
        return;
    QCOMPARE(line.home, home);
    QCOMPARE(line.version, version);
    QCOMPARE(line.help, help);
}

// The help window's command-line summary names every option the program
// takes, so the two cannot drift apart.
void ProgramHomeTest::helpPageListsEveryOption()
{
    QFile page(qEnvironmentVariable("ZORBI_SOURCE_DIR") + "/app/resources/help/index.html");
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QString html = QString::fromUtf8(page.readAll());
    const qsizetype summary = html.indexOf("<pre>zorbi21");
    QVERIFY(summary >= 0);
    const QString block = html.mid(summary, html.indexOf("</pre>", summary) - summary);
    QStringList options;
    for (const auto& match : QRegularExpression(R"(^\s+(--[a-z-]+))", QRegularExpression::MultilineOption)
                                 .globalMatch(CommandLine::helpText()))
        options << match.captured(1);
    QVERIFY(options.size() >= 6);
    for (const QString& option : options)
        QVERIFY2(block.contains(QRegularExpression("^\\s+" + option + "\\b", QRegularExpression::MultilineOption)),
                 qPrintable(option));
}

QTEST_GUILESS_MAIN(ProgramHomeTest)
#include "program_home_test.moc"
