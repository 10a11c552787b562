// Two built zorbi21 programs in a call, each with its own home, the
// test-picture camera, the virtual sound device and --talk; the caller dials
// through a relay of the test's own that reads the data connection in both
// directions. Both sides send video and speech, a line given to
// `zorbi21 --chat-link` crosses, and when one side quits the other logs the
// disconnection and stays up. A caller whose camera is unplugged during the
// call says so and, plugged in again, sends a key frame within two seconds.
#include "peer/DataMessageReassembler.h"
#include "support/PrivateBus.h"
#include "support/SpeechCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <memory>

using namespace zorbi;

namespace {

constexpr int kWait = 30000;

QString programPath()
{
    return qEnvironmentVariable("ZORBI_BUILD_DIR") + "/bin/zorbi21";
}

// Forwards every connection made to its port to the same port of a target,
// and counts the data messages of each direction by tag.
class Relay : public QObject {
public:
    Relay(quint16 targetPort, bool readsDataMessages) : target_(targetPort), data_(readsDataMessages)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    bool listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

    // Tag counts of messages from the caller (true) or the callee (false).
    QMap<QByteArray, int> tags(bool fromCaller) const { return fromCaller ? fromCaller_ : fromCallee_; }
    QByteArrayList texts(bool fromCaller) const { return fromCaller ? textsFromCaller_ : textsFromCallee_; }

private:
    struct Pair {
        std::unique_ptr<QTcpSocket> caller;
        std::unique_ptr<QTcpSocket> callee = std::make_unique<QTcpSocket>();
        zorbi::DataMessageReassembler fromCaller, fromCallee;
    };

    void accept()
    {
        pairs_.push_back(std::make_unique<Pair>());
        Pair* pair = pairs_.back().get();
        pair->caller.reset(server_.nextPendingConnection());
        QTcpSocket* in = pair->caller.get();
        QTcpSocket* out = pair->callee.get();
        out->connectToHost(QHostAddress::LocalHost, target_);
        auto pipe = [this, pair](QTcpSocket* from, QTcpSocket* to, bool fromCaller) {
            const QByteArray bytes = from->readAll();
            to->write(bytes);
            if (data_)
                (fromCaller ? pair->fromCaller : pair->fromCallee).feed(bytes, [&](QByteArrayView m) {
                    (fromCaller ? fromCaller_ : fromCallee_)[m.first(3).toByteArray()]++;
                    if (m.startsWith("TXT"))
                        (fromCaller ? textsFromCaller_ : textsFromCallee_) << m.sliced(8).toByteArray();
                });
        };
        // What the caller sends before the onward connection is up waits in its socket.
        QObject::connect(out, &QTcpSocket::connected, this, [=] { pipe(in, out, true); });
        QObject::connect(in, &QTcpSocket::readyRead, this, [=] {
            if (out->state() == QAbstractSocket::ConnectedState)
                pipe(in, out, true);
        });
        QObject::connect(out, &QTcpSocket::readyRead, this, [=] { pipe(out, in, false); });
        QObject::connect(in, &QTcpSocket::disconnected, this, [=] { out->disconnectFromHost(); });
        QObject::connect(out, &QTcpSocket::disconnected, this, [=] { in->disconnectFromHost(); });
    }

    QTcpServer server_;
    quint16 target_;
    bool data_;
    std::vector<std::unique_ptr<Pair>> pairs_;
    QMap<QByteArray, int> fromCaller_, fromCallee_;
    QByteArrayList textsFromCaller_, textsFromCallee_;
};

struct Side {
    QTemporaryDir home;
    QProcess process;
    QString errors;
    QMap<QString, QString> environment;  // on top of the test's own

