/*
 * Checks the rules by which the settings record is read from and written to zorb.ini. Bytes pass
 * through IniFile, which keeps the lines, and SettingsStore, which turns values into a Settings
 * record and back; the tests compare the record field by field or the file byte by byte. Many
 * tests need no file, as IniFile::fromBytes() and toBytes() take the place of the disk. The flags
 * for open windows are handed to write() and save() separately and replace those in the record.
 */
#include "platform/IniFile.h"
#include "settings/SettingsStore.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace zorbi;
using namespace zorbi::filebytes;

namespace {

// The record's fields by their key names, for table-driven checks.
QHash<QString, QVariant> fields(const Settings& s)
{
    // The 16-bit numbers are widened to int so that they have the same type as the plain numbers
    // in the test rows. A new setting needs a line here, or eachKeyIsItsOwnField() will not notice
    // when it is disturbed.
    return {
        {"Name", s.Name},
        {"EMail", s.EMail},
        {"Location", s.Location},
        {"Comment", s.Comment},
        {"ShowOnList", s.ShowOnList},
        {"DirAddress", s.DirAddress},
        {"DirPort", int(s.DirPort)},
        {"AutoAccept", s.AutoAccept},
        {"SendWelcome", s.SendWelcome},
        {"WelcomeMsg", s.WelcomeMsg},
        {"AutoDecTime", int(s.AutoDecTime)},
        {"SaveWinPos", s.SaveWinPos},
        {"WinPosLeft", int(s.WinPosLeft)},
        {"WinPosTop", int(s.WinPosTop)},
        {"MoveAllWin", s.MoveAllWin},
        {"RememberWin", s.RememberWin},
        {"SelfViewOn", s.SelfViewOn},
        {"ChatToolOn", s.ChatToolOn},
        {"DataRatesOn", s.DataRatesOn},
        {"Camera", s.Camera},
        {"Microphone", s.Microphone},
        {"Speaker", s.Speaker},
        {"Ringer", s.Ringer},
        {"EchoCancel", s.EchoCancel},
        {"NoiseSuppress", s.NoiseSuppress},
        {"KeepInTray", s.KeepInTray},
    };
}

// A key that is not in the table gives an invalid QVariant, which matches no expected value, so a
// misspelt key in a row fails instead of passing unnoticed.
QVariant field(const Settings& s, const QString& key)
{
    return fields(s).value(key);
}

}  // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT
private slots:
    void readRules_data();
    void readRules();
    void eachKeyIsItsOwnField_data();
    void eachKeyIsItsOwnField();
    void missingFileGivesDefaults();
    void saveWritesStoredForms();
    void saveReplacesInPlaceAndKeepsOtherLines();
    void rememberedWindowsComeFromOpenWindows_data();
    void rememberedWindowsComeFromOpenWindows();
    void lineBreaksInValuesCannotAddLines();
    void hostileContentReadsSafely();
    void unreadableFileIsToldAndKept_data();
    void unreadableFileIsToldAndKept();
    void problemOnlyForFilesNotRead();
};

