// The start-up and shut-down sequence, driven in-process with a temporary
// home folder: what each step leaves behind that a user or a file can see.
#include "platform/LibraryBinding.h"
#include "program/ProgramLifecycle.h"
#include "support/MessageBoxes.h"
#include "windows/MainWindow.h"
#include "windows/MessageWindow.h"
#include "windows/OptionsWindow.h"
#include "windows/Pictures.h"
#include "windows/RatesWindow.h"
#include "windows/SelfViewWindow.h"
#include "windows/SplashWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorbi;

using zorbi::ProgramLifecycle;
using Cause = ProgramLifecycle::ShutdownCause;

namespace {

// Looks through the application's top-level widgets, hidden ones included, and returns one string
// per matching box, so a test can tell a problem told once from one told twice. Boxes left by an
// earlier test would be counted too.
QStringList messageBoxesStartingWith(const QString& prefix)
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->text().startsWith(prefix))
            texts << box->text();
    return texts;
}

// A file that cannot be opened reads as empty, the same as an empty file, so a test that must tell
// the two apart asks QFile::exists() as well.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Binary mode keeps the CRLF line ends as given, and the file is closed on return, before the
// program reads it. A failed QVERIFY marks the test as failed but returns only from this helper.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QString builtLibraries()
{
    return qEnvironmentVariable("ZORBI_BUILD_DIR") + "/bin";
}

QString picture(ProgramLifecycle& program, const char* indicator)
{
    return zorbi::pictures::shownBy(program.mainWindow().findChild<QLabel*>(indicator));
}

// Plays the five seconds of the splash by calling the tick directly, so no test waits for
// tmrSecond. It belongs after start(), which puts up the splash.
void runSplash(ProgramLifecycle& program)
{
    for (int tick = 0; tick < 5; ++tick)
        program.secondTick();
}

}  // namespace

