/*
 * Maps a parsed control message to an action by its tag: each side tests its own tags first, then
 * falls back to the shared ones, and unknown tags are ignored.
 */
#include "peer/ControlDispatch.h"

namespace zorbi {

namespace {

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

ControlAction listenerControlAction(const ControlMessage& message)
{
    const QString& key = message.tag;
    if (key == u"RQC") {
        // "RQC;Ann;Oslo;" counts 3 and is an old-version request; "RQC;Ann;Oslo;9:05;" counts 4
        // and is a current one.
        switch (message.fieldCount()) {
        case kOldCallRequestFields:
            return ControlAction::OldVersionRequest;
        case kCallRequestFields:
            return ControlAction::CallRequest;
        default:
            return ControlAction::WrongCallRequest;
        }
    }
    return commonAction(key);
}

ControlAction clientControlAction(const ControlMessage& message)
{
    const QString& key = message.tag;
    if (key == u"RRS")
        return message.fieldCount() >= 2 ? ControlAction::CallAnswer : ControlAction::Ignore;
    if (key == QLatin1StringView(kBusyAnswer))
        return ControlAction::Busy;
    return commonAction(key);
}

}  // namespace zorbi