// Each row is a small file, the key to look at and the value it must give. Keys that a row leaves
// out keep their defaults, so rows about a false value are telling where the default is true, as
// with ShowOnList, MoveAllWin and RememberWin.
void SettingsStoreTest::readRules_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    const QByteArray sixty(60, 'x');
    const QByteArray long120(120, 'w');
    // A boolean is true when its text contains True in exactly this spelling. TRUE and Untrue do
    // not contain it, while NotTrue does; an empty value does not either and so reads false, even
    // over a true default.
    QTest::newRow("TRUE reads false") << QByteArray("[Personal]\nShowOnList=TRUE\n") << "ShowOnList" << QVariant(false);
    QTest::newRow("Untrue reads false") << QByteArray("[Personal]\nShowOnList=Untrue\n") << "ShowOnList"
                                        << QVariant(false);
    QTest::newRow("NotTrue reads true") << QByteArray("[Calling]\nAutoAccept=NotTrue\n") << "AutoAccept"
                                        << QVariant(true);
    QTest::newRow("False over a true default")
        << QByteArray("[Windows]\nMoveAllWin=False\n") << "MoveAllWin" << QVariant(false);
    QTest::newRow("empty boolean reads false")
        << QByteArray("[Windows]\nRememberWin=\n") << "RememberWin" << QVariant(false);
    // Name and Location hold 49 characters, so 11 of these 60 are lost. The later row with exactly
    // 49 guards the edge.
    QTest::newRow("60-character location cut to 49")
        << QByteArray("[Personal]\nLocation=" + sixty + "\n") << "Location" << QVariant(QString(49, u'x'));
    QTest::newRow("welcome message cut to 99")
        << QByteArray("[Calling]\nWelcomeMsg=" + long120 + "\n") << "WelcomeMsg" << QVariant(QString(99, u'w'));
    QTest::newRow("49 characters stay whole")
        << QByteArray("[Personal]\nName=" + QByteArray(49, 'n') + "\n") << "Name" << QVariant(QString(49, u'n'));
    QTest::newRow("DirPort without blank") << QByteArray("[Personal]\nDirPort=2020\n") << "DirPort" << QVariant(2020);
    // The program itself writes numbers of zero or more with a leading blank, so this is the usual
    // form in its own files.
    QTest::newRow("leading-blank number")
        << QByteArray("[Calling]\nAutoDecTime= 35\n") << "AutoDecTime" << QVariant(35);
    QTest::newRow("negative number") << QByteArray("[Windows]\nWinPosLeft=-120\n") << "WinPosLeft" << QVariant(-120);
    QTest::newRow("smallest 16-bit") << QByteArray("[Windows]\nWinPosTop=-32768\n") << "WinPosTop" << QVariant(-32768);
    QTest::newRow("leading number of text")
        << QByteArray("[Calling]\nAutoDecTime=15s\n") << "AutoDecTime" << QVariant(15);
    // Text without a number counts as 0, not as the default. Only a number that does not fit gives
    // the default, as the next row shows.
    QTest::newRow("no number reads 0") << QByteArray("[Calling]\nAutoDecTime=abc\n") << "AutoDecTime" << QVariant(0);
    QTest::newRow("too large for 16 bits gives default")
        << QByteArray("[Calling]\nAutoDecTime=99999999999\n") << "AutoDecTime" << QVariant(20);
    // One more than the largest signed 16-bit value, 32767. It must fall back to 2010 and not wrap
    // round to -32768.
    QTest::newRow("32768 gives default") << QByteArray("[Personal]\nDirPort=32768\n") << "DirPort" << QVariant(2010);
    QTest::newRow("key in another section is not read")
        << QByteArray("[Calling]\nName=Ann\n") << "Name" << QVariant(QString());
    QTest::newRow("case-insensitive names")
        << QByteArray("[personal]\nNAME=Ann\n") << "Name" << QVariant(QString("Ann"));
    // The first Name wins both over a second one in the same section and over one in a repeated
    // section of the same name.
    QTest::newRow("first duplicate counts")
        << QByteArray("[Personal]\nName=Ann\nName=Bob\n[Personal]\nName=Cy\n") << "Name" << QVariant(QString("Ann"));
    QTest::newRow("blanks around the value")
        << QByteArray("[Personal]\nName=  Ann Lee  \n") << "Name" << QVariant(QString("Ann Lee"));
    QTest::newRow("CRLF lines") << QByteArray("[Personal]\r\nEMail=ann@example.org\r\n") << "EMail"
                                << QVariant(QString("ann@example.org"));
    // The length is passed because a C string would stop at the zero byte. The value starts at
    // byte 19, the zero is byte 22 and the 23rd is the c, which must not appear in the comment.
    QTest::newRow("value ends at a zero byte")
        << QByteArray("[Personal]\nComment=ab\0cd\n", 23) << "Comment" << QVariant(QString("ab"));
    // At 66 characters this path would lose its end under the limit of 49 that Name and Location
    // have; device fields allow 255.
    const QByteArray byId = "/dev/v4l/by-id/usb-Example_Camera_HD_0123456789ABCDEF-video-index0";
    QTest::newRow("a long device path stays whole")
        << QByteArray("[Devices]\nCamera=" + byId + "\n") << "Camera" << QVariant(QString::fromLatin1(byId));
    QTest::newRow("device names cut at 255")
        << QByteArray("[Devices]\nSpeaker=" + QByteArray(300, 's') + "\n") << "Speaker" << QVariant(QString(255, u's'));
    QTest::newRow("UTF-8 text") << QByteArray("[Personal]\nLocation=Zürich\n") << "Location"
                                << QVariant(QString::fromUtf8("Zürich"));
}

