/*
 * Loads the video and audio engine libraries from temporary folders and from the build folder, and
 * checks which file is found and what is reported when one is absent or incomplete.
 * initializeVideoEngine gives a message on failure, and ZORB_CALL gives an optional that is empty
 * when the function cannot be reached. The ZORBI_LIBRARY_DIR variable is shared by the whole
 * process, so tests that rely on the default folders clear it first.
 */
#include "platform/LibraryBinding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zorbi;

namespace {

QString builtLibrary(const char* fileName)
{
    // The build puts the libraries beside the test executables.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString::fromLatin1(fileName));
}

}  // namespace

class LibraryBindingTest : public QObject {
    Q_OBJECT
private slots:
    void missingEngineIsReportedOnce();
    void engineWithoutInitializeIsReported();
    void searchFoldersFollowTheProgram();
    void searchTriesFoldersInOrder();
    void realLibrariesFoundBesideTheExecutable();
};

void LibraryBindingTest::missingEngineIsReportedOnce()
{
    QTemporaryDir empty;
    // Only the empty folder is searched, so an engine installed on the machine cannot be picked
    // up.
    LibraryBinding libraries({empty.path()});
    QCOMPARE(libraries.initializeVideoEngine(),
             std::optional<QString>("Failed to Load ZRBENG21.DLL, could be missing: "
                                    + QString::number(LibraryBinding::kLibraryMissing)));
    // The failure is told once. A later nullopt therefore does not mean that the engine is loaded,
    // as the checks below show.
    QCOMPARE(libraries.initializeVideoEngine(), std::nullopt);

    // Everything else is unavailable, silently.
    QVERIFY(!ZORB_CALL(libraries.video(), ZORBSetCompType, 6));
    QVERIFY(!ZORB_CALL(libraries.audio(), ZORBStartGSM));
    QVERIFY(!ZORB_CALL(libraries.audio(), ZORBHasAudio));
    QVERIFY(!libraries.video().isLoaded() && !libraries.audio().isLoaded());
    QVERIFY(libraries.video().loadError().contains("libZRBENG21.so"));
}

void LibraryBindingTest::engineWithoutInitializeIsReported()
{
    // A file of the engine's name that lacks its first function.
    QTemporaryDir dir;
    // The audio library under the video engine's name loads without trouble but has no initialize
    // function, so the message carries kFunctionMissing and not kLibraryMissing.
    QVERIFY(QFile::copy(builtLibrary(LibraryBinding::kAudioFileName), dir.filePath(LibraryBinding::kVideoFileName)));
    LibraryBinding libraries({dir.path()});
    QCOMPARE(libraries.initializeVideoEngine(),
             std::optional<QString>(LibraryBinding::missingEngineMessage(LibraryBinding::kFunctionMissing)));
    // The file stays loaded after the failed start; only the calls it cannot serve come back
    // empty.
    QVERIFY(libraries.video().isLoaded());
    QVERIFY(!ZORB_CALL(libraries.video(), ZORBSetCompType, 6));
}

void LibraryBindingTest::searchFoldersFollowTheProgram()
{
    qunsetenv("ZORBI_LIBRARY_DIR");
    const QString programDir = QCoreApplication::applicationDirPath();
    const QStringList dirs = LibraryBinding::defaultSearchDirs();
    QCOMPARE(dirs.size(), 3);
    QCOMPARE(dirs.at(0), programDir);
    // Both sides are cleaned because the folder may be given with ".." still in it.
    QCOMPARE(QDir::cleanPath(dirs.at(1)), QDir::cleanPath(programDir + "/../lib/zorbi"));
    QVERIFY(dirs.at(2).isEmpty());  // the loader's own search

    qputenv("ZORBI_LIBRARY_DIR", "/nowhere/zorbi");
    // The variable replaces the whole list of three folders; it is not put in front of it.
    QCOMPARE(LibraryBinding::defaultSearchDirs(), QStringList{"/nowhere/zorbi"});
    qunsetenv("ZORBI_LIBRARY_DIR");
}

void LibraryBindingTest::searchTriesFoldersInOrder()
{
    // An installed layout: bin/ without the library, lib/zorbi/ with it.
    QTemporaryDir root;
    // bin has to exist although it stays empty, because the second search folder is reached
    // through "bin/..".
    QVERIFY(QDir(root.path()).mkpath("bin") && QDir(root.path()).mkpath("lib/zorbi"));
    const QString installed = root.filePath("lib/zorbi/") + LibraryBinding::kAudioFileName;
    QVERIFY(QFile::copy(builtLibrary(LibraryBinding::kAudioFileName), installed));

    const QString bin = root.filePath("bin");
    EngineLibrary audio(LibraryBinding::kAudioFileName, {bin, bin + "/../lib/zorbi"});
    QVERIFY(audio.load());
    // The first folder has no such file, so the path must be the one in lib/zorbi.
    QCOMPARE(QDir::cleanPath(audio.loadedPath()), QDir::cleanPath(installed));
    QVERIFY(audio.symbol("ZORBStartGSM") != nullptr);
    QVERIFY(audio.symbol("ZORBNoSuchFunction") == nullptr);
    QVERIFY(audio.symbol("ZORBNoSuchFunction") == nullptr);  // a miss stays a miss
}

void LibraryBindingTest::realLibrariesFoundBesideTheExecutable()
{
    qunsetenv("ZORBI_LIBRARY_DIR");
    LibraryBinding libraries;
    QCOMPARE(libraries.initializeVideoEngine(), std::nullopt);
    QCOMPARE(libraries.video().loadedPath(), builtLibrary(LibraryBinding::kVideoFileName));

    const auto compType = ZORB_CALL(libraries.video(), ZORBSetCompType, 6);
    // Only checks that the call was made; the engine's own return value is left open.
    QVERIFY(compType.has_value());
    const auto hasAudio = ZORB_CALL(libraries.audio(), ZORBHasAudio);
    QVERIFY(hasAudio.has_value());
    // Whether there is audio depends on the machine, so either answer passes.
    QVERIFY(*hasAudio == 0 || *hasAudio == 1);
    QCOMPARE(libraries.audio().loadedPath(), builtLibrary(LibraryBinding::kAudioFileName));
    QVERIFY(ZORB_CALL(libraries.video(), ZORBTerminate).has_value());
}

QTEST_GUILESS_MAIN(LibraryBindingTest)
#include "library_binding_test.moc"
