// How many log lines the requests from one address may add: a caller who
// repeats requests, or a flood of them, fills neither memory nor disk.
#pragma once

#include <QString>
#include <QtGlobal>

#include <map>

namespace zorbi {

class RequestLogGate {
public:
    // Lines allowed per address in each window of kWindowMs.
    static constexpr int kLinesPerWindow = 5;
    static constexpr qint64 kWindowMs = 60000;
    // Addresses followed at once; beyond that, all the others share one count.
    static constexpr std::size_t kAddresses = 256;

    struct Admission {
        bool log = false;            // a line may be logged now
        bool firstHeldBack = false;  // the first line of this window not logged
        int heldBack = 0;            // lines not logged in the address's last window
    };
    // One request from `address` at `nowMs` (any fixed point).
    Admission admit(const QString& address, qint64 nowMs);

private:
    struct Window {
        qint64 start = 0;
        int logged = 0;
        int heldBack = 0;
    };
    void forgetOld(qint64 nowMs);

    std::map<QString, Window> windows_;
};

}  // namespace zorbi
