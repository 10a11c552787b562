// A load client for the directory server: thousands of logged-in clients
// spread over several processes, and the round trips timed against them.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

namespace zorbi::directory::load {

struct LoadPlan {
    std::uint16_t port = 0;  // the server on 127.0.0.1
    pid_t server = 0;        // its process, for memory and processor time
    int users = 15'000;
    int floorUsers = 100;  // the floor: look-ups timed with only these on line
    int lookUps = 1'000;   // timed in each phase
    int lists = 100;       // timed in each phase with all on line
    // Each process holds one descriptor per client, so the clients are spread
    // over several to stay within the open-file limit of one.
    int processes = 8;
    // Times the server fills up and empties again: the floor is timed before
    // each fill and after the last, all on line after each fill.
    int rounds = 3;
    // Before each timed phase: a pause for the server and the kernel to finish
    // with the last logins or leavings, then untimed look-ups.
    int settleMs = 300;
    int warmUps = 200;
    double idleSeconds = 5;
};

// Medians over the samples of every round.
struct LoadFigures {
    double loginsPerSecond = 0;      // the median of the fills
    double loginCpuPercent = 0;      // of one core, the server's while they log in
    double lookUpFloorMedianUs = 0;  // with floorUsers on line
    double lookUpMedianUs = 0;       // with all on line
    double listMedianUs = 0;
    long rssEmptyKb = 0;        // the server before the first client
    long rssFullKb = 0;         // with all logged in
    double idleCpuPercent = 0;  // of one core, all clients idle
    std::string error;          // empty when the run went through
};

// Logs plan.users clients in (user<n>@example.org, n from 1), the first
// floorUsers from this process and the rest from plan.processes children,
// and times look-ups of the latest user and lists, with the rest on line and
// not, in turn. The clients leave at the end.
LoadFigures runLoad(const LoadPlan& plan);

// The figures as lines of "name value unit", for a person and a script.
std::string describe(const LoadPlan& plan, const LoadFigures& figures);

// A server program started on a free loopback port for the load, its log
// sent to a file, stopped with the object.
class SpawnedServer {
public:
    SpawnedServer(std::string program, std::vector<std::string> arguments, std::string logPath = "/dev/null");
    ~SpawnedServer();
    SpawnedServer(const SpawnedServer&) = delete;
    SpawnedServer& operator=(const SpawnedServer&) = delete;

    // Starts it and waits until it takes connections; false with `error` set otherwise.
    bool start(std::string& error);
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // SIGTERM, then its exit code (-1 when it did not end by itself).
    int stop();

private:
    bool startOnce(std::string& error, bool& endedAtStart);

    std::string program_;
    std::vector<std::string> arguments_;
    std::string logPath_;
    pid_t pid_ = 0;
    std::uint16_t port_ = 0;
};

// The resident memory of a process in KB (0 when unknown).
long residentKb(pid_t pid);

}  // namespace zorbi::directory::load
