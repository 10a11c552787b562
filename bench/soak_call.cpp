// A long call and many calls in a row between this process (the whole program
// in-process, answering) and the built zorbi21 calling it on loopback, with
// the test-picture camera and speech both ways. Reports resident memory, open
// descriptors and threads at the start and end of each phase, and the
// pictures and speech delivered, and fails when memory grows by 5 % or more,
// or descriptors or threads grow at all. Qt's pool threads are counted
// apart: a pool holds at most as many as the machine has cores and each ends
// 30 s after its last task, so their number says when work last ran, not
// whether anything is kept.
//
//   zorbi_soak [--minutes M] [--calls N]      (defaults: 30 minutes, 100 calls)
// Run it through bench/soak.sh, which gives it a network of its own.
#include "support/ProcessCall.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <unistd.h>

#include <cstdio>

using namespace zorbi;
using namespace zorbi::processcall;

namespace {

constexpr int kCallUpWait = 20000;
constexpr const char* kAnswerSentence = "This is Ann, answering, and talking for a long time.";
constexpr const char* kCallSentence = "This is Bob, calling again and again.";

struct Usage {
    qint64 rssKb = 0;
    int descriptors = 0;
    int threads = 0;      // besides the pool threads
    int poolThreads = 0;  // Qt's, named as Qt names them
    QStringList opened;   // what each descriptor leads to
    QStringList named;    // each thread's name
};

Usage usageOf(qint64 pid)
{
    // Qt's pool threads end 30 s after their last task: let this process's
    // go first, so that a count does not depend on when one last ran.
    if (pid == 0)
        QThreadPool::globalInstance()->waitForDone();
    Usage usage;
    const QString proc = "/proc/" + (pid ? QString::number(pid) : QStringLiteral("self"));
    QFile status(proc + "/status");
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                usage.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    const QDir fds(proc + "/fd");
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        // "socket:[…]", "anon_inode:[eventfd]" and files alike, as the kernel names them.
        char target[256] = {};
        const ssize_t n = ::readlink(qPrintable(fds.filePath(fd)), target, sizeof target - 1);
        usage.opened << QString::fromLocal8Bit(target, n > 0 ? int(n) : 0).section('/', -1);
    }
    usage.descriptors = int(usage.opened.size());
    const QDir tasks(proc + "/task");
    for (const QString& task : tasks.entryList(QDir::NoDotAndDotDot | QDir::Dirs)) {
        QFile comm(tasks.filePath(task) + "/comm");
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromLocal8Bit(comm.readAll().trimmed());
        if (name == QLatin1String("Thread (pooled)"))
            ++usage.poolThreads;
        else
            usage.named << name;
    }
    usage.threads = int(usage.named.size());
    return usage;
}

bool report(const char* who, const Usage& start, const Usage& end)
{
    const double growth = start.rssKb > 0 ? 100.0 * double(end.rssKb - start.rssKb) / double(start.rssKb) : 0;
    const bool ok = growth < 5 && end.descriptors <= start.descriptors && end.threads <= start.threads;
    std::printf(
        "%-22s RSS %lld -> %lld kB (%+.1f %%), descriptors %d -> %d, threads %d -> %d (and pool threads %d -> "
        "%d): %s\n",
        who, static_cast<long long>(start.rssKb), static_cast<long long>(end.rssKb), growth, start.descriptors,
        end.descriptors, start.threads, end.threads, start.poolThreads, end.poolThreads, ok ? "pass" : "FAIL");
    const auto printAdded = [](const char* what, QStringList added, const QStringList& was) {
        for (const QString& one : was)
            added.removeOne(one);
        if (!added.isEmpty())
            std::printf("%-22s %s added: %s\n", "", what, qPrintable(added.join(", ")));
    };
    printAdded("descriptors", end.opened, start.opened);
    printAdded("threads", end.named, start.named);
    return ok;
}

double speechSeconds(const QString& wav)
{
    return std::max<qint64>(0, QFileInfo(wav).size() - 44) / 8000.0;
}