void SettingsStoreTest::readRules()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    const Settings s = SettingsStore::read(IniFile::fromBytes(content));
    QCOMPARE(field(s, key), expected);
}

// Lists the keys with a stored form and the value it stands for. A row's value should differ from
// the default, since an equal one would pass even if the key were not read at all.
void SettingsStoreTest::eachKeyIsItsOwnField_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("stored");  // as the program writes it
    QTest::addColumn<QVariant>("expected");

    // The key doubles as the row's name, so a failure report names the setting at fault.
    const auto row = [](const char* section, const char* key, const char* stored, const QVariant& expected) {
        QTest::newRow(key) << QByteArray(section) << QByteArray(key) << QByteArray(stored) << expected;
    };
    row("Personal", "Name", "Ann", QString("Ann"));
    row("Personal", "EMail", "ann@example.org", QString("ann@example.org"));
    row("Personal", "Location", "Oslo", QString("Oslo"));
    row("Personal", "Comment", "hello", QString("hello"));
    row("Personal", "ShowOnList", "False", false);
    row("Personal", "DirAddress", "10.0.0.9", QString("10.0.0.9"));
    row("Personal", "DirPort", "2020", 2020);
    row("Calling", "AutoAccept", "True", true);
    row("Calling", "SendWelcome", "True", true);
    row("Calling", "WelcomeMsg", "Hi there", QString("Hi there"));
    // The blank belongs to the stored form: numbers of zero or more are written with it, negative
    // ones such as -120 without. The test searches for exactly this text.
    row("Calling", "AutoDecTime", " 35", 35);
    row("Windows", "SaveWinPos", "True", true);
    row("Windows", "WinPosLeft", "-120", -120);
    row("Windows", "WinPosTop", " 300", 300);
    row("Windows", "MoveAllWin", "False", false);
    row("Windows", "RememberWin", "False", false);
    row("Windows", "SelfViewOn", "False", false);
    row("Windows", "ChatToolOn", "True", true);
    row("Windows", "DataRatesOn", "True", true);
    row("Devices", "Camera", "/dev/video2", QString("/dev/video2"));
    row("Devices", "Microphone", "hw:CARD=USB,DEV=0", QString("hw:CARD=USB,DEV=0"));
    row("Devices", "Speaker", "pipewire", QString("pipewire"));
    row("Devices", "Ringer", "plughw:CARD=PCH,DEV=3", QString("plughw:CARD=PCH,DEV=3"));
    row("Devices", "EchoCancel", "False", false);
    row("Devices", "NoiseSuppress", "True", true);
    row("Devices", "KeepInTray", "True", true);
}