// Each test builds its own home folder, LibraryBinding and ProgramLifecycle, so settings, log and
// windows do not carry over. The folders and the binding are declared before the program, so they
// are destroyed after it, and a shut-down run by the destructor still has somewhere to write.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test, a failed one included. Deletions that were only posted
    // wait for an event loop, so they are sent here; otherwise messageBoxesStartingWith() could
    // find an old box in the next test.
    void cleanup()
    {
        closeMessageBoxes();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void withoutEnginesStartsReportsOnceAndSavesBothFiles()
    {
        QTemporaryDir home;
        QTemporaryDir noLibraries;
        // An entry of an earlier run. It must come back unchanged and ahead of the new one, so the
        // old log has to be loaded before the power-up is added.
        writeFile(home.filePath("zorb.log"), "12/20/97 11:35:12 AM: Zorbi Power Up\r\n");
        LibraryBinding libraries({noLibraries.path()});
        ProgramLifecycle program{ProgramHome(home.path()), libraries};
        zorbi::MainWindow& main = program.mainWindow();

        QVERIFY(!main.tmrSecond().isActive());
        program.start();

        // Timers, splash and main window as start-up leaves them.
        QVERIFY(main.tmrSecond().isActive());
        QVERIFY(main.tmrMain().isActive());
        QVERIFY(program.splash() && program.splash()->isVisible());
        QCOMPARE(program.splash()->findChild<QLabel*>("pnlVersion")->text(), QString("Version 2.10"));
        QVERIFY(!main.isVisible());

        // The missing video engine is reported once, with our error number.
        const QStringList reports = messageBoxesStartingWith("Failed to Load ZRBENG21.DLL, could be missing: ");
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports[0].endsWith(QString::number(LibraryBinding::kLibraryMissing)));
        QVERIFY(!libraries.initializeVideoEngine().has_value());

        // No audio engine and no capture: the no-device pictures, self view unavailable.
        QCOMPARE(picture(program, "imgLedMic"), QString("imgLEDMicNo"));
        QCOMPARE(picture(program, "imgLEDSpeaker"), QString("imgLEDSpkNo"));
        QCOMPARE(picture(program, "imgLedCam"), QString("imgLEDCamNo"));
        QVERIFY(!main.findChild<QAction*>("Menu_ViewSelf")->isEnabled());
        QVERIFY(!main.toolbarButton(5)->isEnabled());
        QVERIFY(!main.toolbarButton(7)->isEnabled() && !main.toolbarButton(7)->isChecked());
        QCOMPARE(program.values().driverName, QString("No Video Capture"));

        // The old log first, then this run's power-up.
        const QStringList& entries = program.log().entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0], QString("12/20/97 11:35:12 AM: Zorbi Power Up"));
        QVERIFY(entries[1].endsWith(": Zorbi Power Up"));

        // The listeners are up on the ports the search found.
        QVERIFY(program.tcp().ipdControl.isListening());
        // The control port is whatever the search settled on, so the expected port is worked out
        // from it: a control port of 4000 would need 4001 here. The sum is an int, hence the cast.
        QCOMPARE(program.tcp().ipdZorb.localPort(), quint16(program.values().controlPort + 1));

        // First run: after five seconds the options window and the fill-in message.
        runSplash(program);
        QVERIFY(!program.splash());
        QVERIFY(!main.tmrSecond().isActive());
        QVERIFY(main.isVisible());
        QVERIFY(program.optionsWindow().isVisible());
        QCOMPARE(program.messageWindow().text(),
                 QString("Please take a moment to fill in your user information and verify the setup."));

        QSignalSpy finished(&program, &ProgramLifecycle::finished);
        program.requestShutdown(Cause::User);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!program.tcp().ipdControl.isListening());

        const QByteArray log = readAll(home.filePath("zorb.log"));
        const QList<QByteArray> lines = log.split('\n');
        QCOMPARE(lines.size(), 4);  // three entries and what follows the last CRLF
        QVERIFY(lines[0].startsWith("12/20/97"));
        // Splitting at the line feed leaves the carriage return on the piece before it, hence the
        // \r here and below.
        QVERIFY(lines[1].endsWith(": Zorbi Power Up\r"));
        QVERIFY(lines[2].endsWith(": Zorbi Power Down\r"));
        const QByteArray ini = readAll(home.filePath("zorb.ini"));
        QVERIFY(ini.startsWith("[Personal]"));
        // The setting is on by default, but the value stored tells whether the window was open at
        // exit, and without capture it was not.
        QVERIFY(ini.contains("SelfViewOn=False"));

        // Whoever asks again, shut-down has run.
        program.requestShutdown(Cause::Signal);
        QCOMPARE(finished.size(), 1);
    }

    void withEnginesCaptureStartsAndRememberedWindowsReopen_data()
    {
        QTest::addColumn<bool>("rememberWindows");
        QTest::addColumn<bool>("ratesExpected");
        QTest::newRow("RememberWin true") << true << true;
        QTest::newRow("RememberWin false") << false << false;
    }

    void withEnginesCaptureStartsAndRememberedWindowsReopen()
    {
        QFETCH(bool, rememberWindows);
        QFETCH(bool, ratesExpected);
        QTemporaryDir home;
        // Name, EMail and Location are filled in so that the first-run message stays away, and the
        // empty DirAddress replaces the default host. Both windows are stored as open, and only
        // RememberWin differs between the rows.
        writeFile(home.filePath("zorb.ini"), QByteArray("[Personal]\r\nName=Ada\r\nEMail=ada@example.org\r\n"
                                                        "Location=London\r\nDirAddress=\r\n[Windows]\r\nRememberWin=")
                                                 + (rememberWindows ? "True" : "False")
                                                 + "\r\nSelfViewOn=True\r\nDataRatesOn=True\r\n");
        LibraryBinding libraries({builtLibraries()});
        ProgramLifecycle program{ProgramHome(home.path()), libraries};
        QSignalSpy directory(&program, &ProgramLifecycle::directoryConnectRequested);
        program.start();

        QVERIFY(messageBoxesStartingWith("Failed to Load").isEmpty());
        QVERIFY(program.values().capturePresent);
        QVERIFY(program.values().videoOn);
        QCOMPARE(picture(program, "imgLedCam"), QString("imgCamOn"));
        QVERIFY(program.values().drawDib != nullptr);

        runSplash(program);
        // Self view opens in both rows, even with RememberWin=False; of the two windows stored as
        // open, only the rates window depends on that key.
        QVERIFY(program.selfView().isVisible());
        QVERIFY(program.mainWindow().findChild<QAction*>("Menu_ViewSelf")->isChecked());
        // ratesLoaded() is asked first because ratesWindow() loads the window when there is none;
        // the && keeps the check from making the very thing it looks for.
        QCOMPARE(program.ratesLoaded() && program.ratesWindow().isVisible(), ratesExpected);
        QVERIFY(!program.messageWindow().isVisible());
        QCOMPARE(directory.size(), 0);  // no directory host set

        program.requestShutdown(Cause::User);
        const QByteArray ini = readAll(home.filePath("zorb.ini"));
        QVERIFY(ini.contains("SelfViewOn=True"));
        // The stored flag follows the window, not the old file: with RememberWin=False the rates
        // window was not opened, so the True read at start goes back as False.
        QVERIFY(ini.contains(ratesExpected ? "DataRatesOn=True" : "DataRatesOn=False"));
        QVERIFY(ini.contains("Name=Ada"));
    }

    // The camera of [Devices] is the one capture starts with; one not
    // plugged in leaves the system default, and says so.
    void captureStartsWithTheChosenCamera_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("told");
        QTest::newRow("second") << "2-back"
                                << "Back Camera" << false;
        QTest::newRow("default") << ""
                                 << "Front Camera" << false;
        QTest::newRow("unplugged") << "gone"
                                   << "Front Camera" << true;
    }
    // Uses the built engines and two fake cameras. A file in the folder stands for a camera: its
    // path is what Camera= names, and its text is the driver name reported, so the row with 2-back
    // must give Back Camera.
    void captureStartsWithTheChosenCamera()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, driver);
        QFETCH(bool, told);
        QTemporaryDir cameras;
        writeFile(cameras.filePath("1-front"), "Front Camera\n");
        writeFile(cameras.filePath("2-back"), "Back Camera\n");
        // An empty choice must stay empty; filePath() of an empty name would lead to the folder
        // itself and so count as a choice.
        const QString camera = chosen.isEmpty() ? QString() : cameras.filePath(chosen);
        QTemporaryDir home;
        writeFile(home.filePath("zorb.ini"),
                  "[Personal]\r\nName=Ada\r\nEMail=ada@example.org\r\nLocation=London\r\n"
                  "DirAddress=\r\n[Devices]\r\nCamera="
                      + camera.toLocal8Bit() + "\r\n");
        // Fake cameras stand where the cameras come from; the choice applies to them.
        const QByteArray before = qgetenv("ZORBI_VIDEO_DRIVER");
        qputenv("ZORBI_VIDEO_DRIVER", "fake:" + cameras.path().toLocal8Bit());
        {
            // The inner scope destroys the program and then the binding before the variable gets
            // its earlier value back, so neither runs on with a changed setting.
            LibraryBinding libraries({builtLibraries()});
            ProgramLifecycle program{ProgramHome(home.path()), libraries};
            program.start();
            QVERIFY(program.values().capturePresent);
            QCOMPARE(program.values().driverName, driver);
            const QStringList& entries = program.log().entries();
            const QStringList said = entries.filter("chosen in the Options window is not plugged in");
            QCOMPARE(said.size(), told ? 1 : 0);
            // Told after the power-up, as the log goes on.
            if (told)
                QVERIFY(entries.indexOf(said.front()) > entries.indexOf(QRegularExpression(".*Zorbi Power Up")));
            program.requestShutdown(Cause::User);
        }
        qputenv("ZORBI_VIDEO_DRIVER", before);
    }

    void closeIsRefusedWhileConnectingUnlessASignalAsks()
    {
        QTemporaryDir home;
        QTemporaryDir noLibraries;
        LibraryBinding libraries({noLibraries.path()});
        ProgramLifecycle program{ProgramHome(home.path()), libraries};
        program.start();
        QSignalSpy finished(&program, &ProgramLifecycle::finished);

        program.values().callState = CallState::kConnecting;
        // QWidget::close() returns false when the close event is refused, so this covers the close
        // box, and the next line a direct request.
        QVERIFY(!program.mainWindow().close());
        program.requestShutdown(Cause::User);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(program.messageWindow().text(),
                 QString("You must cancel the connection that is being established before exiting Zorbi."));
        // The refusal must come before anything is saved. This home began without a zorb.ini, so a
        // file here would mean shut-down had already started.
        QVERIFY(!QFile::exists(home.filePath("zorb.ini")));

        // The program is still in the connecting state. A signal cancels the call and goes through
        // the whole shut-down, files included.
        program.requestShutdown(Cause::Signal);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(program.values().callState, CallState::kCancelled);
        QVERIFY(QFile::exists(home.filePath("zorb.ini")));
        QVERIFY(QFile::exists(home.filePath("zorb.log")));
    }

    void aLogThatCannotBeSavedStillEndsInOrder()
    {
        QTemporaryDir home;
        QTemporaryDir noLibraries;
        QVERIFY(QDir(home.path()).mkdir("zorb.log"));  // no file can replace a folder
        LibraryBinding libraries({noLibraries.path()});
        ProgramLifecycle program{ProgramHome(home.path()), libraries};
        program.start();
        QSignalSpy finished(&program, &ProgramLifecycle::finished);
        program.requestShutdown(Cause::Signal);  // unattended: nobody is asked
        QCOMPARE(finished.size(), 1);
        QVERIFY(QFileInfo(home.filePath("zorb.log")).isDir());
        QVERIFY(QFile::exists(home.filePath("zorb.ini")));
    }

    void everyWayOutShutsDownOnce_data()
    {
        QTest::addColumn<QString>("wayOut");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("filesExpected");
        QTest::newRow("close box") << "close" << true << true;
        QTest::newRow("session end") << "session" << true << true;
        QTest::newRow("destroyed after start") << "destroy" << true << true;
        QTest::newRow("destroyed unstarted") << "destroy" << false << false;
    }

    // After the close box or the session end, a further request must change nothing. In the
    // destroy rows the destructor does the shut-down, and by then the spy is gone, so the files
    // read after the inner scope are the only evidence.
    void everyWayOutShutsDownOnce()
    {
        QFETCH(QString, wayOut);
        QFETCH(bool, started);
        QFETCH(bool, filesExpected);
        QTemporaryDir home;
        QTemporaryDir noLibraries;
        LibraryBinding libraries({noLibraries.path()});
        {
            ProgramLifecycle program{ProgramHome(home.path()), libraries};
            if (started)
                program.start();
            QSignalSpy finished(&program, &ProgramLifecycle::finished);
            if (wayOut == "close") {
                QVERIFY(program.mainWindow().close());
            } else if (wayOut == "session") {
                program.requestShutdown(Cause::SessionEnd);
            }
            if (wayOut != "destroy") {
                QCOMPARE(finished.size(), 1);
                QVERIFY(program.isShutDown());
                QVERIFY(!program.mainWindow().tmrMain().isActive());
                program.requestShutdown(Cause::User);
                QCOMPARE(finished.size(), 1);
            }
        }
        QCOMPARE(QFile::exists(home.filePath("zorb.ini")), filesExpected);
        const QByteArray log = readAll(home.filePath("zorb.log"));
        // Where no log was written, readAll() gives an empty array, which contains no power-down
        // line and so matches an expected false.
        QCOMPARE(log.contains(": Zorbi Power Down\r\n"), filesExpected);
    }

    void minimisingUnloadsTheRatesAndAboutWindows()
    {
        QTemporaryDir home;
        QTemporaryDir noLibraries;
        LibraryBinding libraries({noLibraries.path()});
        ProgramLifecycle program{ProgramHome(home.path()), libraries};
        program.start();
        runSplash(program);
        zorbi::MainWindow& main = program.mainWindow();
        main.findChild<QAction*>("Menu_ViewRates")->trigger();
        main.findChild<QAction*>("Menu_HelpAbout")->trigger();
        // A value other than 0 marks this very window. The 0 read at the end then shows that a new
        // window was made; one that had merely been hidden would still show 23040.
        program.ratesWindow().setReadout(zorbi::RateReadout::ThIn, "23040");
        QVERIFY(program.ratesLoaded() && program.aboutLoaded());

        // Qt delivers the state change within this call, so the checks can follow with no event
        // loop in between.
        main.setWindowState(Qt::WindowMinimized);
        QVERIFY(!program.ratesLoaded());
        QVERIFY(!program.aboutLoaded());
        // Loaded again, hidden, with every readout back at "0".
        QVERIFY(!program.ratesWindow().isVisible());
        QCOMPARE(program.ratesWindow().readout(zorbi::RateReadout::ThIn), QString("0"));
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