    void start(const QString& name, const QString& speech, const QString& bus, const QStringList& extra)
    {
        QFile ini(home.filePath("zorb.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QString("[Personal]\r\nName=%1\r\nEMail=%1@example.org\r\nLocation=Here\r\nDirAddress=\r\n"
                          "[Calling]\r\nAutoAccept=True\r\n")
                      .arg(name)
                      .toLatin1());
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZORBI_AUDIO_IN", speech);
        env.insert("ZORBI_AUDIO_OUT", heard());
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        for (auto [name, value] : environment.asKeyValueRange())
            env.insert(name, value);
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { errors += QString::fromLocal8Bit(process.readAllStandardError()); });
        process.start(programPath(), QStringList{"--home", home.path(), "--talk"} + extra);
        QVERIFY2(process.waitForStarted(kWait), qPrintable(process.errorString()));
    }
    QString heard() const { return home.filePath("heard.wav"); }
    quint16 controlPort() const
    {
        const QRegularExpressionMatch m = QRegularExpression("listening on control port (\\d+)").match(errors);
        return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
    }
    void terminate()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(kWait);
    }
    QString log() const
    {
        QFile file(home.filePath("zorb.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }
};

// A free port whose next port is free too, for a control and data relay.
quint16 freePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            continue;
        const quint16 port = probe.serverPort();
        QTcpServer next;
        if (port < 65535 && next.listen(QHostAddress::LocalHost, port + 1))
            return port;
    }
    return 0;
}

// A callee up, and a control and a data relay in front of it on a free pair
// of ports; the data relay reads the messages.
struct RelayedCallee {
    Side callee;
    std::unique_ptr<Relay> control;
    std::unique_ptr<Relay> data;
    quint16 relayPort = 0;

    void start(const QString& speech, const QString& bus)
    {
        callee.start("callee", speech, bus, {});
        QTRY_VERIFY_WITH_TIMEOUT(callee.controlPort() != 0, kWait);
        relayPort = freePortPair();
        QVERIFY(relayPort != 0);
        control = std::make_unique<Relay>(callee.controlPort(), false);
        data = std::make_unique<Relay>(callee.controlPort() + 1, true);
        QVERIFY(control->listen(relayPort) && data->listen(relayPort + 1));
    }
    // What the caller dials.
    QString target() const { return QString("127.0.0.1:%1").arg(relayPort); }
};

int runChatLink(const QString& bus, const QString& text, QString* errors)
{
    QProcess sender;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    sender.setProcessEnvironment(env);
    sender.start(programPath(), {"--chat-link", text});
    if (!sender.waitForFinished(kWait))
        return -1;
    *errors = QString::fromLocal8Bit(sender.readAllStandardError());
    return sender.exitStatus() == QProcess::NormalExit ? sender.exitCode() : -1;
}

double loudness(const std::vector<double>& samples)
{
    double sum = 0;
    for (double s : samples)
        sum += s * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

}  // namespace

class MediaTwoProgramsTest : public QObject {
    Q_OBJECT
private slots:
    void chatLinkWithoutARunningProgramFails()
    {
        PrivateBus bus;
        if (!bus.isUp())
            QSKIP("dbus-daemon could not be started");
        QString errors;
        QCOMPARE(runChatLink(bus.address(), "anyone?", &errors), 1);
        QVERIFY2(errors.contains("No running Zorbi"), qPrintable(errors));
    }

