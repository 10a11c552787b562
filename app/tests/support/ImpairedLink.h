// Two network namespaces joined by a link the test can spoil: each holds one
// tap device, and the taps are joined through wirefilter (delay and jitter,
// set at run time through its management socket). Loss is an nftables rule
// that drops packets arriving on either side. Needs root,
// ip, nft and the vde tools; tells why when it cannot be made.
//
// The test process enters side B before it starts any thread, so every
// socket it opens (the program's and the engines') is on side B; programs
// started with sideA() in front of their command line run on side A.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace zorbi::netem {

class ImpairedLink {
public:
    static constexpr const char* kAddressA = "10.77.0.1";
    static constexpr const char* kAddressB = "10.77.0.2";

    ImpairedLink()
        : id_(std::to_string(::getpid())),
          nsA_("zorbiA" + id_),
          nsB_("zorbiB" + id_),
          management_("/tmp/zorbi-wirefilter-" + id_ + ".mgmt")
    {
        if (::geteuid() != 0) {
            why_ = "needs root to make network namespaces";
            return;
        }
        for (const char* tool : {"ip", "nft", "dpipe", "vde_plug", "wirefilter"})
            if (!run(std::string("command -v ") + tool + " >/dev/null")) {
                why_ = std::string(tool) + " is not installed";
                return;
            }
        const std::string tapA = "ztA" + id_, tapB = "ztB" + id_;
        // dpipe joins the two tap plugs through the filter; the taps appear in
        // this namespace and are then moved to their sides.
        made_ = run("ip netns add " + nsA_ + " && ip netns add " + nsB_)
                && run("(dpipe vde_plug tap://" + tapA + " = wirefilter -M " + management_ + " = vde_plug tap://" + tapB
                       + " >/dev/null 2>&1 &)")
                && waitFor("ip link show " + tapA + " >/dev/null 2>&1 && ip link show " + tapB + " >/dev/null 2>&1")
                && run("ip link set " + tapA + " netns " + nsA_ + " && ip link set " + tapB + " netns " + nsB_)
                && run(inA("ip addr add " + std::string(kAddressA) + "/24 dev " + tapA) + " && "
                       + inA("ip link set " + tapA + " up") + " && " + inA("ip link set lo up"))
                && run(inB("ip addr add " + std::string(kAddressB) + "/24 dev " + tapB) + " && "
                       + inB("ip link set " + tapB + " up") + " && " + inB("ip link set lo up"))
                && run(inA("nft add table inet zorbi_test") + " && " + inB("nft add table inet zorbi_test"))
                && run(inA(inputChain()) + " && " + inB(inputChain()));
        if (!made_)
            why_ = "the namespaces or the link could not be made";
    }

    ~ImpairedLink()
    {
        run("pkill -f -- '-M " + management_ + "' >/dev/null 2>&1");
        run("ip netns del " + nsA_ + " 2>/dev/null; ip netns del " + nsB_ + " 2>/dev/null");
        ::unlink(management_.c_str());
    }
    ImpairedLink(const ImpairedLink&) = delete;
    ImpairedLink& operator=(const ImpairedLink&) = delete;

    bool ready() const { return made_; }
    QString whyNot() const { return QString::fromStdString(why_); }

    // Moves the calling thread, and every thread it starts later, to side B.
    bool enterSideB()
    {
        const int fd = ::open(("/run/netns/" + nsB_).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!entered) {
            made_ = false;
            why_ = "could not enter side B";
        }
        return entered;
    }

    // The words to put in front of a command line to run it on side A.
    QStringList sideA() const { return {"ip", "netns", "exec", QString::fromStdString(nsA_)}; }

    // Each way, a delay of `ms` varying uniformly by +-`jitterMs`.
    bool setDelay(int ms, int jitterMs)
    {
        return manage("delay " + std::to_string(ms) + (jitterMs > 0 ? "+" + std::to_string(jitterMs) : ""));
    }
    // Drops `percent` of the packets arriving on each side (0 clears it).
    bool setLoss(int percent)
    {
        const std::string rule = percent > 0
                                     ? "nft add rule inet zorbi_test input iifname != lo numgen random mod 100 '<' "
                                           + std::to_string(percent) + " drop"
                                     : "true";
        return run(inA(flush()) + " && " + inB(flush())) && run(inA(rule) + " && " + inB(rule));
    }
    // A clean link again.
    bool mend() { return setDelay(0, 0) && setLoss(0); }

private:
    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
    static bool waitFor(const std::string& command)
    {
        for (int i = 0; i < 50; ++i) {
            if (run(command))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    static std::string inputChain()
    {
        return "nft add chain inet zorbi_test input '{ type filter hook input priority 0; }'";
    }
    static std::string flush() { return "nft flush chain inet zorbi_test input"; }
    std::string inA(const std::string& command) const { return "ip netns exec " + nsA_ + " " + command; }
    // The test process may already be on side B; the command names it anyway.
    std::string inB(const std::string& command) const { return "ip netns exec " + nsB_ + " " + command; }

    // One command to wirefilter's management console; it answers "1000 Success".
    bool manage(const std::string& command) const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        management_.copy(address.sun_path, sizeof address.sun_path - 1);
        bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const std::string line = command + "\n";
        ok = ok && ::write(fd, line.data(), line.size()) == ssize_t(line.size());
        std::string answer;
        char buffer[512];
        while (ok && answer.find("1000 Success") == std::string::npos && answer.find("Error") == std::string::npos) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            answer.append(buffer, size_t(n));
        }
        if (fd >= 0)
            ::close(fd);
        return ok && answer.find("1000 Success") != std::string::npos;
    }

    std::string id_;
    std::string nsA_;
    std::string nsB_;
    std::string management_;
    std::string why_;
    bool made_ = false;
};

}  // namespace zorbi::netem
