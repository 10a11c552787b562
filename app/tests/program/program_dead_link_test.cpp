// A call's link cut in the middle, with no FIN and no RST: both sides end
// the call as a lost connection within 30 seconds, whether or not they send;
// a quiet call on a live link stays up.
#include "support/LinkedPrograms.h"

#include <QElapsedTimer>
#include <QTest>

using namespace zorbi::linktest;

class ProgramDeadLinkTest : public QObject {
    Q_OBJECT
private slots:
    // Two calls at once: one where both sides send video and speech, one
    // where both are quiet (no camera, no microphone).
    void aDeadLinkEndsTheCallOnBothSides()
    {
        QTemporaryDir work;
        const QString tone = writeTone(work);
        Call sending;
        sending.start("vzs", true, tone);
        if (!sending.up)
            return;
        Call quiet;
        quiet.start("vzq", false, tone);
        if (!quiet.up)
            return;
        // Longer than a send may go unanswered on a live link: the keep-alive
        // probes of the quiet call are answered, and both calls stay.
        QTest::qWait(25000);
        for (const Call* call : {&sending, &quiet})
            QVERIFY2(!call->eitherDisconnected(), qPrintable(readAll(call->caller.home.filePath("zorb.log"))));

        QVERIFY(sending.cut() && quiet.cut());
        QElapsedTimer cut;
        cut.start();
        for (Call* call : {&sending, &quiet}) {
            for (Side* side : {&call->caller, &call->callee}) {
                const QString peer = side == &call->caller ? kCalleeAddress : kCallerAddress;
                QTRY_VERIFY_WITH_TIMEOUT(side->logged("Disconnected from " + peer), kNoticeMs - int(cut.elapsed()));
            }
        }
        QVERIFY(cut.elapsed() < kNoticeMs);
        // Every program is still there, ready for the next call.
        for (const Call* call : {&sending, &quiet}) {
            QCOMPARE(call->caller.process.state(), QProcess::Running);
            QCOMPARE(call->callee.process.state(), QProcess::Running);
        }
    }
};

QTEST_GUILESS_MAIN(ProgramDeadLinkTest)
#include "program_dead_link_test.moc"
