// A callee stopped (SIGSTOP) for 15 seconds in the middle of a call: the
// caller's memory stays flat while nothing it sends is read, nobody hangs up,
// and speech flows both ways again once the callee goes on.
#include "support/LinkedPrograms.h"

#include <QElapsedTimer>
#include <QTest>

using namespace zorbi::linktest;

#include <signal.h>

class ProgramStoppedPeerTest : public QObject {
    Q_OBJECT
private slots:
    void aStoppedPeerCostsNothingAndTheCallGoesOn()
    {
        QTemporaryDir work;
        Call call;
        call.start("vzp", true, writeTone(work));
        if (!call.up)
            return;
        const auto heardBytes = [](const Side& side) { return QFileInfo(side.heard()).size(); };
        QTRY_VERIFY_WITH_TIMEOUT(heardBytes(call.callee) > 16000 && heardBytes(call.caller) > 16000, kStartMs);
        QTest::qWait(2000);
        const qint64 before = residentKib(call.caller.pid());
        QVERIFY(before > 0);

        QCOMPARE(::kill(pid_t(call.callee.pid()), SIGSTOP), 0);
        qint64 most = before;
        for (QElapsedTimer stopped; !stopped.isValid() || stopped.elapsed() < 15000;) {
            if (!stopped.isValid())
                stopped.start();
            QTest::qWait(500);
            most = std::max(most, residentKib(call.caller.pid()));
        }
        const qint64 heardByCaller = heardBytes(call.caller);
        const qint64 heardByCallee = heardBytes(call.callee);
        QCOMPARE(::kill(pid_t(call.callee.pid()), SIGCONT), 0);
        // The caller's memory stayed flat while nothing it sent was read.
        QVERIFY2(most - before < 8 * 1024, qPrintable(QString("%1 -> %2 KiB").arg(before).arg(most)));

        // Speech flows both ways again, and keeps flowing.
        QTRY_VERIFY_WITH_TIMEOUT(heardBytes(call.callee) > heardByCallee + 8000, kStartMs);
        QTRY_VERIFY_WITH_TIMEOUT(heardBytes(call.caller) > heardByCaller + 8000, kStartMs);
        const qint64 later = heardBytes(call.callee);
        QTRY_VERIFY_WITH_TIMEOUT(heardBytes(call.callee) > later + 8000, kStartMs);
        QVERIFY(!call.eitherDisconnected());
    }
};

QTEST_GUILESS_MAIN(ProgramStoppedPeerTest)
#include "program_stopped_peer_test.moc"
