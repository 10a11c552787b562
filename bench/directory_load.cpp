// The directory server under load: 15 000 clients log in over several
// processes, then 1 000 look-ups and 100 lists are timed, with the look-up at
// 100 users of the same run as the floor, the server's memory per user and its
// processor time with every client idle. The server fills up and empties three
// times, the floor timed between, and each figure is the median over all
// rounds. Prints one "name value unit" line each and fails when a goal is missed.
//
//   directory_load [--users N] [--processes N] [--server PATH] [--log FILE] [-- SERVER-ARGUMENTS...]
#include "LoadClient.h"

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace zorbi::directory::load;

int main(int argc, char* argv[])
{
    LoadPlan plan;
    std::string server = std::string(ZORBI_DIRECTORY_EXE);
    std::string log = "/dev/null";
    std::vector<std::string> serverArguments{"--max-users", "20000", "--max-per-address", "0"};
    bool ownArguments = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--users" && i + 1 < argc) {
            plan.users = std::stoi(argv[++i]);
        } else if (argument == "--processes" && i + 1 < argc) {
            plan.processes = std::stoi(argv[++i]);
        } else if (argument == "--server" && i + 1 < argc) {
            server = argv[++i];
        } else if (argument == "--log" && i + 1 < argc) {
            log = argv[++i];
        } else if (argument == "--") {
            if (!ownArguments)
                serverArguments.clear();
            ownArguments = true;
            serverArguments.insert(serverArguments.end(), argv + i + 1, argv + argc);
            break;
        } else {
            std::fprintf(
                stderr, "usage: %s [--users N] [--processes N] [--server PATH] [--log FILE] [-- SERVER-ARGUMENTS...]\n",
                argv[0]);
            return 2;
        }
    }

    SpawnedServer process(server, serverArguments, log);
    std::string error;
    if (!process.start(error)) {
        std::fprintf(stderr, "directory_load: %s\n", error.c_str());
        return 1;
    }
    plan.port = process.port();
    plan.server = process.pid();
    // The server settles before its empty size is taken.
    usleep(300'000);
    const LoadFigures figures = runLoad(plan);
    std::fputs(describe(plan, figures).c_str(), stdout);
    if (!figures.error.empty())
        return 1;

    struct Goal {
        const char* what;
        bool met;
    };
    const double perUserKb = static_cast<double>(figures.rssFullKb - figures.rssEmptyKb) / plan.users;
    const Goal goals[] = {
        {"logins >= 20000/s", figures.loginsPerSecond >= 20'000},
        {"look-up median <= 150 us", figures.lookUpMedianUs <= 150},
        {"look-up within 1.5x of the floor", figures.lookUpMedianUs <= 1.5 * figures.lookUpFloorMedianUs},
        {"list median <= 1 ms", figures.listMedianUs <= 1'000},
        {"RSS <= 4 KB per user", perUserKb <= 4},
        {"idle < 1 % of a core", figures.idleCpuPercent < 1},
    };
    int missed = 0;
    for (const Goal& goal : goals) {
        std::printf("goal %s: %s\n", goal.what, goal.met ? "met" : "MISSED");
        missed += goal.met ? 0 : 1;
    }
    return missed == 0 ? 0 : 1;
}
