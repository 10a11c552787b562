// The run-time binding to the two engine libraries: opened by name, each
// function resolved at its first call, ZORB_CALL to call one.
#pragma once

#include <zrbaud20.h>
#include <zrbeng21.h>

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace zorbi {

// Result type of a library function type such as decltype(ZORBInitialize).
template <typename Fn>
struct LibraryFunction;
template <typename R, typename... Params>
struct LibraryFunction<R(Params...)> {
    using Result = R;
};

// One engine library, opened by file name at its first use and searched in a
// list of folders (an empty entry means the loader's own search path). Each
// function is resolved at its first call and cached; a missing library or
// function makes the call "unavailable" (an empty optional), never an error.
// Function names are numbered once per process, so a cached call is one
// array read (the media loop makes several every 10 ms).
class EngineLibrary {
public:
    EngineLibrary(QString fileName, QStringList searchDirs);
    ~EngineLibrary();
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    // Opens the library on the first call; later calls give the same answer.
    bool load();
    bool isLoaded() const { return handle_ != nullptr; }
    const QString& fileName() const { return fileName_; }
    QString loadedPath() const { return loadedPath_; }
    QString loadError() const { return loadError_; }

    // The number of a function name, the same in every library.
    static int functionNumber(const char* name);

    // The function's address, or nullptr when the library or the name is missing.
    void* symbol(const char* name) { return symbol(functionNumber(name)); }
    void* symbol(int number);

    // Calls function `number` of type Fn with `args`; empty when unavailable.
    template <typename Fn, typename... Args>
    std::optional<typename LibraryFunction<Fn>::Result> call(int number, Args&&... args)
    {
        void* address = symbol(number);
        if (!address)
            return std::nullopt;
        auto* function = reinterpret_cast<Fn*>(address);
        return function(std::forward<Args>(args)...);
    }

private:
    QString fileName_;
    QStringList searchDirs_;
    void* handle_ = nullptr;
    bool tried_ = false;
    QString loadedPath_;
    QString loadError_;
    std::vector<void*> symbols_;  // by function number; nullptr caches a miss
    std::vector<bool> looked_;    // whether that number was looked up
};

// Calls a library function by its declaration, which is used unevaluated, so
// nothing links the library: ZORB_CALL(libs.video(), ZORBSetCompType, ZORB_COMP_COLOUR).
// Each call site numbers its function name once.
#define ZORB_CALL(library, function, ...)                                            \
    (library).call<decltype(function)>([] {                                          \
        static const int number = ::zorbi::EngineLibrary::functionNumber(#function); \
        return number;                                                               \
    }() __VA_OPT__(, ) __VA_ARGS__)

// Both engine libraries of the program.
class LibraryBinding {
public:
    // The folders searched when none are given: $ZORBI_LIBRARY_DIR alone when
    // set; else the program's folder, ../lib/zorbi beside it, then the loader's path.
    static QStringList defaultSearchDirs();

    explicit LibraryBinding(const QStringList& searchDirs = defaultSearchDirs());

    EngineLibrary& video() { return video_; }
    EngineLibrary& audio() { return audio_; }

    // The program's one binding.
    static LibraryBinding& shared();

    // Makes the first video-engine call, ZORBInitialize(0), which loads the
    // library. When the library or the function is missing, returns the
    // message to show; only the first call reports, later ones return nothing.
    std::optional<QString> initializeVideoEngine();

    // Our error numbers in the missing-engine message.
    static constexpr int kLibraryMissing = 20001;
    static constexpr int kFunctionMissing = 20002;
    static QString missingEngineMessage(int errorNumber);

    static constexpr const char* kVideoFileName = "libZRBENG21.so";
    static constexpr const char* kAudioFileName = "libZRBAUD20.so";

private:
    EngineLibrary video_;
    EngineLibrary audio_;
    bool reported_ = false;
};

}  // namespace zorbi
