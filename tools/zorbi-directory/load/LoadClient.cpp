#include "LoadClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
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
// Each socket is watched edge-triggered from its connect to its greeting and
// never changed on the way: on a busy machine the load processes are what
// holds the logins back, so they spend few system calls on each.
bool logInRange(std::uint16_t port, std::uint32_t source, int first, int last, std::vector<int>& sockets,
                std::string& error)
{
    struct Client {
        int fd = -1;
        int user = 0;
        bool sent = false;
        bool done = false;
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
        event.events = EPOLLOUT | EPOLLIN | EPOLLET;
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
            if (client.done)
                continue;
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
            }
            // Read until a read comes back short: only new bytes tell again.
            ssize_t got = static_cast<ssize_t>(sizeof buffer);
            while ((events[i].events & EPOLLIN) && got == static_cast<ssize_t>(sizeof buffer)) {
                got = recv(client.fd, buffer, sizeof buffer, 0);
                if (got == 0) {
                    error = "user " + std::to_string(client.user) + ": the server closed the connection";
                    ok = false;
                    break;
                }
                if (got > 0)
                    client.replies.feed(buffer, static_cast<std::size_t>(got));
            }
            if (ok && client.replies.count >= 2) {  // "INT" and "VCL"
                client.done = true;
                --busy;
                ++done;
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

    // Adds the times in microseconds of `times` round trips of `request` (one
    // reply message each) to `durations`; false on failure. `reply` is the last.
    bool time(const std::string& request, int times, std::vector<double>& durations, std::string& reply)
    {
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
        return ok_;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// Holds this thread and the server's event loop (its main thread) on the
// processor this thread is on, and lets both go again at the end. A round trip
// costs about the server's work when both ends share a processor, and when
// they do not, an inter-processor wake-up on top, which on a virtual machine
// costs about as much again. Left alone, the scheduler places the two by their
// recent past: the floor, timed after logins from this process, mostly found
// them together, the full figure, after logins from the load processes, apart.
// Held together, both measure the same placement.
class OneProcessor {
public:
    explicit OneProcessor(pid_t server) : server_(server)
    {
        held_ = sched_getaffinity(0, sizeof mine_, &mine_) == 0
                && (server_ <= 0 || sched_getaffinity(server_, sizeof theirs_, &theirs_) == 0);
        const int here = sched_getcpu();
        if (!held_ || here < 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(here, &one);
        sched_setaffinity(0, sizeof one, &one);
        if (server_ > 0)
            sched_setaffinity(server_, sizeof one, &one);
    }
    ~OneProcessor()
    {
        if (!held_)
            return;
        sched_setaffinity(0, sizeof mine_, &mine_);
        if (server_ > 0)
            sched_setaffinity(server_, sizeof theirs_, &theirs_);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    pid_t server_;
    bool held_ = false;
    cpu_set_t mine_{};
    cpu_set_t theirs_{};
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// A count as the list's head shows it.
std::string fourDigits(int count)
{
    const std::string text = std::to_string(std::min(count, 9999));
    return std::string(4 - text.size(), '0') + text;
}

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

// What a load process is told, one byte each.
constexpr char kLogIn = 'L';
constexpr char kLeave = 'C';

struct Worker {
    pid_t pid = 0;
    int command = -1;  // kLogIn and kLeave; closed to let the child go
    int result = -1;   // one line per command: "k", or "e" and the problem
};

// A child that logs its range in when told, lets its clients go when told,
// and ends when its command pipe closes.
bool startWorker(std::uint16_t port, int index, int first, int last, Worker& worker, std::string& error)
{
    int result[2];
    int command[2];
    if (pipe2(result, O_CLOEXEC) != 0 || pipe2(command, O_CLOEXEC) != 0) {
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
        close(command[1]);
        raiseFileLimit();
        // Each process comes from its own loopback address, so that the
        // ports of one run's closing connections are never short.
        const std::uint32_t source = (127u << 24) | (1u << 8) | static_cast<std::uint32_t>(index + 1);
        std::vector<int> sockets;
        bool ok = true;
        char order;
        while (ok && read(command[0], &order, 1) == 1) {
            std::string problem;
            if (order == kLogIn)
                ok = logInRange(port, source, first, last, sockets, problem);
            if (order == kLeave) {
                for (int fd : sockets)
                    close(fd);
                sockets.clear();
            }
            std::string report = ok ? std::string("k") : "e" + problem;
            std::replace(report.begin(), report.end(), '\n', ' ');
            report += '\n';
            ok = write(result[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) && ok;
        }
        _exit(ok ? 0 : 1);
    }
    close(result[1]);
    close(command[0]);
    worker = {pid, command[1], result[0]};
    return true;
}

// Tells every child the same, then waits for each one's report.
bool tellWorkers(std::vector<Worker>& workers, char order, std::string& error)
{
    for (Worker& worker : workers) {
        if (write(worker.command, &order, 1) != 1) {
            error = "a load process ended early";
            return false;
        }
    }
    bool ok = true;
    for (Worker& worker : workers) {
        std::string report;
        char byte;
        while (read(worker.result, &byte, 1) == 1 && byte != '\n')
            report += byte;
        if (ok && report != "k") {
            error = report.empty() ? "a load process ended early" : report.substr(1);
            ok = false;
        }
    }
    return ok;
}

// Every child is let go before any is waited for: a later child holds copies
// of the earlier children's pipes, so they end in a chain.
void releaseWorkers(std::vector<Worker>& workers)
{
    for (Worker& worker : workers) {
        if (worker.result >= 0)
            close(worker.result);
        if (worker.command >= 0)
            close(worker.command);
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

// The figures at 100 users and at all users are taken the same way, so that
// they differ only in the users on line: one connection times both, from this
// process, which holds only the floor's clients and polls none of them; the
// load processes exist during both and sleep during both; every timed phase
// follows the same pause and untimed look-ups, so no timing overlaps the
// kernel's and the server's work on the last logins or leavings; and the
// server fills up and empties in turn, with medians over all rounds, so that a
// machine busy with other work in one part of the run weighs on both alike.
LoadFigures runLoad(const LoadPlan& plan)
{
    LoadFigures figures;
    raiseFileLimit();
    if (plan.server > 0)
        figures.rssEmptyKb = residentKb(plan.server);

    // The load processes start before any socket is open, so they hold none of this one's.
    const int floorUsers = std::min(plan.floorUsers, plan.users);
    const int rest = plan.users - floorUsers;
    std::vector<Worker> workers(static_cast<std::size_t>(std::max(1, plan.processes)));
    bool ok = true;
    int first = floorUsers + 1;
    for (std::size_t i = 0; ok && i < workers.size(); ++i) {
        const int share = rest / static_cast<int>(workers.size())
                          + (static_cast<int>(i) < rest % static_cast<int>(workers.size()) ? 1 : 0);
        ok = startWorker(plan.port, static_cast<int>(i), first, first + share, workers[i], figures.error);
        first += share;
    }
    std::vector<int> floorSockets;
    ok = ok && logInRange(plan.port, INADDR_LOOPBACK, 1, floorUsers + 1, floorSockets, figures.error);

    Prober prober(plan.port);
    std::string reply;
    std::vector<double> unused;
    auto timed = [&](const std::string& request, int times, std::vector<double>& into) {
        std::this_thread::sleep_for(std::chrono::milliseconds(plan.settleMs));
        const OneProcessor together(plan.server);
        unused.clear();
        return prober.time(request, plan.warmUps, unused, reply) && prober.time(request, times, into, reply);
    };
    // Waits until the list counts `users` on line.
    auto onLine = [&](int users) {
        const std::string head = "LS1;" + fourDigits(users) + ";";
        const auto giveUp = Clock::now() + std::chrono::seconds(30);
        while (prober.time("LS1<ET>", 1, unused, reply) && reply.rfind(head, 0) != 0 && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return reply.rfind(head, 0) == 0;
    };
    const std::string floorLookUp = "GEM;user" + std::to_string(floorUsers) + "@example.org;<ET>";
    const std::string lookUp = "GEM;user" + std::to_string(plan.users) + "@example.org;<ET>";
    const std::string found = "GER;user" + std::to_string(plan.users) + "@example.org;User";
    std::vector<double> floorTimes;
    std::vector<double> lookUpTimes;
    std::vector<double> listTimes;
    std::vector<double> loginRates;
    double loginCpu = 0;
    double loginSeconds = 0;
    for (int round = 0; ok; ++round) {
        if (!timed(floorLookUp, plan.lookUps, floorTimes)) {
            figures.error = "the look-up failed: " + reply.substr(0, 80);
            break;
        }
        if (round == std::max(1, plan.rounds))
            break;

        const double cpuAtStart = plan.server > 0 ? cpuSeconds(plan.server) : 0;
        const auto start = Clock::now();
        ok = tellWorkers(workers, kLogIn, figures.error);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok)
            break;
        if (rest > 0)
            loginRates.push_back(rest / seconds);
        loginSeconds += seconds;
        if (plan.server > 0)
            loginCpu += cpuSeconds(plan.server) - cpuAtStart;

        if (!timed(lookUp, plan.lookUps, lookUpTimes) || reply.rfind(found, 0) != 0) {
            figures.error = "the look-up failed: " + reply.substr(0, 80);
            break;
        }
        if (!timed("LS1<ET>", plan.lists, listTimes) || reply.rfind("LS1;" + fourDigits(plan.users) + ";", 0) != 0) {
            figures.error = "the list failed: " + reply.substr(0, 80);
            break;
        }
        if (round + 1 == std::max(1, plan.rounds) && plan.server > 0) {
            figures.rssFullKb = residentKb(plan.server);
            // Settle, then take the processor time of a quiet spell.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double before = cpuSeconds(plan.server);
            const auto idleStart = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(plan.idleSeconds));
            const double spell = std::chrono::duration<double>(Clock::now() - idleStart).count();
            figures.idleCpuPercent = 100.0 * (cpuSeconds(plan.server) - before) / spell;
        }
        ok = tellWorkers(workers, kLeave, figures.error);
        if (ok && !onLine(floorUsers)) {
            figures.error = "the load's clients were not forgotten: " + reply.substr(0, 80);
            ok = false;
        }
    }
    if (figures.error.empty()) {
        figures.loginsPerSecond = median(loginRates);
        figures.loginCpuPercent = loginSeconds > 0 ? 100.0 * loginCpu / loginSeconds : 0;
        figures.lookUpFloorMedianUs = median(floorTimes);
        figures.lookUpMedianUs = median(lookUpTimes);
        figures.listMedianUs = median(listTimes);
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
    // The port is free when picked but may be taken before the server binds
    // it (by a client of another test on this host): then another is picked.
    constexpr int kAttempts = 3;
    bool endedAtStart = true;
    for (int attempt = 0; endedAtStart && attempt < kAttempts; ++attempt)
        if (startOnce(error, endedAtStart))
            return true;
    return false;
}

bool SpawnedServer::startOnce(std::string& error, bool& endedAtStart)
{
    endedAtStart = false;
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
            error = program_ + " ended at start with status " + std::to_string(status);
            endedAtStart = true;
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
