#include "call/RequestLogGate.h"

namespace zorbi {

RequestLogGate::Admission RequestLogGate::admit(const QString& address, qint64 nowMs)
{
    if (windows_.size() >= kAddresses && !windows_.contains(address))
        forgetOld(nowMs);
    // Addresses past the limit share one count, so that many senders cannot
    // make the map grow either.
    const QString key = windows_.size() >= kAddresses && !windows_.contains(address) ? QString() : address;
    auto [it, fresh] = windows_.try_emplace(key, Window{nowMs, 0, 0});
    Window& window = it->second;
    Admission admission;
    if (!fresh && nowMs - window.start >= kWindowMs) {
        admission.heldBack = window.heldBack;
        window = {nowMs, 0, 0};
    }
    if (window.logged < kLinesPerWindow) {
        ++window.logged;
        admission.log = true;
    } else {
        admission.firstHeldBack = ++window.heldBack == 1;
    }
    return admission;
}

void RequestLogGate::forgetOld(qint64 nowMs)
{
    // A window that has run out and held nothing back has nothing left to say.
    std::erase_if(windows_, [nowMs](const auto& entry) {
        return nowMs - entry.second.start >= kWindowMs && entry.second.heldBack == 0;
    });
}

}  // namespace zorbi
