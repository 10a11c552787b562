/*
 * Opens the engine libraries with dlopen when a function is first wanted and remembers each
 * answer, found or not. A function name becomes a number in one table for the whole process, and
 * each library keeps its own addresses in arrays indexed by that number. symbol() joins the two:
 * it calls load(), turns the number back into a name for dlsym and stores the result.
 * initializeVideoEngine() takes this path to learn whether the engine can be called.
 */
#include "platform/LibraryBinding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

namespace zorbi {

namespace {

// Every function name ever numbered, at its number.
struct FunctionNames {
    std::mutex lock;
    std::vector<std::string> names;
};

FunctionNames& functionNames()
{
    static FunctionNames names;
    return names;
}

std::string functionName(int number)
{
    FunctionNames& all = functionNames();
    std::lock_guard guard(all.lock);
    // Returned as a copy, since a name added by another thread may move the strings once the lock
    // is released. at() throws for a number beyond the table.
    return all.names.at(size_t(number));
}

}  // namespace

EngineLibrary::EngineLibrary(QString fileName, QStringList searchDirs)
    : fileName_(std::move(fileName)),
      searchDirs_(std::move(searchDirs))
{
}

EngineLibrary::~EngineLibrary()
{
    // Addresses handed out by symbol() may no longer be used after this.
    if (handle_)
        ::dlclose(handle_);
}

bool EngineLibrary::load()
{
    if (tried_)
        return handle_ != nullptr;
    // Set before the search, so a failure is final too: a library installed later is not picked up
    // by this object.
    tried_ = true;
    for (const QString& dir : searchDirs_) {
        // An empty folder leaves the search to the loader; otherwise the path is
        // absolute so the loader's own search cannot substitute another file.
        const QString path = dir.isEmpty() ? fileName_ : QDir(dir).absoluteFilePath(fileName_);
        if (!dir.isEmpty() && !QFile::exists(path))
            continue;
        // RTLD_NOW makes a library with unresolved functions fail here, where the next folder can
        // still be tried, and not during a later call.
        handle_ = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) {
            loadedPath_ = path;
            loadError_.clear();
            return true;
        }
        if (const char* error = ::dlerror())
            loadError_ = QString::fromLocal8Bit(error);
    }
    if (loadError_.isEmpty())
        loadError_ = QStringLiteral("%1 not found").arg(fileName_);
    return false;
}

int EngineLibrary::functionNumber(const char* name)
{
    FunctionNames& all = functionNames();
    std::lock_guard guard(all.lock);
    // The first name gets 0, the next new one 1, and a repeat gets its old number back. Names must
    // not be removed or reordered, because call sites and the libraries' arrays keep these
    // numbers.
    for (size_t i = 0; i < all.names.size(); ++i)
        if (all.names[i] == name)
            return int(i);
    all.names.emplace_back(name);
    return int(all.names.size() - 1);
}

void* EngineLibrary::symbol(int number)
{
    const auto at = size_t(number);
    if (at < looked_.size() && looked_[at])
        return symbols_[at];
    // Numbers are shared by all libraries, so they can skip here: asking for 5 with two slots
    // grows both arrays to 6 and leaves 2 to 4 marked as not looked up.
    if (at >= looked_.size()) {
        looked_.resize(at + 1, false);
        symbols_.resize(at + 1, nullptr);
    }
    // A miss is cached too: the library is opened once, so its answer is final.
    symbols_[at] = load() ? ::dlsym(handle_, functionName(number).c_str()) : nullptr;
    looked_[at] = true;
    return symbols_[at];
}

QStringList LibraryBinding::defaultSearchDirs()
{
    const QString overridden = qEnvironmentVariable("ZORBI_LIBRARY_DIR");
    if (!overridden.isEmpty())
        return {overridden};
    // Without an application object yet, the folder of the running executable.
    const QString programDir = QCoreApplication::instance()
                                   ? QCoreApplication::applicationDirPath()
                                   : QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return {programDir, QDir(programDir).absoluteFilePath(QStringLiteral("../lib/zorbi")), QString()};
}

LibraryBinding::LibraryBinding(const QStringList& searchDirs)
    : video_(QString::fromLatin1(kVideoFileName), searchDirs),
      audio_(QString::fromLatin1(kAudioFileName), searchDirs)
{
}

LibraryBinding& LibraryBinding::shared()
{
    static LibraryBinding binding;
    return binding;
}

QString LibraryBinding::missingEngineMessage(int errorNumber)
{
    return QStringLiteral("Failed to Load ZRBENG21.DLL, could be missing: ") + QString::number(errorNumber);
}

std::optional<QString> LibraryBinding::initializeVideoEngine()
{
    // What counts is whether the function could be called; its return value is not examined.
    if (ZORB_CALL(video_, ZORBInitialize, 0))
        return std::nullopt;
    if (reported_)
        return std::nullopt;
    reported_ = true;
    // If the library is open after the failed call, only the function was missing, which gives
    // 20002; otherwise the number is 20001.
    return missingEngineMessage(video_.isLoaded() ? kFunctionMissing : kLibraryMissing);
}

}  // namespace zorbi