// A key fills its own field and no other, and is written back under its own
// name in the form it was read from.
void SettingsStoreTest::eachKeyIsItsOwnField()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, stored);
    QFETCH(QVariant, expected);
    const Settings s = SettingsStore::read(IniFile::fromBytes("[" + section + "]\n" + key + "=" + stored + "\n"));
    // Going through all the fields catches a key that fills the wrong one: its own field would
    // still have the default, and another would not.
    const QHash<QString, QVariant> defaults = fields(Settings{});
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        QCOMPARE(field(s, it.key()), it.key() == key ? expected : it.value());

    IniFile written;
    // The open-window flags are taken from this argument, not from the record. Passing the
    // record's own values lets the comparison at the end hold for SelfViewOn, ChatToolOn and
    // DataRatesOn as well.
    SettingsStore::write(written, s, {s.SelfViewOn, s.ChatToolOn, s.DataRatesOn});
    const QByteArray bytes = written.toBytes();
    // The line feeds on both sides tie the match to a whole line, so neither a longer key nor a
    // longer value can pass. The section is covered by the reading back, as a key in the wrong
    // section is not read.
    QVERIFY2(bytes.contains("\n" + key + "=" + stored + "\n"), bytes.constData());
    QCOMPARE(SettingsStore::read(IniFile::fromBytes(bytes)), s);
}

void SettingsStoreTest::missingFileGivesDefaults()
{
    QTemporaryDir dir;
    // Called without the second argument: the place for a problem text is optional.
    const Settings s = SettingsStore::load(dir.filePath("zorb.ini"));
    QCOMPARE(s, Settings{});
    QVERIFY(s.Name.isEmpty() && s.EMail.isEmpty() && s.Location.isEmpty());
    QCOMPARE(s.DirAddress, QStringLiteral(ZORBI_DEFAULT_DIRECTORY));
    QCOMPARE(s.DirPort, qint16(2010));
    QCOMPARE(s.AutoDecTime, qint16(20));
    QCOMPARE(s.WelcomeMsg, QStringLiteral("Thank you for calling me on Zorbi."));
    QVERIFY(s.ShowOnList && s.MoveAllWin && s.RememberWin && s.SelfViewOn);
    QVERIFY(!s.AutoAccept && !s.SendWelcome && !s.SaveWinPos && !s.ChatToolOn && !s.DataRatesOn);
    QVERIFY(s.Camera.isEmpty() && s.Microphone.isEmpty() && s.Speaker.isEmpty() && s.Ringer.isEmpty());
    QVERIFY(s.EchoCancel && !s.NoiseSuppress && !s.KeepInTray);
}

void SettingsStoreTest::saveWritesStoredForms()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.ini");
    Settings s;
    s.Name = "Ann";
    s.WinPosLeft = -45;
    // These flags equal the record's defaults, self view open and the other two closed; with
    // others, the record loaded at the end would differ from s.
    QVERIFY(SettingsStore::save(path, s, {true, false, false}));

    const QByteArray expected =
        "[Personal]\nName=Ann\nEMail=\nLocation=\nComment=\nShowOnList=True\nDirAddress=" ZORBI_DEFAULT_DIRECTORY
        "\nDirPort=2010\n"
        "[Calling]\nAutoAccept=False\nSendWelcome=False\nWelcomeMsg=Thank you for calling me on Zorbi.\nAutoDecTime= "
        "20\n"
        "[Windows]\nSaveWinPos=False\nWinPosLeft=-45\nWinPosTop= 0\nMoveAllWin=True\nRememberWin=True\n"
        "SelfViewOn=True\nChatToolOn=False\nDataRatesOn=False\n"
        "[Devices]\nCamera=\nMicrophone=\nSpeaker=\nRinger=\nEchoCancel=True\nNoiseSuppress=False\n"
        "KeepInTray=False\n";
    QCOMPARE(readAll(path), expected);
    QCOMPARE(SettingsStore::load(path), s);
}

