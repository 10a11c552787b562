/*
 * Checks how the program picks, creates and locks its home folder, and how it reads its command
 * line. ProgramHome turns an option or the environment into paths and hands out HomeLock objects;
 * CommandLine turns arguments into fields or a line of error text. Tests that make folders or
 * locks work in a fresh temporary folder, so they do not meet. XDG_CONFIG_HOME is shared by the
 * whole process, so homeFolder sets or clears it for each row before it builds a ProgramHome. One
 * test forks a child to kill, and another reads the help page from the source tree.
 */
#include "platform/ProgramHome.h"
#include "program/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zorbi;

// Qt Test runs the private slots in this order. Where a slot has a partner ending in _data, the
// partner fills the table first and the slot then runs once for each row.
class ProgramHomeTest : public QObject {
    Q_OBJECT
private slots:
    void homeFolder_data();
    void homeFolder();
    void missingFolderIsCreated();
    void unusableFolderSaysWhy_data();
    void unusableFolderSaysWhy();
    void failureTextNamesTheReason_data();
    void failureTextNamesTheReason();
    void secondLockOnAFolderIsRefused();
    void lockOfAKilledProgramIsTakenOver();
    void commandLine_data();
    void commandLine();
    void problemsTakeOneLine_data();
    void problemsTakeOneLine();
    void helpPageListsEveryOption();
};

void ProgramHomeTest::homeFolder_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("xdgConfigHome");
    QTest::addColumn<QString>("expected");

    const QString home = QDir::homePath();
    // The option beats the environment, is used as given with no "zorbi" added, and loses its
    // trailing slash: "/srv/zorbi/" becomes "/srv/zorbi".
    QTest::newRow("--home wins") << "/srv/zorbi/" << QByteArray("/xdg") << "/srv/zorbi";
    QTest::newRow("XDG_CONFIG_HOME") << "" << QByteArray("/xdg/config") << "/xdg/config/zorbi";
    QTest::newRow("unset XDG_CONFIG_HOME") << "" << QByteArray() << home + "/.config/zorbi";
    // The XDG rules accept absolute paths only, so "rel" counts as if the variable were not set.
    QTest::newRow("relative XDG_CONFIG_HOME is ignored") << "" << QByteArray("rel") << home + "/.config/zorbi";
}

void ProgramHomeTest::homeFolder()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, xdgConfigHome);
    QFETCH(QString, expected);
    // An empty column means that the variable is absent, not that it is set to an empty value.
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
    // Both "a" and "b" are missing, so ensureExists has to make the parent folder as well.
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

// What is in the way of the folder: nothing, a file, or a read-only parent.
void ProgramHomeTest::unusableFolderSaysWhy_data()
{
    QTest::addColumn<QString>("relativeDir");
    QTest::addColumn<QString>("file");       // made as a plain file first, when set
    QTest::addColumn<bool>("readOnlyRoot");  // the temporary root may not be written
    QTest::addColumn<QString>("expected");   // %1 the folder, %2 the temporary root

    QTest::newRow("a file where the folder should be") << "file"
                                                       << "file" << false << "%1 is not a folder";
    // With a root of /tmp/t the text reads "cannot create the folder /tmp/t/file/zorbi:
    // /tmp/t/file is not a folder", so it names the part that is in the way and not just the whole
    // path.
    QTest::newRow("a file above the folder")
        << "file/zorbi"
        << "file" << false << "cannot create the folder %1: %2/file is not a folder";
    // 300 characters are more than the 255 bytes that the usual Linux file systems allow for one
    // name.
    QTest::newRow("a name too long") << QString(300, u'n') << "" << false
                                     << "cannot create the folder %1: File name too long";
    QTest::newRow("a parent that may not be written") << "zorbi"
                                                      << "" << true << "cannot create the folder %1: permission denied";
    // An empty relativeDir stands for the root itself. That folder exists, so the text speaks of
    // the folder and not of creating it.
    QTest::newRow("a folder that may not be written") << ""
                                                      << "" << true << "permission denied for the folder %1";
}

