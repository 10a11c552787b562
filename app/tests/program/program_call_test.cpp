// Calls through the whole program: a call to oneself in-process with the
// real main window (indicators, toolbar, menus, hang-up by the connection
// indicator and the File menu, --call after the splash), and the built
// zorbi21 calling itself with `--call self`.
#include "call/CallTarget.h"
#include "program/ProgramCalls.h"
#include "program/ProgramLifecycle.h"
#include "support/InProcessProgram.h"
#include "support/MessageBoxes.h"
#include "windows/CallInWindow.h"
#include "windows/DrawTargetView.h"
#include "windows/MainWindow.h"
#include "windows/Pictures.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace zorbi;

using zorbi::ProgramLifecycle;

namespace {

// Milliseconds that each single wait may take. The QTRY macros go on as soon as their condition
// holds, so a large value costs time only on failure.
constexpr int kWait = 10000;

// The name and location come back in the log checks as "Ann, Oslo". With autoAccept off, an
// incoming call rings until it is answered.
QByteArray identityIni(bool autoAccept)
{
    return QByteArray(
               "[Personal]\r\nName=Ann\r\nEMail=ann@example.org\r\nLocation=Oslo\r\nDirAddress=\r\n[Calling]\r\n")
           + (autoAccept ? "AutoAccept=True\r\n" : "AutoAccept=False\r\n");
}

void writeIdentity(const QTemporaryDir& home, bool autoAccept)
{
    QFile ini(home.filePath("zorb.ini"));
    // A failing check in a helper marks the test as failed but returns only from the helper; the
    // calling test goes on. The file is closed on return, so its text is on disk before a program
    // is started on this home.
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(identityIni(autoAccept));
}

QString picture(ProgramLifecycle& program, const char* indicator)
{
    return zorbi::pictures::shownBy(program.mainWindow().findChild<QLabel*>(indicator));
}

// Toolbar Call / HangUp and File Call / Hangup as a call being up sets them.
void expectCallControls(ProgramLifecycle& program, bool up)
{
    zorbi::MainWindow& main = program.mainWindow();
    QCOMPARE(picture(program, "imgConLED"), QString(up ? "imgConnectOn" : "imgConnectOff"));
    // Button 1 goes with File Call and button 2 with File Hangup. Within each pair exactly one may
    // be enabled.
    QCOMPARE(main.toolbarButton(1)->isEnabled(), !up);
    QCOMPARE(main.toolbarButton(2)->isEnabled(), up);
    QCOMPARE(main.findChild<QAction*>("Menu_FileCall")->isEnabled(), !up);
    QCOMPARE(main.findChild<QAction*>("Menu_FileHangup")->isEnabled(), up);
}

bool logged(ProgramLifecycle& program, const QString& text)
{
    // The text has to follow a ": " directly, so callers pass the entry from its first word on,
    // without what stands before it.
    for (const QString& entry : program.log().entries())
        if (entry.contains(": " + text))
            return true;
    return false;
}

}  // namespace

class ProgramCallTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test, failed ones too, so that no message box stays open into the next.
    void cleanup() { closeMessageBoxes(); }

    void selfCallSwitchesTheMainWindowAndHangsUpBothWays()
    {
        InProcessProgram running(identityIni(false));
        ProgramLifecycle& program = running.program;
        // Set before start(), because this call is placed without further action once the splash
        // is over. The target is oneself, with no address and port 0.
        program.calls().setStartupCall(zorbi::CallTarget{true, {}, 0});
        program.start();
        expectCallControls(program, false);
        running.runSplash();

        // --call self: placed once the splash has gone.
        zorbi::CallSetup& calls = program.calls().calls();
        QTRY_VERIFY_WITH_TIMEOUT(calls.ringing(), kWait);
        // AutoAccept is off in this identity, so the call goes on only after the Yes button is
        // clicked.
        program.calls().callWindows().incomingWindow()->findChild<QPushButton*>("cmdCallYes")->click();
        QTRY_COMPARE_WITH_TIMEOUT(program.values().mediaState, MediaState::kCallUp, kWait);
        // The media state alone does not show that both connections are up, so they are waited for
        // before the controls are compared.
        QTRY_VERIFY_WITH_TIMEOUT(program.tcp().ippClient.isConnected() && program.tcp().ipdZorb.isConnected(1), kWait);
        expectCallControls(program, true);
        // The address depends on the machine, so the expected log lines are built from the running
        // program's own value. Caller and called are one program here, and one log holds the lines
        // of both sides.
        const QString own = program.values().ownAddress;
        QVERIFY(logged(program, "Received Call from Ann, Oslo " + own + ", "));
        QVERIFY(logged(program, "Call Accepted from Ann, Oslo " + own + ", "));
        QVERIFY(logged(program, "Placed call to " + own));

        // A click on the connection indicator hangs up.
        QTest::mouseClick(program.mainWindow().findChild<QLabel*>("imgConLED"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!program.tcp().ippClient.isConnected() && !program.tcp().ipdZorb.isConnected(1),
                                 kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!program.tcp().ippControl.isConnected(), kWait);
        // Compared without waiting: once the control connection is closed, the media state has to
        // be down already.
        QCOMPARE(program.values().mediaState, MediaState::kDown);
        expectCallControls(program, false);
        QVERIFY(logged(program, "Disconnected from " + own));

        // Again, hung up from the File menu this time.
        program.calls().placeTarget(zorbi::CallTarget{true, {}, 0});
        QTRY_VERIFY_WITH_TIMEOUT(calls.ringing(), kWait);
        calls.acceptIncoming();
        QTRY_COMPARE_WITH_TIMEOUT(program.values().mediaState, MediaState::kCallUp, kWait);
        // trigger() does nothing on a disabled action, so the menu entry must be enabled first or
        // the hang-up would be lost.
        QTRY_VERIFY_WITH_TIMEOUT(program.mainWindow().findChild<QAction*>("Menu_FileHangup")->isEnabled(), kWait);
        program.mainWindow().findChild<QAction*>("Menu_FileHangup")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(program.values().mediaState, MediaState::kDown, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!program.tcp().ippControl.isConnected(), kWait);
        expectCallControls(program, false);

        program.requestShutdown(ProgramLifecycle::ShutdownCause::User);
        QVERIFY(program.isShutDown());
    }

    // At Large Size the logo covers only the middle of the peer video: the
    // rest must not keep the last picture of the call once it has ended.
    void theLastPictureGoesWhenTheCallEnds()
    {
        // With AutoAccept on, this test needs no step to answer the call.
        InProcessProgram running(identityIni(true));
        ProgramLifecycle& program = running.program;
        program.start();
        running.runSplash();
        zorbi::MainWindow& main = program.mainWindow();
        main.runDisplaySize(zorbi::DisplaySize::Large);
        program.calls().placeTarget(zorbi::CallTarget{true, {}, 0});
        QTRY_COMPARE_WITH_TIMEOUT(program.values().mediaState, MediaState::kCallUp, kWait);

        // A picture of the peer, as the engine draws it.
        zorbi::DrawTargetView& video = main.imgVidIn();
        ZorbDC* dc = video.target().dc();
        {
            // Size and pixels are written under the lock. It ends with this block, so it is no
            // longer held when the view reads the picture.
            const ZorbDCLock guard(*dc);
            dc->width = 320;
            dc->height = 240;
            // Fills 320 * 240 = 76800 pixels with one opaque colour: 0xFF30A050 is alpha FF, red
            // 30, green A0 and blue 50, the colour looked for below.
            std::fill_n(dc->pixels, 320 * 240, 0xFF30A050u);
        }
        // Raised only after the pixels are written. The release order makes them visible to a
        // reader that loads the new count with acquire.
        __atomic_add_fetch(&dc->changes, 1u, __ATOMIC_RELEASE);
        video.refreshIfChanged();
        const QPoint besideTheLogo(10, 10);
        QCOMPARE(video.grab().toImage().pixel(besideTheLogo), qRgb(0x30, 0xA0, 0x50));

        main.findChild<QAction*>("Menu_FileHangup")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(program.values().mediaState, MediaState::kDown, kWait);
        // Two things have to go: the stored picture, and what the view paints, which must be black
        // beside the logo.
        QVERIFY(video.target().snapshot().isNull());
        QCOMPARE(video.grab().toImage().pixel(besideTheLogo), qRgb(0, 0, 0));
        // isVisibleTo asks whether the logo would show if the main window did, so the answer does
        // not hang on the window being on screen.
        QVERIFY(main.findChild<QLabel*>("imgZorbiLogo")->isVisibleTo(&main));

        program.requestShutdown(ProgramLifecycle::ShutdownCause::User);
        QVERIFY(program.isShutDown());
    }

    void builtProgramCallsItself()
    {
        QTemporaryDir home;
        // Nobody can press Yes in a separate process, so the call has to be accepted
        // automatically.
        writeIdentity(home, true);
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(executable(), {"--home", home.path(), "--call", "self"});
        QVERIFY2(program.waitForStarted(kWait), qPrintable(program.errorString()));
        // The splash takes five seconds; then the call comes up by itself.
        QTest::qWait(8000);
        // The 8 seconds leave about 3 for the call after the splash. A crash or an early exit in
        // that time shows here.
        QCOMPARE(program.state(), QProcess::Running);
        // SIGTERM has to lead to an orderly end, with exit code 0 and the power-down line in the
        // log.
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(kWait));
        QCOMPARE(program.exitCode(), 0);

        QFile log(home.filePath("zorb.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString entries = QString::fromLatin1(log.readAll());
        // The accepted line has an empty name and location, which leaves the comma and the two
        // spaces after it.
        for (const char* line : {": Received Call from Ann, Oslo ", ": Call Accepted from ,  ", ": Placed call to ",
                                 ": Disconnected from ", ": Zorbi Power Down\r\n"})
            QVERIFY2(entries.contains(line), qPrintable(entries));
        // Hang-up at shut-down comes before the power-down line.
        QVERIFY(entries.indexOf(": Disconnected from ") < entries.indexOf(": Zorbi Power Down"));
    }

    void twoProgramsCallEachOther()
    {
        // Each program gets its own home, so that their locks, settings and logs stay apart.
        QTemporaryDir calleeHome;
        QTemporaryDir callerHome;
        writeIdentity(calleeHome, true);
        writeIdentity(callerHome, false);
        QProcess callee;
        callee.start(executable(), {"--home", calleeHome.path()});
        // The port is taken from what the callee reports and not fixed here. The callee's error
        // output is therefore not forwarded, unlike the caller's.
        const int port = listeningPort(callee);
        QVERIFY(port > 0);

        QProcess caller;
        caller.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        caller.start(executable(), {"--home", callerHome.path(), "--call", QStringLiteral("127.0.0.1:%1").arg(port)});
        QVERIFY(caller.waitForStarted(kWait));
        QTest::qWait(8000);
        // The caller quits; the callee sees the call end and stays up.
        QCOMPARE(::kill(pid_t(caller.processId()), SIGTERM), 0);
        QVERIFY(caller.waitForFinished(kWait));
        // Gives the callee half a second to notice that the call has ended before its state is
        // checked.
        QTest::qWait(500);
        QCOMPARE(callee.state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(callee.processId()), SIGTERM), 0);
        QVERIFY(callee.waitForFinished(kWait));
        QCOMPARE(callee.exitCode(), 0);

        // Read after both programs have ended, so the lines written at shut-down are there as
        // well.
        const QString callerLog = readLog(callerHome);
        const QString calleeLog = readLog(calleeHome);
        QVERIFY2(callerLog.contains(": Call Accepted from ,  127.0.0.1, \r\n"), qPrintable(callerLog));
        QVERIFY2(callerLog.contains(": Placed call to 127.0.0.1\r\n"), qPrintable(callerLog));
        QVERIFY2(calleeLog.contains(": Received Call from Ann, Oslo 127.0.0.1, "), qPrintable(calleeLog));
        QVERIFY2(calleeLog.contains(": Disconnected from 127.0.0.1\r\n"), qPrintable(calleeLog));
    }

private:
    static QString executable() { return qEnvironmentVariable("ZORBI_BUILD_DIR") + "/bin/zorbi21"; }

    static QString readLog(const QTemporaryDir& home)
    {
        QFile log(home.filePath("zorb.log"));
        // A log that cannot be opened reads as empty, so the checks on its lines fail.
        return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
    }

    // The control port a started program reports on standard error.
    static int listeningPort(QProcess& program)
    {
        static const QRegularExpression listening(R"(listening on control port (\d+))");
        QByteArray errors;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWait) {
            program.waitForReadyRead(200);
            // Output may come in pieces, such as "listening on con" and then "trol port", so it is
            // collected and the whole text is searched each time.
            errors += program.readAllStandardError();
            if (const QRegularExpressionMatch match = listening.match(QString::fromLocal8Bit(errors)); match.hasMatch())
                return match.captured(1).toInt();
        }
        // Zero means that no port was reported within kWait; the caller checks for a value above
        // it.
        return 0;
    }
};

QTEST_MAIN(ProgramCallTest)
#include "program_call_test.moc"