void SettingsStoreTest::saveReplacesInPlaceAndKeepsOtherLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.ini");
    // The sections are out of the program's order, some keys and two sections are absent, line
    // ends are CRLF and the last line has none. Saving has to cope with all of this without moving
    // what is there.
    writeAll(path,
             "; written by hand\r\n"
             "[Windows]\r\nMoveAllWin=False\r\nOther=kept\r\n\r\n"
             "[Personal]\r\nName=Old\r\nUnknown=1\r\n"
             "[Extra]\r\nName=not ours");
    Settings s = SettingsStore::load(path);
    QCOMPARE(s.Name, QStringLiteral("Old"));
    QCOMPARE(s.MoveAllWin, false);
    s.Name = "New";
    // Empty braces mean that no window is open, which is why SelfViewOn=False is expected although
    // the record has it on.
    QVERIFY(SettingsStore::save(path, s, {}));

    // Known keys are replaced where they stand. Absent ones go to the end of their section, ahead
    // of its closing blank line, and absent sections to the end of the file. New lines take over
    // the file's CRLF, and the Name under [Extra] is left alone because the section counts too.
    const QByteArray expected =
        "; written by hand\r\n"
        "[Windows]\r\nMoveAllWin=False\r\nOther=kept\r\n"
        "SaveWinPos=False\r\nWinPosLeft= 0\r\nWinPosTop= 0\r\nRememberWin=True\r\n"
        "SelfViewOn=False\r\nChatToolOn=False\r\nDataRatesOn=False\r\n\r\n"
        "[Personal]\r\nName=New\r\nUnknown=1\r\n"
        "EMail=\r\nLocation=\r\nComment=\r\nShowOnList=True\r\nDirAddress=" ZORBI_DEFAULT_DIRECTORY
        "\r\nDirPort=2010\r\n"
        "[Extra]\r\nName=not ours\r\n"
        "[Calling]\r\nAutoAccept=False\r\nSendWelcome=False\r\nWelcomeMsg=Thank you for calling me on Zorbi.\r\n"
        "AutoDecTime= 20\r\n"
        "[Devices]\r\nCamera=\r\nMicrophone=\r\nSpeaker=\r\nRinger=\r\nEchoCancel=True\r\n"
        "NoiseSuppress=False\r\nKeepInTray=False\r\n";
    QCOMPARE(readAll(path), expected);
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"zorb.ini"});
}

void SettingsStoreTest::rememberedWindowsComeFromOpenWindows_data()
{
    QTest::addColumn<bool>("rememberWin");
    QTest::newRow("RememberWin true") << true;
    QTest::newRow("RememberWin false") << false;
}

// Both rows expect the same flags: RememberWin does not decide what is saved, only what the
// program does with it at the next start.
void SettingsStoreTest::rememberedWindowsComeFromOpenWindows()
{
    QFETCH(bool, rememberWin);
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.ini");
    Settings s;
    s.RememberWin = rememberWin;
    // The record's own flags are stale; what is open at exit is written.
    s.SelfViewOn = false;
    s.DataRatesOn = false;
    s.ChatToolOn = true;
    // The order is self view, chat tool, data rates. Each is the opposite of the record's flag, so
    // a flag taken from the record would show.
    QVERIFY(SettingsStore::save(path, s, {true, false, true}));

    const Settings next = SettingsStore::load(path);
    QCOMPARE(next.RememberWin, rememberWin);
    QCOMPARE(next.SelfViewOn, true);
    QCOMPARE(next.ChatToolOn, false);
    QCOMPARE(next.DataRatesOn, true);
}

void SettingsStoreTest::lineBreaksInValuesCannotAddLines()
{
    IniFile ini;
    Settings s;
    // The text tries to open a section and switch on AutoAccept. CR and LF each become a blank, so
    // the CRLF gives two, and the whole stays one Comment line.
    s.Comment = "hi\r\n[Calling]\nAutoAccept=True";
    SettingsStore::write(ini, s, {});
    const Settings back = SettingsStore::read(IniFile::fromBytes(ini.toBytes()));
    QCOMPARE(back.AutoAccept, false);
    QCOMPARE(back.Comment, QStringLiteral("hi  [Calling] AutoAccept=True"));
}