void ProgramHomeTest::unusableFolderSaysWhy()
{
    QFETCH(QString, relativeDir);
    QFETCH(QString, file);
    QFETCH(bool, readOnlyRoot);
    QFETCH(QString, expected);
    // Root may write whatever the permission bits say, so ensureExists would succeed and the test
    // would fail for no good reason.
    if (readOnlyRoot && ::geteuid() == 0)
        QSKIP("permissions do not stop root");
    QTemporaryDir root;
    if (!file.isEmpty()) {
        QFile blocker(root.filePath(file));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QFile rootDir(root.path());
    const QFile::Permissions writable = rootDir.permissions();
    // Reading and entering stay allowed, so only the making of new entries in the root is refused.
    if (readOnlyRoot)
        QVERIFY(rootDir.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    const ProgramHome home(relativeDir.isEmpty() ? root.path() : root.filePath(relativeDir));
    QString error;
    const bool made = home.ensureExists(&error);
    // Put back before the checks: a failing QVERIFY or QCOMPARE returns at once and would leave
    // the folder read-only when QTemporaryDir comes to remove it.
    rootDir.setPermissions(writable);
    QVERIFY(!made);
    // Some rows have no %2. replace leaves those as they are, where arg would warn about the
    // missing marker.
    QCOMPARE(error, expected.replace("%1", home.dir()).replace("%2", root.path()));
}

// The reasons the file system gives that the folder itself cannot show here.
void ProgramHomeTest::failureTextNamesTheReason_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");

    // The system's own text for this code is "Operation not permitted", so the row shows that it
    // is reported in the same words as a plain refusal of access.
    QTest::newRow("not permitted to make it")
        << false << int(std::errc::operation_not_permitted) << "cannot create the folder %1: permission denied";
    QTest::newRow("not permitted to write it")
        << true << int(std::errc::permission_denied) << "permission denied for the folder %1";
    QTest::newRow("read-only file system")
        << false << int(std::errc::read_only_file_system) << "cannot create the folder %1: Read-only file system";
    QTest::newRow("disk full") << false << int(std::errc::no_space_on_device)
                               << "cannot create the folder %1: No space left on device";
}

void ProgramHomeTest::failureTextNamesTheReason()
{
    QFETCH(bool, exists);
    QFETCH(int, code);
    QFETCH(QString, expected);
    QTemporaryDir root;
    // The wording goes with whether the folder is there, so a row that exists gets the real
    // temporary root and the others a path that was never made.
    const QString dir = exists ? root.path() : root.filePath("missing");
    // The error code is handed in ready-made, so a full disk or a read-only file system can be
    // tested without having one. The std::errc values are POSIX error numbers, which is what
    // generic_category expects.
    QCOMPARE(ProgramHome::failureText(dir, std::error_code(code, std::generic_category())), expected.arg(dir));
}

void ProgramHomeTest::secondLockOnAFolderIsRefused()
{
    QTemporaryDir root;
    const ProgramHome home(root.path());
    // Held in an optional so that this one object can be destroyed halfway through the test.
    std::optional<HomeLock> first(home.lock());
    QCOMPARE(first->state(), HomeLock::State::Held);
    QVERIFY(QFileInfo::exists(home.lockPath()));

    // A second lock is refused within one process too, which is why the holder is this test's own
    // process id.
    const HomeLock second = home.lock();
    QCOMPARE(second.state(), HomeLock::State::InUse);
    QCOMPARE(second.holder(), qint64(QCoreApplication::applicationPid()));

    // Moved, the lock is still held; gone, the folder is free again.
    HomeLock moved = std::move(*first);
    // Destroys the object that was moved from. If it still owned the lock, this would free the
    // folder and the next line would get Held.
    first.reset();
    QCOMPARE(home.lock().state(), HomeLock::State::InUse);
    // Assigning a lock on another file must first let go of the one held so far, which removes its
    // lock file.
    moved = HomeLock(root.filePath("other.lock"));
    // Looked at before the next lock() call, since that one makes the file again.
    QVERIFY(!QFileInfo::exists(home.lockPath()));
    QCOMPARE(home.lock().state(), HomeLock::State::Held);
}

// A program killed while it holds the folder leaves its lock file behind; the
// next one must still start.
void ProgramHomeTest::lockOfAKilledProgramIsTakenOver()
{
    QTemporaryDir root;
    const ProgramHome home(root.path());
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // SIGKILL leaves no time for destructors, so the lock file stays. If the child did not get
        // the lock, it ends with SIGTERM instead and the parent's signal check fails. The _exit
        // keeps the child from running on into the other tests should the signal not end it.
        const HomeLock held = home.lock();
        ::kill(::getpid(), held.state() == HomeLock::State::Held ? SIGKILL : SIGTERM);
        ::_exit(1);
    }
    int status = 0;
    // A killed child stays a zombie until it is waited for, and its process id would still look
    // alive, so the lock could not be seen as stale before this.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGKILL);
    QVERIFY(QFileInfo::exists(home.lockPath()));
    qint64 recorded = 0;
    QString host;
    QString name;
    // getLockInfo only reads the file and takes no lock. The recorded id proves that the lock in
    // the way is the dead child's.
    QVERIFY(QLockFile(home.lockPath()).getLockInfo(&recorded, &host, &name));
    QCOMPARE(recorded, qint64(child));

    const HomeLock next = home.lock();
    QCOMPARE(next.state(), HomeLock::State::Held);
}

void ProgramHomeTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("home");
    QTest::addColumn<bool>("version");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("fails");

    // The first argument is the program's own name, as in argv, and is not parsed as an option.
    QTest::newRow("nothing") << QStringList{"zorbi21"} << "" << false << false << false;
    QTest::newRow("--home DIR") << QStringList{"zorbi21", "--home", "/tmp/z"} << "/tmp/z" << false << false << false;
    QTest::newRow("--home=DIR") << QStringList{"zorbi21", "--home=/tmp/z"} << "/tmp/z" << false << false << false;
    QTest::newRow("--version") << QStringList{"zorbi21", "--version"} << "" << true << false << false;
    QTest::newRow("--help") << QStringList{"zorbi21", "--help"} << "" << false << true << false;
    QTest::newRow("-v") << QStringList{"zorbi21", "-v"} << "" << true << false << false;
    QTest::newRow("-h") << QStringList{"zorbi21", "-h"} << "" << false << true << false;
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
    // After an error the other fields are not compared, so their columns in the failing rows carry
    // no meaning.
    if (fails)
        return;
    QCOMPARE(line.home, home);
    QCOMPARE(line.version, version);
    QCOMPARE(line.help, help);
}

void ProgramHomeTest::problemsTakeOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    // The dashes are left out of the text: "--nope" is reported as 'nope' and "-x" as 'x'.
    QTest::newRow("unknown option") << QStringList{"--nope"} << "Unknown option 'nope'.";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "Unknown option 'x'.";
    QTest::newRow("stray argument") << QStringList{"extra"} << "Unexpected argument 'extra'.";
    QTest::newRow("missing value") << QStringList{"--home"} << "Missing value after '--home'.";
    // A value was given here but it is empty, which gets a different text from the missing value
    // in the row above.
    QTest::newRow("empty folder") << QStringList{"--home="} << "--home needs a folder.";
    // The error field keeps the raw line end; it is only made visible when usageErrorText prints
    // it.
    QTest::newRow("line end in an argument") << QStringList{"a\nb"} << "Unexpected argument 'a\nb'.";
    QTest::newRow("bad call target") << QStringList{"--call", "a:b:c"} << "--call needs ADDRESS[:PORT] or self.";
}

void ProgramHomeTest::problemsTakeOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    const CommandLine line = CommandLine::parse(QStringList{"zorbi21"} + arguments);
    QCOMPARE(line.error, problem);
    QString shown = problem;
    // The argument "a", line end, "b" must be printed as 'a\x0ab', so that whatever was typed the
    // problem fills one line and the hint to --help the next.
    shown.replace("\n", "\\x0a");
    QCOMPARE(CommandLine::usageErrorText(line.error), "zorbi21: " + shown + "\nTry 'zorbi21 --help'.\n");
}

// The help window's command-line summary names every option the program
// takes, so the two cannot drift apart.
void ProgramHomeTest::helpPageListsEveryOption()
{
    // ZORBI_SOURCE_DIR has to name the source tree. Without it the path starts at /app and the
    // open fails, with the path in the message.
    QFile page(qEnvironmentVariable("ZORBI_SOURCE_DIR") + "/app/resources/help/index.html");
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QString html = QString::fromUtf8(page.readAll());
    const qsizetype summary = html.indexOf("<pre>zorbi21");
    QVERIFY(summary >= 0);
    const QString block = html.mid(summary, html.indexOf("</pre>", summary) - summary);
    QStringList options;
    // An option may have a one-letter name first, as "-h, --help".
    const QString names = R"(^\s+((?:-[a-z], )?--[a-z-]+))";
    // MultilineOption lets ^ match at the start of each line. From an indented line that begins
    // "-h, --help" the capture takes both names, and from "--home DIR" just "--home".
    for (const auto& match :
         QRegularExpression(names, QRegularExpression::MultilineOption).globalMatch(CommandLine::helpText()))
        options << match.captured(1);
    // If the pattern stopped matching the help text, the list would be empty and the loop below
    // would pass without checking a thing.
    QVERIFY(options.size() >= 6);
    QVERIFY(options.contains("-h, --help"));
    QVERIFY(options.contains("-v, --version"));
    // The word boundary keeps a longer word from standing in for an option: "--caller" does not
    // count as "--call".
    for (const QString& option : options)
        QVERIFY2(block.contains(QRegularExpression("^\\s+" + QRegularExpression::escape(option) + "\\b",
                                                   QRegularExpression::MultilineOption)),
                 qPrintable(option));
}

// The guiless main runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(ProgramHomeTest)
#include "program_home_test.moc"
