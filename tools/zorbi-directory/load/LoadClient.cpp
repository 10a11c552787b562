#include "LoadClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace zorbi::directory::load {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTerminator = "<ET>";
// Connections of one process that are logging in at the same moment.
constexpr int kWindow = 256;

std::string loginOf(int n)
{
    const std::string i = std::to_string(n);
    return "LGN;User" + i + ";user" + i + "@example.org;Room " + i + ";hi;0;YES;NO;2.10;YES;YES;v1.1;;2000;<ET>";
}

void raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

sockaddr_in loopback(std::uint16_t port, std::uint32_t host = INADDR_LOOPBACK)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(host);
    return address;
}

// Counts the terminators in a stream that arrives in pieces.
struct TerminatorCounter {
    std::size_t matched = 0;  // bytes of a terminator seen so far
    int count = 0;
    void feed(const char* bytes, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            if (bytes[i] == kTerminator[matched]) {
                if (++matched == kTerminator.size()) {
                    ++count;
                    matched = 0;
                }
            } else {
                matched = bytes[i] == kTerminator[0] ? 1 : 0;
            }
        }
    }
};

// Logs users first..last-1 in from `source` and keeps their sockets. Each
// sends its login and "INT": the greeting comes back once the login is in.
bool logInRange(std::uint16_t port, std::uint32_t source, int first, int last, std::vector<int>& sockets,
                std::string& error)
{
    struct Client {
        int fd = -1;
        int user = 0;
        bool sent = false;
        TerminatorCounter replies;
    };
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) {
        error = "epoll_create1: " + std::string(std::strerror(errno));
        return false;
    }
    std::vector<Client> clients(static_cast<std::size_t>(last - first));
    int next = first;
    int busy = 0;
    int done = 0;
    const sockaddr_in server = loopback(port);
    auto open = [&]() {
        Client& client = clients[static_cast<std::size_t>(next - first)];
        client.user = next++;
        client.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (client.fd < 0) {
            error = "socket: " + std::string(std::strerror(errno));
            return false;
        }
        const int one = 1;
        setsockopt(client.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        const sockaddr_in from = loopback(0, source);
        if (bind(client.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0
            || (connect(client.fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0
                && errno != EINPROGRESS)) {
            error = "connect: " + std::string(std::strerror(errno));
            return false;
        }
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLIN;
        event.data.u64 = static_cast<std::uint64_t>(client.user - first);
        epoll_ctl(epoll, EPOLL_CTL_ADD, client.fd, &event);
        ++busy;
        return true;
    };

    bool ok = true;
    std::vector<epoll_event> events(kWindow);
    char buffer[4096];
    while (ok && done < last - first) {
        while (ok && busy < kWindow && next < last)
            ok = open();
        const int ready = epoll_wait(epoll, events.data(), kWindow, 30'000);
        if (ready <= 0) {
            error = ready == 0 ? "no answer for 30 s" : "epoll_wait: " + std::string(std::strerror(errno));
            ok = false;
            break;
        }
        for (int i = 0; ok && i < ready; ++i) {
            Client& client = clients[events[i].data.u64];
            if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                int problem = 0;
                socklen_t size = sizeof problem;
                getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &problem, &size);
                error = "user " + std::to_string(client.user) + ": " + std::strerror(problem ? problem : ECONNRESET);
                ok = false;
                break;
            }
            if (!client.sent && (events[i].events & EPOLLOUT)) {
                const std::string request = loginOf(client.user) + "INT<ET>";
                if (send(client.fd, request.data(), request.size(), MSG_NOSIGNAL)
                    != static_cast<ssize_t>(request.size())) {
                    error = "send: " + std::string(std::strerror(errno));
                    ok = false;
                    break;
                }
                client.sent = true;
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.u64 = events[i].data.u64;
                epoll_ctl(epoll, EPOLL_CTL_MOD, client.fd, &event);
            }
            if (events[i].events & EPOLLIN) {
                const ssize_t got = recv(client.fd, buffer, sizeof buffer, 0);
                if (got == 0) {
                    error = "user " + std::to_string(client.user) + ": the server closed the connection";
                    ok = false;
                    break;
                }
                if (got > 0)
                    client.replies.feed(buffer, static_cast<std::size_t>(got));
                if (client.replies.count >= 2) {  // "INT" and "VCL"
                    epoll_ctl(epoll, EPOLL_CTL_DEL, client.fd, nullptr);
                    --busy;
                    ++done;
                }
            }
        }
    }
    close(epoll);
    for (Client& client : clients)
        if (client.fd >= 0)
            sockets.push_back(client.fd);
    return ok;
}

// A blocking client that times one request after another.
class Prober {
public:
    explicit Prober(std::uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in server = loopback(port);
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval timeout{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ok_ = fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    }
    ~Prober()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    // The median time in microseconds of `times` round trips of `request`
    // (one reply message each), or a negative value on failure.
    double medianUs(const std::string& request, int times, std::string& reply)
    {
        std::vector<double> durations;
        durations.reserve(static_cast<std::size_t>(times));
        char buffer[64 * 1024];
        for (int i = 0; ok_ && i < times; ++i) {
            reply.clear();
            const auto start = Clock::now();
            ok_ = send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
            TerminatorCounter counter;
            // The reply is waited for by polling, so that the time is the
            // server's and not this process's wake-up.
            const auto giveUp = start + std::chrono::seconds(10);
            while (ok_ && counter.count == 0) {
                const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    ok_ = Clock::now() < giveUp;
                    continue;
                }
                ok_ = got > 0;
                if (ok_) {
                    counter.feed(buffer, static_cast<std::size_t>(got));
                    reply.append(buffer, static_cast<std::size_t>(got));
                }
            }
            durations.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        if (!ok_)
            return -1;
        std::nth_element(durations.begin(), durations.begin() + times / 2, durations.end());
        return durations[static_cast<std::size_t>(times / 2)];
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the parenthesised command name; utime and stime are the 12th and 13th.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::stoull(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Worker {
    pid_t pid = 0;
    int result = -1;   // reads the child's report
    int release = -1;  // closed to let the child go
};

// A child that logs its range in, reports, and holds its clients until released.
bool startWorker(std::uint16_t port, int index, int first, int last, Worker& worker, std::string& error)
{
    int result[2];
    int release[2];
    if (pipe2(result, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
        error = "pipe: " + std::string(std::strerror(errno));
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork: " + std::string(std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(result[0]);
        close(release[1]);
        raiseFileLimit();
        // Each process comes from its own loopback address, so that the
        // ports of one run's closing connections are never short.
        const std::uint32_t source = (127u << 24) | (1u << 8) | static_cast<std::uint32_t>(index + 1);
        std::vector<int> sockets;
        std::string problem;
        const bool ok = logInRange(port, source, first, last, sockets, problem);
        const std::string report = ok ? std::string("k") : "e" + problem;
        [[maybe_unused]] const ssize_t written = write(result[1], report.data(), report.size());
        close(result[1]);
        char byte;
        while (read(release[0], &byte, 1) > 0) {
        }
        _exit(ok ? 0 : 1);
    }
    close(result[1]);
    close(release[0]);
    worker = {pid, result[0], release[1]};
    return true;
}

bool awaitWorker(Worker& worker, std::string& error)
{
    char buffer[512];
    std::string report;
    ssize_t got;
    while ((got = read(worker.result, buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<std::size_t>(got));
    close(worker.result);
    worker.result = -1;
    if (report == "k")
        return true;
    error = report.empty() ? "a load process ended early" : report.substr(1);
    return false;
}

// Every child is let go before any is waited for: a later child holds copies
// of the earlier children's pipes, so they end in a chain.
void releaseWorkers(std::vector<Worker>& workers)
{
    for (Worker& worker : workers) {
        if (worker.result >= 0)
            close(worker.result);
        if (worker.release >= 0)
            close(worker.release);
    }
    for (Worker& worker : workers)
        if (worker.pid > 0)
            waitpid(worker.pid, nullptr, 0);
    workers.clear();
}

}  // namespace

long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

LoadFigures runLoad(const LoadPlan& plan)
{
    LoadFigures figures;
    raiseFileLimit();
    if (plan.server > 0)
        figures.rssEmptyKb = residentKb(plan.server);

    std::vector<int> floorSockets;
    const int floorUsers = std::min(plan.floorUsers, plan.users);
    if (!logInRange(plan.port, INADDR_LOOPBACK, 1, floorUsers + 1, floorSockets, figures.error)) {
        for (int fd : floorSockets)
            close(fd);
        return figures;
    }
    std::string reply;
    {
        Prober prober(plan.port);
        const std::string latest = "GEM;user" + std::to_string(floorUsers) + "@example.org;<ET>";
        figures.lookUpFloorMedianUs = prober.medianUs(latest, plan.lookUps, reply);
    }

    // The rest in parallel from the child processes.
    std::vector<Worker> workers(static_cast<std::size_t>(std::max(1, plan.processes)));
    const int rest = plan.users - floorUsers;
    const double cpuAtStart = plan.server > 0 ? cpuSeconds(plan.server) : 0;
    const auto start = Clock::now();
    bool ok = true;
    int first = floorUsers + 1;
    for (std::size_t i = 0; ok && i < workers.size(); ++i) {
        const int share = rest / static_cast<int>(workers.size())
                          + (static_cast<int>(i) < rest % static_cast<int>(workers.size()) ? 1 : 0);
        ok = startWorker(plan.port, static_cast<int>(i), first, first + share, workers[i], figures.error);
        first += share;
    }
    for (Worker& worker : workers)
        if (ok && worker.pid > 0)
            ok = awaitWorker(worker, figures.error);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    if (ok) {
        figures.loginsPerSecond = rest > 0 ? rest / seconds : 0;
        if (plan.server > 0)
            figures.loginCpuPercent = 100.0 * (cpuSeconds(plan.server) - cpuAtStart) / seconds;
        Prober prober(plan.port);
        const std::string latest = "GEM;user" + std::to_string(plan.users) + "@example.org;<ET>";
        figures.lookUpMedianUs = prober.medianUs(latest, plan.lookUps, reply);
        const std::string expected = "GER;user" + std::to_string(plan.users) + "@example.org;User";
        if (figures.lookUpMedianUs < 0 || figures.lookUpFloorMedianUs < 0 || reply.rfind(expected, 0) != 0) {
            figures.error = "the look-up failed: " + reply.substr(0, 80);
        } else {
            figures.listMedianUs = prober.medianUs("LS1<ET>", plan.lists, reply);
            const std::string header = "LS1;" + std::to_string(std::min(plan.users, 9999));
            if (figures.listMedianUs < 0 || reply.rfind(header, 0) != 0)
                figures.error = "the list failed: " + reply.substr(0, 80);
        }
        if (plan.server > 0) {
            figures.rssFullKb = residentKb(plan.server);
            // Settle, then take the processor time of a quiet spell.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double before = cpuSeconds(plan.server);
            const auto idleStart = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(plan.idleSeconds));
            const double spell = std::chrono::duration<double>(Clock::now() - idleStart).count();
            figures.idleCpuPercent = 100.0 * (cpuSeconds(plan.server) - before) / spell;
        }
    }
    releaseWorkers(workers);
    for (int fd : floorSockets)
        close(fd);
    return figures;
}

std::string describe(const LoadPlan& plan, const LoadFigures& figures)
{
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << "users " << plan.users << " clients\n"
        << "logins " << figures.loginsPerSecond << " per_s\n"
        << "login_cpu " << figures.loginCpuPercent << " percent\n"
        << "lookup_median_at_" << std::min(plan.floorUsers, plan.users) << " " << figures.lookUpFloorMedianUs << " us\n"
        << "lookup_median " << figures.lookUpMedianUs << " us\n"
        << "list_median " << figures.listMedianUs << " us\n"
        << "rss_empty " << figures.rssEmptyKb << " KB\n"
        << "rss_full " << figures.rssFullKb << " KB\n"
        << "rss_per_user "
        << (plan.users > 0 ? static_cast<double>(figures.rssFullKb - figures.rssEmptyKb) / plan.users : 0) << " KB\n"
        << "idle_cpu " << figures.idleCpuPercent << " percent\n";
    if (!figures.error.empty())
        out << "error " << figures.error << "\n";
    return out.str();
}

SpawnedServer::SpawnedServer(std::string program, std::vector<std::string> arguments, std::string logPath)
    : program_(std::move(program)),
      arguments_(std::move(arguments)),
      logPath_(std::move(logPath))
{
}

SpawnedServer::~SpawnedServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool SpawnedServer::start(std::string& error)
{
    // A free port: the kernel picks one, and it is let go just before the server takes it.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        error = "no free port: " + std::string(std::strerror(errno));
        return false;
    }
    port_ = ntohs(address.sin_port);
    close(probe);

    std::vector<std::string> all{program_, "--listen", "127.0.0.1", "--port", std::to_string(port_)};
    all.insert(all.end(), arguments_.begin(), arguments_.end());
    pid_ = fork();
    if (pid_ < 0) {
        error = "fork: " + std::string(std::strerror(errno));
        pid_ = 0;
        return false;
    }
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0)
            dup2(log, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(program_.c_str(), argv.data());
        _exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in server = loopback(port_);
        const bool up = connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
        close(fd);
        if (up)
            return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            error = program_ + " ended at start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = program_ + " did not listen within 20 s";
    return false;
}

int SpawnedServer::stop()
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zorbi::directory::load
