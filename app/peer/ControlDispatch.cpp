#include "peer/ControlDispatch.h"

#include "peer/ControlMessage.h"

namespace zorbi {

namespace {

QString keyword(const QString& message)
{
    return message.left(3);
}

// What both sides do alike.
ControlAction commonAction(const QString& key)
{
    if (key == u"KEY")
        return ControlAction::KeyFrame;
    if (key == u"FST")
        return ControlAction::FileNotice;
    if (key == u"RMC")
        return ControlAction::RemoteControl;
    return ControlAction::Ignore;
}

}  // namespace

ControlAction listenerControlAction(const QString& message)
{
    const QString key = keyword(message);
    if (key == u"RQC") {
        switch (countFields(message)) {
        case 3:
            return ControlAction::OldVersionRequest;
        case 4:
            return ControlAction::CallRequest;
        default:
            return ControlAction::Ignore;
        }
    }
    return commonAction(key);
}

ControlAction clientControlAction(const QString& message)
{
    const QString key = keyword(message);
    if (key == u"RRS")
        return countFields(message) >= 2 ? ControlAction::CallAnswer : ControlAction::Ignore;
    if (key == QLatin1StringView(kBusyAnswer))
        return ControlAction::Busy;
    return commonAction(key);
}

QString controlTextFromBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

QByteArray controlBytesFromText(const QString& text)
{
    return text.toLatin1();
}

}  // namespace zorbi