void SettingsStoreTest::hostileContentReadsSafely()
{
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator random(1234);
    QList<QByteArray> contents = {
        QByteArray(100000, '='),
        "[" + QByteArray(200000, 'P') + "\n",
        "[Personal]\nLocation=" + QByteArray(1 << 20, ' ') + "x\n",
        "[Personal]\nName",
        "=\n[\n]\n[]=\n=Name\n",
    };
    for (int i = 0; i < 50; ++i) {
        QByteArray bytes(int(random.bounded(1, 4000)), Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random.bounded(256));
        // Each random block of 1 to 3999 bytes is used twice: as the value of a known key, where
        // the length limits apply, and as a whole file, where sections and keys turn up by chance
        // or not at all.
        contents.append("[Personal]\nName=" + bytes);
        contents.append(bytes);
    }
    for (const QByteArray& content : contents) {
        const IniFile ini = IniFile::fromBytes(content);
        const Settings s = SettingsStore::read(ini);
        QVERIFY(s.Name.size() <= 49 && s.Location.size() <= 49 && s.WelcomeMsg.size() <= 99);
        QCOMPARE(ini.toBytes(), content);  // unwritten content stays byte for byte
    }
}

void SettingsStoreTest::unreadableFileIsToldAndKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("over the size limit") << "large"
                                         << "is larger than 4 MB";
    QTest::newRow("a pipe") << "fifo"
                            << "is not a plain file";
    QTest::newRow("a folder") << "folder"
                              << "is not a plain file";
}

// A zorb.ini that is there but is not read: defaults for this run, the user
// told why, and the file left exactly as it was at exit; a pipe with no
// writer must not hold the start in open().
void SettingsStoreTest::unreadableFileIsToldAndKept()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.ini");
    // The padding alone is as large as the limit, so the 20 bytes in front put the file over it.
    // They hold a valid name, so a record equal to the defaults shows that the beginning was not
    // read either.
    const QByteArray large = "[Personal]\nName=Ann\n" + QByteArray(IniFile::kMaxFileSize, ';');
    if (kind == "large")
        writeAll(path, large);
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir(dir.path()).mkdir("zorb.ini"));

    QString problem;
    QElapsedTimer timer;
    timer.start();
    Settings s = SettingsStore::load(path, &problem);
    QVERIFY(timer.elapsed() < 2000);
    QCOMPARE(s, Settings{});
    QVERIFY2(problem.contains(path) && problem.contains(why) && problem.contains("leaves the file as it is"),
             qPrintable(problem));

    s.Name = "Bob";
    // The record has changed and the path is known, yet the save must refuse: writing would
    // replace contents the program could not read.
    QVERIFY(!SettingsStore::save(path, s, {}));
    const QFileInfo after(path);
    if (kind == "large")
        QVERIFY(readAll(path) == large);
    else if (kind == "fifo")
        QVERIFY(!after.isFile() && !after.isDir() && after.exists());
    else
        QVERIFY(after.isDir());
    // QDir::System is needed for the pipe, which QDir::Files leaves out. The list must hold the
    // one name in each row, so a temporary file left by the refused save would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{"zorb.ini"});
}

void SettingsStoreTest::problemOnlyForFilesNotRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zorb.ini");
    // Starts out filled so that the test sees load() empty it; a caller may pass the same string
    // again without clearing it.
    QString problem = "stale";
    SettingsStore::load(path, &problem);
    QVERIFY(problem.isEmpty());  // missing: the first run
    writeAll(path, "[Personal]\nName=Ann\n");
    problem = "stale";
    QCOMPARE(SettingsStore::load(path, &problem).Name, QString("Ann"));
    QVERIFY(problem.isEmpty());
}

// Nothing here opens a window, so this macro makes only a QCoreApplication and the test runs
// without a display.
QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "settings_store_test.moc"