    void twoProgramsHoldACall()
    {
        PrivateBus bus;
        if (!bus.isUp())
            QSKIP("dbus-daemon could not be started");
        QTemporaryDir work;
        const QString speechFile = work.filePath("speech.wav");
        const std::vector<uint8_t> speech =
            speechcheck::makeSpeech("Two programs are talking to each other over the network.", speechFile);
        if (speech.empty())
            QSKIP("espeak-ng is not available");

        RelayedCallee relayed;
        relayed.start(speechFile, bus.address());
        if (QTest::currentTestFailed())
            return;
        Side& callee = relayed.callee;
        Relay& data = *relayed.data;

        Side caller;
        caller.start("caller", speechFile, bus.address(), {"--call", relayed.target()});

        // Video, key frame first, and speech in both directions.
        for (bool fromCaller : {true, false}) {
            QTRY_VERIFY_WITH_TIMEOUT(data.tags(fromCaller).value("DEN") > 5, kWait);
            QTRY_VERIFY_WITH_TIMEOUT(data.tags(fromCaller).value("AUD") > 5, kWait);
            QCOMPARE(data.tags(fromCaller).value("KEN"), 1);
        }

        // The callee started first and holds the text link.
        QString errors;
        QCOMPARE(runChatLink(bus.address(), "a line from outside", &errors), 0);
        QTRY_VERIFY_WITH_TIMEOUT(data.texts(false).contains("a line from outside"), kWait);

        // Both speakers play what the other side's microphone heard.
        QTRY_VERIFY_WITH_TIMEOUT(QFile(caller.heard()).size() > 44 + 16000 && QFile(callee.heard()).size() > 44 + 16000,
                                 kWait);
        for (Side* side : {&caller, &callee}) {
            const speechcheck::Wav heard = speechcheck::readWav(side->heard());
            QVERIFY2(loudness(heard.samples) > 0.02, qPrintable(QString::number(loudness(heard.samples))));
        }

        // The caller quits; the callee logs it and stays up.
        caller.terminate();
        QCOMPARE(caller.process.exitCode(), 0);
        QTest::qWait(1500);
        QCOMPARE(callee.process.state(), QProcess::Running);
        callee.terminate();
        QCOMPARE(callee.process.exitCode(), 0);
        const QString log = callee.log();
        QVERIFY2(log.contains(": Disconnected from 127.0.0.1"), qPrintable(log));
        QVERIFY(log.indexOf(": Disconnected from 127.0.0.1") < log.indexOf(": Zorbi Power Down"));
    }

    void cameraUnpluggedInACallComesBackWithAKeyFrame()
    {
        PrivateBus bus;
        if (!bus.isUp())
            QSKIP("dbus-daemon could not be started");
        QTemporaryDir cameras;
        const QString camera = cameras.filePath("video0");
        const auto plug = [&] {
            QFile file(camera);
            return file.open(QIODevice::WriteOnly) && file.write("Desk Camera\n") > 0;
        };
        QVERIFY(plug());

        RelayedCallee relayed;
        relayed.start({}, bus.address());
        if (QTest::currentTestFailed())
            return;
        Relay& data = *relayed.data;

        Side caller;
        caller.environment.insert("ZORBI_VIDEO_DRIVER", "fake:" + cameras.path());
        caller.start("caller", {}, bus.address(), {"--call", relayed.target()});
        QTRY_VERIFY_WITH_TIMEOUT(data.tags(true).value("DEN") > 5, kWait);
        QCOMPARE(data.tags(true).value("KEN"), 1);

        // Gone: said on standard error, and no more frames.
        QVERIFY(QFile::remove(camera));
        const QString gone = "The camera " + camera + " is gone";
        QTRY_VERIFY_WITH_TIMEOUT(caller.errors.contains(gone), 5000);
        QTest::qWait(300);  // frames on the way when it went
        const int frames = data.tags(true).value("DEN");
        QTest::qWait(700);
        QCOMPARE(data.tags(true).value("DEN"), frames);

        // Back: a key frame reaches the peer within two seconds.
        QVERIFY(plug());
        QElapsedTimer back;
        back.start();
        QTRY_VERIFY_WITH_TIMEOUT(data.tags(true).value("KEN") == 2, 2000);
        QVERIFY2(back.elapsed() < 2000, qPrintable(QString::number(back.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(data.tags(true).value("DEN") > frames, kWait);

        caller.terminate();
        relayed.callee.terminate();
        QVERIFY2(caller.log().contains(gone), qPrintable(caller.log()));
    }
};

QTEST_MAIN(MediaTwoProgramsTest)
#include "media_two_programs_test.moc"
