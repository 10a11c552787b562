// The program's sound streams are marked as a call for the sound server,
// and a value the user set for either variable is left as it is.
#include "platform/CallSoundRole.h"

#include <QTest>

using namespace zorbi;

class CallSoundRoleTest : public QObject {
    Q_OBJECT
private slots:
    void marksUnlessTheUserSetIt_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("userValue");  // empty: not set
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("PipeWire, unset") << QByteArray("PIPEWIRE_PROPS") << QByteArray()
                                         << QByteArray("{ media.role = Communication }");
        QTest::newRow("PipeWire, the user's")
            << QByteArray("PIPEWIRE_PROPS") << QByteArray("{ node.latency = 512/48000 }")
            << QByteArray("{ node.latency = 512/48000 }");
        QTest::newRow("Pulse, unset") << QByteArray("PULSE_PROP") << QByteArray() << QByteArray("media.role=phone");
        QTest::newRow("Pulse, the user's")
            << QByteArray("PULSE_PROP") << QByteArray("media.role=music") << QByteArray("media.role=music");
    }
    void marksUnlessTheUserSetIt()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, userValue);
        QFETCH(QByteArray, expected);
        qunsetenv(variable.constData());
        if (!userValue.isEmpty())
            qputenv(variable.constData(), userValue);
        markSoundAsCall();
        QCOMPARE(qgetenv(variable.constData()), expected);
        qunsetenv(variable.constData());
    }
};

QTEST_MAIN(CallSoundRoleTest)
#include "call_sound_role_test.moc"
