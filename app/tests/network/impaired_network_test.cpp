// Calls over a spoiled link between two network namespaces: the built zorbi21
// calls from side A, this process answers on side B, both with the
// test-picture camera and the virtual sound device speaking a sentence each.
// A slow, jittery link and a lossy one keep pictures and speech flowing (a
// dead link is program/program_dead_link_test's).
#include "support/ImpairedLink.h"
#include "support/ProcessCall.h"

#include <QApplication>
#include <QTest>

using namespace zorbi;
using namespace zorbi::processcall;
using zorbi::netem::ImpairedLink;

namespace {

constexpr int kCallUpWait = 20000;
constexpr int kMeasureMs = 8000;

}  // namespace

class ImpairedNetworkTest : public QObject {
    Q_OBJECT
public:
    explicit ImpairedNetworkTest(ImpairedLink& link) : link_(link) {}

private slots:
    void init()
    {
        if (!link_.ready())
            QSKIP(qPrintable("no impaired link: " + link_.whyNot()));
    }
    void cleanup() { QVERIFY(link_.mend()); }

    void impairedLinksCarryTheCall_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("jitterMs");
        QTest::addColumn<int>("lossPercent");
        QTest::addColumn<double>("leastVideoShare");
        QTest::newRow("150 ms +-30 ms each way") << 150 << 30 << 0 << 0.8;
        QTest::newRow("2% packet loss") << 0 << 0 << 2 << 0.5;
    }
    void impairedLinksCarryTheCall()
    {
        QFETCH(int, delayMs);
        QFETCH(int, jitterMs);
        QFETCH(int, lossPercent);
        QFETCH(double, leastVideoShare);
        QVERIFY(link_.setDelay(delayMs, jitterMs));
        QVERIFY(link_.setLoss(lossPercent));

        Answerer answerer;
        Caller caller;
        if (!answerer.start("And this is Ann, answering the call from the other side.")
            || !caller.start(link_.sideA(), ImpairedLink::kAddressB,
                             "This is Bob, calling over a difficult line from far away."))
            QSKIP("espeak-ng is not available, or the caller did not start");
        QTRY_VERIFY_WITH_TIMEOUT(answerer.callUp(), kCallUpWait);
        QTest::qWait(2000);  // past the first key frame and the speaker's start
        const Answerer::Rates rates = answerer.measureVideo(kMeasureMs);
        qInfo("video: %.1f pictures/s received, camera %.1f/s", rates.received, rates.captured);
        QVERIFY2(rates.captured > 5, qPrintable(QString::number(rates.captured)));
        QVERIFY2(rates.received >= leastVideoShare * rates.captured,
                 qPrintable(QString("%1 of %2").arg(rates.received).arg(rates.captured)));
        const Speech speech = measureSpeech(answerer, caller);
        QVERIFY2(speech.atCaller >= 0.7 && speech.atAnswerer >= 0.7,
                 qPrintable(QString("%1 %2").arg(speech.atCaller).arg(speech.atAnswerer)));
        QVERIFY(answerer.callUp());
    }

private:
    ImpairedLink& link_;
};

int main(int argc, char** argv)
{
    // The link is made, and side B entered, before Qt starts any thread.
    ImpairedLink link;
    if (link.ready())
        link.enterSideB();
    QApplication app(argc, argv);
    ImpairedNetworkTest test(link);
    return QTest::qExec(&test, argc, argv);
}

#include "impaired_network_test.moc"
