// The installed tree as a desktop and a software centre read it: the desktop
// entry, the AppStream data and the icons sit where they look, all under the
// program's bus name, and what they name (program, icon, entry, version) is
// really there.
#include "tools/ChatLink.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <map>

namespace {

// The paths and names below are built from this value, so a change of the bus name makes the tests
// ask for files under the new name.
const QString kId = QString::fromLatin1(zorbi::ChatLink::kService);

// The keys of the [Desktop Entry] group.
std::map<QString, QString> desktopEntry(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty map, and the comparisons with it then fail.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    std::map<QString, QString> keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Each group header switches reading on or off, so a key in another group cannot overwrite
        // one of the same name here. A line is split at its first equals sign: "Exec=a --b=c"
        // gives the key "Exec" and the value "a --b=c".
        if (line.startsWith('['))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (const qsizetype equals = line.indexOf('='); inEntry && equals > 0)
            keys[line.left(equals).trimmed()] = line.mid(equals + 1).trimmed();
    }
    return keys;
}

// What the AppStream data names: its id, launchable, binary and first (newest) release.
struct Metainfo {
    QString id;
    QString launchable;
    QString binary;
    QString newestRelease;
};

Metainfo metainfo(const QString& path)
{
    QFile file(path);
    Metainfo info;
    if (!file.open(QIODevice::ReadOnly))
        return info;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // A view into the reader, good only until the reader moves on. The else-if chain compares
        // it before readElementText does that.
        const QStringView name = xml.name();
        // Elements are matched by name at whatever depth they stand. For the id, launchable and
        // binary a later element replaces an earlier one, while the release keeps the first.
        if (name == QLatin1String("id"))
            info.id = xml.readElementText();
        else if (name == QLatin1String("launchable"))
            info.launchable = xml.readElementText();
        else if (name == QLatin1String("binary"))
            info.binary = xml.readElementText();
        else if (name == QLatin1String("release") && info.newestRelease.isEmpty())
            info.newestRelease = xml.attributes().value(QLatin1String("version")).toString();
    }
    // One parse error drops all that was read, so a file that is broken near its end cannot pass
    // on its good beginning.
    return xml.hasError() ? Metainfo{} : info;
}

}  // namespace

class DesktopInstallTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other tests, which all read the tree it installs; if it fails, Qt Test
    // does not run them. The temporary prefix keeps the files out of the real system folders.
    void initTestCase()
    {
        QVERIFY(prefix_.isValid());
        const QString cmake = QStandardPaths::findExecutable("cmake");
        QVERIFY2(!cmake.isEmpty(), "cmake is not on PATH");
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        // ZORBI_BUILD_DIR must name a finished build, because this step installs and does not
        // build.
        install.start(cmake, {"--install", qEnvironmentVariable("ZORBI_BUILD_DIR"), "--prefix", prefix_.path()});
        QVERIFY(install.waitForFinished(120000));
        // An exit code means something only after a normal exit, so both are checked. The merged
        // output of cmake is shown on failure.
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAll().constData());
    }

    void iconsAreInstalledAtTheirSize_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {16, 32, 48, 64, 128, 256})
            QTest::addRow("%dx%d", size, size) << size;
    }

    void iconsAreInstalledAtTheirSize()
    {
        QFETCH(int, size);
        // arg fills both places marked %1, so a size of 48 looks in hicolor/48x48/apps.
        const QString path = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kId));
        const QImage image(path);
        // The image is null when the file is missing as well as when it cannot be decoded.
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());  // the rounded corners stay see-through
    }

    void scalableIconIsInstalled()
    {
        const QSvgRenderer svg(installed(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(kId)));
        QVERIFY(svg.isValid());
    }

    void desktopEntryNamesTheInstalledProgramAndIcon()
    {
        // Not const, because the lookups below use operator[], which gives an empty string for a
        // missing key.
        std::map<QString, QString> entry = desktopEntry(installed("share/applications/" + kId + ".desktop"));
        QCOMPARE(entry["Type"], QStringLiteral("Application"));
        QCOMPARE(entry["Icon"], kId);
        // Exec may carry arguments after the program, so only the part before the first space is
        // looked up in bin.
        QVERIFY(QFile::exists(installed("bin/" + entry["Exec"].section(' ', 0, 0))));
    }

    void appStreamDataNamesTheEntryProgramAndVersion()
    {
        const Metainfo info = metainfo(installed("share/metainfo/" + kId + ".metainfo.xml"));
        QCOMPARE(info.id, kId);
        QVERIFY(QFile::exists(installed("share/applications/" + info.launchable)));
        QVERIFY(QFile::exists(installed("bin/" + info.binary)));
        // A new version needs its release entry, or software centres show the old one.
        QCOMPARE(info.newestRelease, QStringLiteral(ZORBI_VERSION_TEXT));
    }

    void validatorsAcceptTheInstalledFiles_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("desktop entry") << "desktop-file-validate"
                                       << QStringList{"share/applications/" + kId + ".desktop"};
        // --no-net keeps the result from depending on the network, and --strict also fails on
        // lesser findings.
        QTest::newRow("AppStream data") << "appstreamcli"
                                        << QStringList{"validate", "--no-net", "--strict",
                                                       "share/metainfo/" + kId + ".metainfo.xml"};
    }

    void validatorsAcceptTheInstalledFiles()
    {
        QFETCH(QString, validator);
        QFETCH(QStringList, arguments);
        const QString program = QStandardPaths::findExecutable(validator);
        // The validators are separate tools that a machine may lack, so their absence skips the
        // row and does not fail it.
        if (program.isEmpty())
            QSKIP("the validator is not installed");
        // The rows give a path relative to the prefix as their last argument, and only that one is
        // made a full path. A new row has to keep the file last.
        arguments.last() = installed(arguments.last());
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(program, arguments);
        QVERIFY(check.waitForFinished(60000));
        QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, check.readAll().constData());
    }

private:
    QString installed(const QString& relative) const { return QDir(prefix_.path()).filePath(relative); }

    // Owns the installed tree, which is removed together with the test object.
    QTemporaryDir prefix_;
};

QTEST_MAIN(DesktopInstallTest)
#include "desktop_install_test.moc"