bool waitForCall(Answerer& answerer, bool up, int ms)
{
    return QTest::qWaitFor([&] { return answerer.callUp() == up; }, ms);
}

// One call held for `minutes`.
bool longCall(Answerer& answerer, int minutes)
{
    Caller caller;
    if (!caller.start({}, "127.0.0.1", kCallSentence) || !waitForCall(answerer, true, kCallUpWait)) {
        std::printf("long call: the call did not come up\n");
        return false;
    }
    // Past the start (the ring, the first pictures): queues, buffers and
    // threads at their working size.
    QTest::qWait(20000);
    const Usage startHere = usageOf(0), startCaller = usageOf(caller.pid());
    QElapsedTimer held;
    held.start();
    double pictures = 0;
    while (held.elapsed() < qint64(minutes) * 60000 && answerer.callUp())
        pictures += answerer.measureVideo(10000).received * 10;
    const double seconds = double(held.elapsed()) / 1000;
    const Usage endHere = usageOf(0), endCaller = usageOf(caller.pid());
    const bool stayedUp = answerer.callUp();
    std::printf("long call: %.0f s, %s; %.0f pictures received (%.1f/s); speech played %.0f s here, %.0f s there\n",
                seconds, stayedUp ? "up to the end" : "DROPPED", pictures, pictures / seconds,
                speechSeconds(answerer.heard()), speechSeconds(caller.heard()));
    const bool here = report("long call, answerer", startHere, endHere);
    const bool there = report("long call, caller", startCaller, endCaller);
    caller.stop();
    waitForCall(answerer, false, kCallUpWait);
    return stayedUp && pictures > 0 && here && there;
}

// `count` calls in a row, each a few seconds long, the caller a new process
// each time; the answerer is measured after a few calls to warm up (what the
// program starts once, on first use, is then running) and after the last.
constexpr int kWarmUpCalls = 3;
bool callsInARow(Answerer& answerer, int count)
{
    Usage start;
    int connected = 0, withPictures = 0;
    for (int i = 1 - kWarmUpCalls; i <= count; ++i) {
        Caller caller;
        const bool up = caller.start({}, "127.0.0.1", kCallSentence) && waitForCall(answerer, true, kCallUpWait);
        connected += up && i > 0;
        if (up && answerer.measureVideo(2000).received > 0 && i > 0)
            ++withPictures;
        caller.stop();
        if (!waitForCall(answerer, false, kCallUpWait)) {
            std::printf("calls in a row: call %d did not end\n", i);
            return false;
        }
        QTest::qWait(3000);  // the hang-up sound and the teardown are over
        if (i == 0)
            start = usageOf(0);  // after the warm-up calls, as every later one leaves it
    }
    std::printf("calls in a row: %d of %d connected, %d with pictures\n", connected, count, withPictures);
    const bool flat = report("calls in a row", start, usageOf(0));
    return connected == count && withPictures == count && flat;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int minutes = 30, calls = 100;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--minutes")
            minutes = args[i + 1].toInt();
        else if (args[i] == "--calls")
            calls = args[i + 1].toInt();
    }
    if (qEnvironmentVariableIsEmpty("ZORBI_BUILD_DIR")) {
        std::fprintf(stderr, "ZORBI_BUILD_DIR must name the build folder (bench/soak.sh sets it)\n");
        return 2;
    }
    Answerer answerer;
    if (!answerer.start(kAnswerSentence)) {
        std::fprintf(stderr, "espeak-ng is needed for the speech\n");
        return 2;
    }
    std::printf("soak: a %d-minute call, then %d calls in a row\n", minutes, calls);
    std::fflush(stdout);
    const bool held = longCall(answerer, minutes);
    std::fflush(stdout);
    const bool repeated = callsInARow(answerer, calls);
    std::printf("soak: %s\n", held && repeated ? "pass" : "FAIL");
    return held && repeated ? 0 : 1;
}
