/*
 * Raises real signals in the test process and checks that they arrive through the event loop as
 * one shutdown request, and that a second ShutdownSignals stays inactive beside the first.
 */
#include "platform/ShutdownSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace zorbi;

class ShutdownSignalsTest : public QObject {
    Q_OBJECT
private slots:
    void signalsBecomeOneRequest_data();
    void signalsBecomeOneRequest();
    void oneInstanceAtATime();
};

void ShutdownSignalsTest::signalsBecomeOneRequest_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void ShutdownSignalsTest::signalsBecomeOneRequest()
{
    QFETCH(int, number);
    // Built before the signals are raised, since they would otherwise end the test program.
    ShutdownSignals signals_;
    QVERIFY(signals_.isActive());
    QSignalSpy requested(&signals_, &ShutdownSignals::shutdownRequested);
    // Two in a row, before the event loop runs, make one request.
    ::raise(number);
    ::raise(number);
    QTRY_COMPARE(requested.size(), 1);
    QCOMPARE(requested.at(0).at(0).toInt(), number);
    // Keeps the event loop running a little longer, so that a late second request would be
    // counted.
    QTest::qWait(20);
    QCOMPARE(requested.size(), 1);
}

void ShutdownSignalsTest::oneInstanceAtATime()
{
    ShutdownSignals first;
    ShutdownSignals second;
    QVERIFY(first.isActive());
    QVERIFY(!second.isActive());
}

QTEST_GUILESS_MAIN(ShutdownSignalsTest)
#include "shutdown_signals_test.moc"
