/*
 * Turns the text of a call target into an address and port, refusing the whole text when either
 * part is unusable.
 */
#include "call/CallTarget.h"

namespace zorbi {

std::optional<CallTarget> parseCallTarget(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == u"self")
        return CallTarget{true, {}, 0};
    CallTarget target;
    const qsizetype colon = trimmed.lastIndexOf(u':');
    target.address = colon < 0 ? trimmed : trimmed.left(colon);
    // Splitting at the last colon makes "a:b:1" the address "a:b", which is refused here.
    if (target.address.isEmpty() || target.address.contains(u':'))
        return std::nullopt;
    if (colon >= 0) {
        const QString portText = trimmed.mid(colon + 1);
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        // toUInt() accepts a leading plus sign, so that is refused separately.
        if (!ok || port < 1 || port > 65535 || portText.startsWith(u'+'))
            return std::nullopt;
        target.port = quint16(port);
    }
    return target;
}

}  // namespace zorbi
