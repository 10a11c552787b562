// frmOptions against the real engines, the test-picture camera and the
// virtual sound device: what opening shows, what "Close" stores and refuses,
// the speaker slider, the microphone test through the media loop, and a
// changed identity reaching the built zorbi-directory.
#include "media/ChatQueue.h"
#include "media/MediaLoop.h"
#include "media/MediaLoopSurface.h"
#include "platform/LibraryBinding.h"
#include "platform/ProgramHome.h"
#include "program/ProgramDirectory.h"
#include "program/ProgramLifecycle.h"
#include "settings/ProgramValues.h"
#include "support/CallPrograms.h"
#include "support/DirectoryServer.h"
#include "support/LoopTicks.h"
#include "support/QuietSurface.h"
#include "support/TestEngines.h"
#include "windows/DrawTarget.h"
#include "windows/MainWindow.h"
#include "windows/MessageWindow.h"
#include "windows/OptionsWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>
#include <optional>

using namespace zorbi;

namespace {

// Milliseconds. It is the default limit of tickUntil and the timeout when waiting for a line in
// the directory server's log. A wait ends as soon as its condition holds, so only a failing run
// spends the whole time.
constexpr int kWait = 30000;
// The header a plain PCM WAV file carries before its samples. samplesPlayed takes it off the file
// size, so a file of 1044 bytes counts as 1000 samples.
constexpr qint64 kWavHeaderBytes = 44;

// What the loop shows; only the test bar matters here.
struct Surface : QuietSurface {
    int progressShown = 0;  // one per block recorded during the test
    int lastProgress = 0;
    // The calls are counted apart from the index because the index stops at SpeechRing::kSlots
    // once the ring is full, while blocks keep arriving. Only the count can tell that recording
    // went on past that point.
    void showAudioTestProgress(int writeIndex) override
    {
        ++progressShown;
        lastProgress = writeIndex;
    }
};

using Engines = TestEngines;
// Shared by the tests and alive from initTestCase to cleanupTestCase. Each Fixture hands these
// engines to its loop and window, so no fixture may outlive them. Engine state such as the speaker
// volume carries over from one test to the next, which is why the volume tests end by setting 100
// again.
std::unique_ptr<Engines> engines;
// Holds the speaker's WAV file and the saved devices.ini. It is made before the engines and
// deleted after them, because the speaker writes into it.
QTemporaryDir* scratch = nullptr;

QString speakerFile()
{
    return scratch->filePath("speaker.wav");
}

// Taken from the file's size at one byte per sample; a missing file, or one shorter than the
// header, gives 0. The file is shared by the whole run, so tests take one reading before and one
// after and use the difference.
qint64 samplesPlayed()
{
    const QFileInfo info(speakerFile());
    return info.exists() ? std::max<qint64>(info.size() - kWavHeaderBytes, 0) : 0;
}

// A status call that gives no answer counts as closed.
bool speakerOpen()
{
    return ZORB_CALL(engines->audio(), ZORBStatusAudioOut, intptr_t(0)).value_or(0) > 0;
}

// One options window over a media loop outside a call, with the program's
// messages recorded.
struct Fixture {
    // The record the window edits in place. Tests change it before open() to set what is shown,
    // and read it after "Close" to see what was stored.
    Settings settings;
    // Shared by the loop and the window, so a test that sets mediaState or capturePresent here
    // changes what both of them see.
    ProgramValues values;
    Surface surface;
    ChatQueue chat;
    // The tags of the data messages the loop sent.
    QByteArrayList sent;
    // Declared after values, surface, chat and sent, so it is built after everything it is given
    // and destroyed before any of it.
    MediaLoop loop;
    // Receives the texts that refuse an identity on "Close"; the refusal of the audio test during
    // a call goes to errors instead.
    QStringList messages;
    QStringList errors;
    // One entry for each time the window reports a changed identity, holding the record as it was
    // before the change. The new values are in settings by then.
    QList<Settings> identityChanges;
    // Optional extra step run after the change has been recorded. It is looked up when the window
    // reports, so it may be set any time before "Close".
    std::function<void(const Settings&)> onIdentity;
    // The device lists the window is given; the engines' own when unset.
    std::optional<DeviceLists> devices;
    // Like identityChanges, this holds the record from before the change, one entry per report.
    QList<Settings> devicesChosen;
    // Null until open() is called, so child(), type() and click() need open() first. Declared last
    // so that it is destroyed first, while the members its callbacks reach are still there.
    std::unique_ptr<OptionsWindow> window;

    Fixture()
        : loop(engines->video(), engines->audio(), values, surface, chat, [this](QByteArrayView m) {
              // The first three bytes are the tag, "AUD" for speech, so a message must have at
              // least three. The full size is returned, as a send that took everything would do.
              sent << m.first(3).toByteArray();
              return m.size();
          })
    {
        // These values pass the checks "Close" makes on the identity, so a test that is about
        // something else is not refused because of them.
        settings.Name = "Alice";
        settings.EMail = "alice@example.org";
        settings.Location = "Lyon";
        settings.Comment = "hello";
        settings.DirAddress = "dir.example.org";
        settings.DirPort = 3000;
        values.captureWindow = engines->captureWindow;
        values.capturePresent = true;
        values.driverName = "Test Picture";
    }
    ~Fixture()
    {
        // The audio engine outlives the fixture, so a microphone left open here would still be
        // open for the next test. The destructor body runs before any member goes, so the loop can
        // still close it.
        if (values.microphoneState == MicrophoneState::kOpen)
            loop.closeMicrophone();
    }

    // Builds the window over the current state and shows it. Settings, values and devices have to
    // be set before this call, since the form is filled from them; whether a test list or the
    // engines' own list is used is also decided here.
    OptionsWindow& open()
    {
        // The fields are filled by position, so their order must follow OptionsContext. The two
        // text callbacks have the same type, and so do the two that take the earlier record:
        // swapping either pair would still compile.
        OptionsContext context{
            settings,
            values,
            engines->video(),
            engines->audio(),
            [this] { return &loop; },
            [this](const QString& text) { messages << text; },
            [this](const QString& text) { errors << text; },
            [this](const Settings& before) {
                identityChanges << before;
                if (onIdentity)
                    onIdentity(before);
            },
            devices ? std::function<DeviceLists()>([this] { return *devices; }) : std::function<DeviceLists()>(),
            [this](const Settings& before) { devicesChosen << before; }};
        // Calling open() again would replace the window and leave pointers obtained through
        // child() dangling. Tests that need a second opening call showSettings() on the same
        // window.
        window = std::make_unique<OptionsWindow>(std::move(context));
        window->show();
        return *window;
    }

    template <typename T>
    T* child(const char* name)
    {
        // Finds by object name and type together, and gives null when either does not match. Most
        // callers use the result straight away, so a renamed widget shows up as a crash and not as
        // a failed check.
        return window->findChild<T*>(name);
    }
    // Replaces the whole text in one step without key events, so it works whether or not the box
    // has the focus. QLineEdit still cuts the text to its maxLength.
    void type(const char* name, const QString& text) { child<QLineEdit>(name)->setText(text); }
    // Sends a real press and release to the middle of the button. The handlers have run by the
    // time this returns, so a test can check the outcome on its next line.
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }

    // Ticks every 10 ms, as tmrMain does, until `done` holds.
    template <typename Done>
    bool tickUntil(Done done, int limitMs = kWait)
    {
        // Gives false when limitMs passes first. A condition that is never true therefore makes it
        // tick for a fixed time, which is how tests show that something does not happen: they
        // expect false after 600 ms.
        return tickLoopUntil(loop, done, limitMs);
    }
};

}  // namespace

// Qt Test runs initTestCase first and cleanupTestCase last, and runs a test once per row of the
// function with the same name ending in _data. The engines, their volume and processing flags, and
// the speaker file carry over between tests, so a test must not count on finding them untouched.
class OptionsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        scratch = new QTemporaryDir;
        QVERIFY(scratch->isValid());
        // Read by the virtual speaker when it first opens.
        qputenv("ZORBI_AUDIO_OUT", speakerFile().toLocal8Bit());
        // A value inherited from the caller's environment would otherwise decide what the virtual
        // microphone hears.
        qunsetenv("ZORBI_AUDIO_IN");
        engines = std::make_unique<Engines>();
        // Without audio the rest would fail in confusing ways. A failure in initTestCase makes Qt
        // Test skip all the tests.
        QVERIFY(ZORB_CALL(engines->audio(), ZORBHasAudio).value_or(0) == 1);
    }

    void cleanupTestCase()
    {
        // The engines go first because the speaker's file lies in the folder that is deleted next.
        engines.reset();
        delete scratch;
    }

    void openingShowsTheRecordAndTheDevice()
    {
        Fixture f;
        f.settings.AutoDecTime = 20;
        f.settings.ShowOnList = false;
        f.settings.MoveAllWin = false;
        f.settings.KeepInTray = true;
        // The quality is kept by the loop and not by the record, so it is set there: 1 must come
        // up as optRadioQ, and choosing optPhoneQ further down must turn it into 0.
        f.loop.setAudioQuality(1);
        f.open();

        auto* tabs = f.child<QTabWidget>("tabProperties");
        QVERIFY(tabs);
        QStringList captions;
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
        // Other tests rely on this order: the refusal test starts on index 2 and expects to land
        // on index 0, and the pictures in eachTabDraws are named by position.
        QCOMPARE(captions, QStringList({"Personal", "General", "Video", "Audio"}));
        QCOMPARE(f.child<QLineEdit>("txtName")->maxLength(), 40);
        QCOMPARE(f.child<QLineEdit>("txtLocation")->maxLength(), 30);
        QCOMPARE(f.child<QLineEdit>("txtAutoDecTime")->maxLength(), 3);

        // Host and port are separate in the record but share one box, joined by a colon. "Close"
        // splits them again.
        QCOMPARE(f.child<QLineEdit>("txtDirAddress")->text(), QString("dir.example.org:3000"));
        QCOMPARE(f.child<QLineEdit>("txtAutoDecTime")->text(), QString(" 20"));
        QVERIFY(!f.child<QCheckBox>("chkShowOnList")->isChecked());
        QVERIFY(!f.child<QCheckBox>("chkMoveAllWin")->isChecked());
        QVERIFY(f.child<QCheckBox>("chkRememberWin")->isChecked());
        // The tray option sits with the other window behaviour.
        auto* keepInTray = f.child<QCheckBox>("chkKeepInTray");
        QVERIFY(keepInTray->isChecked());
        QCOMPARE(keepInTray->text(), QString("Keep running in the tray when the main window is closed"));
        QCOMPARE(keepInTray->parentWidget(), f.child<QCheckBox>("chkSaveWinPos")->parentWidget());
        QVERIFY(f.child<QRadioButton>("optRadioQ")->isChecked());
        QCOMPARE(f.child<QProgressBar>("pbrAudioTest")->value(), 0);

        // The device panels and buttons follow what the driver reports.
        int16_t width = 0, height = 0, bits = 0, compression = 0, source = 0, format = 0, display = 0;
        // The expected numbers are asked of the driver and not written down, so the test holds for
        // whatever size the test picture has. The last three values say whether the driver offers
        // each dialog, and 1 must enable its button.
        QVERIFY(ZORB_CALL(engines->video(), ZORBGetVideoSettings, engines->captureWindow, &width, &height, &bits,
                          &compression, &source, &format, &display)
                    .has_value());
        QCOMPARE(f.child<QLabel>("pnlVidDevName")->text(), QString("Test Picture"));
        QCOMPARE(f.child<QLabel>("pnlVidxSize")->text(), QString::number(width));
        QCOMPARE(f.child<QLabel>("pnlVidySize")->text(), QString::number(height));
        QCOMPARE(f.child<QLabel>("pnlBitCount")->text(), QString::number(bits));
        QCOMPARE(f.child<QPushButton>("cmdVidSource")->isEnabled(), source == 1);
        QCOMPARE(f.child<QPushButton>("cmdVidFormat")->isEnabled(), format == 1);
        QCOMPARE(f.child<QPushButton>("cmdVidDisplay")->isEnabled(), display == 1);

        // Choosing a quality is the media loop's at once.
        f.child<QRadioButton>("optPhoneQ")->click();
        QCOMPARE(f.loop.audioQuality(), qint16(0));
    }

    // The lists as the device sources give them, "System default" first,
    // each with the record's choice selected; a choice not plugged in now
    // stays offered.
    void deviceListsShowTheDefaultFirstAndTheChoice()
    {
        Fixture f;
        // The lists are cameras, microphones and speakers, in that order. There is no fourth one:
        // the ringer box offers the speakers too, as the expected texts below show.
        f.devices = DeviceLists{
            {{"/dev/v4l/by-id/usb-Cam-video-index0", "USB Cam (/dev/v4l/by-id/usb-Cam-video-index0)"},
             {"/dev/video2", "Other Cam (/dev/video2)"}},
            {{"pulse", "PulseAudio Sound Server (pulse)"},
             {"sysdefault:CARD=PCH", "HDA Intel PCH (sysdefault:CARD=PCH)"}},
            {{"pipewire", "PipeWire Sound Server (pipewire)"},
             {"plughw:CARD=USB,DEV=0", "USB Headset (plughw:CARD=USB,DEV=0)"}},
        };
        f.settings.Camera = "/dev/video2";
        f.settings.Microphone = "";
        f.settings.Speaker = "plughw:CARD=USB,DEV=0";
        // In none of the lists, so the box must add it at the end. The added text gets "(not
        // connected)", but the entry's data stays the bare name, so a "Close" would not store the
        // remark.
        f.settings.Ringer = "hw:CARD=Gone,DEV=0";
        f.open();
        struct Case {
            const char* box;
            QStringList texts;
            QString selected;
        };
        const QList<Case> cases = {
            {"cmbCamera",
             {"System default", "USB Cam (/dev/v4l/by-id/usb-Cam-video-index0)", "Other Cam (/dev/video2)"},
             "/dev/video2"},
            {"cmbMicrophone",
             {"System default", "PulseAudio Sound Server (pulse)", "HDA Intel PCH (sysdefault:CARD=PCH)"},
             ""},
            {"cmbSpeaker",
             {"System default", "PipeWire Sound Server (pipewire)", "USB Headset (plughw:CARD=USB,DEV=0)"},
             "plughw:CARD=USB,DEV=0"},
            {"cmbRinger",
             {"System default", "PipeWire Sound Server (pipewire)", "USB Headset (plughw:CARD=USB,DEV=0)",
              "hw:CARD=Gone,DEV=0 (not connected)"},
             "hw:CARD=Gone,DEV=0"},
        };
        for (const Case& c : cases) {
            auto* box = f.child<QComboBox>(c.box);
            QVERIFY2(box, c.box);
            QStringList texts;
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
            QCOMPARE(texts, c.texts);
            // The record is matched by the entry's data, not by its text, because the text also
            // carries the readable card name.
            QCOMPARE(box->currentData().toString(), c.selected);
            // "System default" comes first in each box and has an empty name as its data.
            QCOMPARE(box->itemData(0).toString(), QString());
        }
        // What the camera does is on the Video tab.
        QCOMPARE(f.child<QLabel>("lblCameraStatus")->text(), QString("Test Picture"));
    }

    // "Close" stores the choices in [Devices] and hands them on; written out
    // and read back they are the same.
    void closeStoresTheDevicesAndTheyReadBack()
    {
        Fixture f;
        f.devices = DeviceLists{{{"/dev/video0", "Cam (/dev/video0)"}, {"/dev/video4", "Cam 2 (/dev/video4)"}},
                                {{"pulse", "PulseAudio (pulse)"}},
                                {{"pulse", "PulseAudio (pulse)"}, {"sysdefault:CARD=PCH", "PCH"}}};
        // The starting camera, so that the record handed on after "Close" can be told from the new
        // one.
        f.settings.Camera = "/dev/video0";
        f.open();
        const auto choose = [&](const char* box, const QString& name) {
            auto* combo = f.child<QComboBox>(box);
            // findData gives -1 for a name the box does not hold, and that would clear the
            // selection, so the names used below must appear in the lists above.
            combo->setCurrentIndex(combo->findData(name));
        };
        choose("cmbCamera", "/dev/video4");
        choose("cmbMicrophone", "pulse");
        choose("cmbSpeaker", "sysdefault:CARD=PCH");
        choose("cmbRinger", "");
        f.click("cmdClose");
        QCOMPARE(f.settings.Camera, QString("/dev/video4"));
        QCOMPARE(f.settings.Microphone, QString("pulse"));
        QCOMPARE(f.settings.Speaker, QString("sysdefault:CARD=PCH"));
        QCOMPARE(f.settings.Ringer, QString());
        // Several boxes changed, but they are reported once and together, with the record as it
        // was before.
        QCOMPARE(f.devicesChosen.size(), 1);
        QCOMPARE(f.devicesChosen.front().Camera, QString("/dev/video0"));

        const QString ini = scratch->filePath("devices.ini");
        // The ringer was just put back to the default. A name is set here so that all four fields
        // carry one through the file, and this one holds "=" and ",", which an ini file must give
        // back unharmed.
        f.settings.Ringer = "plughw:CARD=USB,DEV=0";
        QVERIFY(SettingsStore::save(ini, f.settings, OpenWindows{}));
        const Settings back = SettingsStore::load(ini);
        QCOMPARE(back.Camera, f.settings.Camera);
        QCOMPARE(back.Microphone, f.settings.Microphone);
        QCOMPARE(back.Speaker, f.settings.Speaker);
        QCOMPARE(back.Ringer, f.settings.Ringer);
    }

    // Through the engines: the cameras at driver indexes 1 to 9 by card name
    // and path.
    void enginesListTheCamerasByNameAndPath()
    {
        QTemporaryDir cameras;
        // Each file stands for one camera and its line is the card name. The stream is a
        // temporary, so the file is written and closed before the next one is made and well before
        // the driver looks.
        for (const auto& [file, card] : {std::pair{"cam-a", "Front Camera"}, std::pair{"cam-b", "USB Camera"}})
            std::ofstream(cameras.filePath(file).toStdString()) << card << '\n';
        const QByteArray driver = qgetenv("ZORBI_VIDEO_DRIVER");
        qputenv("ZORBI_VIDEO_DRIVER", "fake:" + cameras.path().toLocal8Bit());
        const DeviceLists lists = listDevices(engines->video(), engines->audio());
        // Put back before anything is compared. QCOMPARE leaves the function when it fails, and
        // later tests would then run with the fake driver.
        qputenv("ZORBI_VIDEO_DRIVER", driver);
        const QList<DeviceEntry> expected = {
            {cameras.filePath("cam-a"), "Front Camera (" + cameras.filePath("cam-a") + ")"},
            {cameras.filePath("cam-b"), "USB Camera (" + cameras.filePath("cam-b") + ")"}};
        QCOMPARE(lists.cameras, expected);
    }

    // Shows the same window twice and compares where it lands. The centre is measured on the
    // frame, title bar included, so centring only the inner area would put it off by part of the
    // title bar's height.
    void everyOpenIsCentredByTheFrameAndAlike()
    {
        Fixture f;
        OptionsWindow& window = f.open();
        QList<QRect> frames;
        for (int open = 0; open < 2; ++open) {
            QTest::qWait(50);  // the frame is known once the window is up
            // The first round records the position given by open(), the second the one given by
            // the hide, showSettings and show of the round before. The reopening at the end of the
            // second round is not measured.
            frames << window.frameGeometry();
            window.hide();
            window.showSettings();
            window.show();
        }
        QCOMPARE(frames.first(), frames.last());
        // Measured against the whole screen, not the area left free by panels.
        QCOMPARE(frames.first().center(), QGuiApplication::primaryScreen()->geometry().center());
    }

    void autoDeclineTimeShownAndKept_data()
    {
        // The box shows the seconds padded on the left to three characters, so 20 becomes " 20"
        // while 120 fills the box. 10 is the least that "Close" accepts.
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two digits") << 20 << " 20";
        QTest::newRow("three digits") << 120 << "120";
        QTest::newRow("minimum") << 10 << " 10";
    }

    void autoDeclineTimeShownAndKept()
    {
        QFETCH(int, seconds);
        QFETCH(QString, shown);
        Fixture f;
        f.settings.AutoDecTime = qint16(seconds);
        f.open();
        QCOMPARE(f.child<QLineEdit>("txtAutoDecTime")->text(), shown);
        // Nothing has been typed, so the padded text itself is read back. The leading blank must
        // not turn " 20" into something that is no number, which would be stored as 10.
        f.click("cmdClose");
        QCOMPARE(int(f.settings.AutoDecTime), seconds);
    }

    void withoutCaptureTheDeviceIsAbsent()
    {
        Fixture f;
        // The fixture's driver name and capture window stay set, so the flag alone must decide
        // that no device is shown.
        f.values.capturePresent = false;
        f.open();
        QCOMPARE(f.child<QLabel>("pnlVidDevName")->text(), QString(OptionsController::kNoVideoDevice));
        for (const char* name : {"cmdVidSource", "cmdVidFormat", "cmdVidDisplay"})
            QVERIFY2(!f.child<QPushButton>(name)->isEnabled(), name);
    }

    // Each of the four pairs is shown as stored; Close stores the boxes
    // flipped and hands the same pair to the audio engine at once.
    void soundProcessingBoxesShowAndStore_data()
    {
        QTest::addColumn<bool>("echoCancel");
        QTest::addColumn<bool>("noiseSuppress");
        QTest::newRow("both on") << true << true;
        QTest::newRow("echo only") << true << false;
        QTest::newRow("noise only") << false << true;
        QTest::newRow("both off") << false << false;
    }

    void soundProcessingBoxesShowAndStore()
    {
        QFETCH(bool, echoCancel);
        QFETCH(bool, noiseSuppress);
        Fixture f;
        // Both fields are set explicitly, so the row and not the record's defaults decides what
        // the boxes must show.
        f.settings.EchoCancel = echoCancel;
        f.settings.NoiseSuppress = noiseSuppress;
        f.open();
        auto* echoBox = f.child<QCheckBox>("chkEchoCancel");
        auto* noiseBox = f.child<QCheckBox>("chkNoiseSuppress");
        QVERIFY(echoBox && noiseBox);
        QCOMPARE(echoBox->text(), QString("Echo cancellation"));
        QCOMPARE(noiseBox->text(), QString("Noise suppression"));
        QCOMPARE(echoBox->isChecked(), echoCancel);
        QCOMPARE(noiseBox->isChecked(), noiseSuppress);

        // Both boxes are flipped, so over the four rows each one is stored once from on to off and
        // once from off to on, beside either state of the other.
        echoBox->setChecked(!echoCancel);
        noiseBox->setChecked(!noiseSuppress);
        f.click("cmdClose");
        QCOMPARE(f.settings.EchoCancel, !echoCancel);
        QCOMPARE(f.settings.NoiseSuppress, !noiseSuppress);
        const int32_t flags = ZORB_CALL(engines->audio(), ZORBGetAudioProcessing).value_or(-1);
        // The engine must hold the flipped pair. For "echo only", echo has been switched off and
        // noise on, so only ZORB_AUDIO_NOISE_SUPPRESS may be set. A failed call gives -1, which
        // does not match.
        QCOMPARE(flags, (echoCancel ? 0 : ZORB_AUDIO_ECHO_CANCEL) | (noiseSuppress ? 0 : ZORB_AUDIO_NOISE_SUPPRESS));

        // Opened again, the window shows what was stored.
        f.window->showSettings();
        QCOMPARE(echoBox->isChecked(), !echoCancel);
        QCOMPARE(noiseBox->isChecked(), !noiseSuppress);
    }

    void closeStoresTheForm_data()
    {
        QTest::addColumn<QString>("dirAddress");
        QTest::addColumn<QString>("autoDecTime");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("seconds");
        // Only four characters after the colon are read, so "20100" becomes 2010.
        QTest::newRow("port cut to four characters") << "host.example.org:20100"
                                                     << " 30"
                                                     << "host.example.org" << 2010 << 30;
        // The fixture's record holds port 3000, so the 2010 expected here shows that an address
        // without a colon falls back to a fixed port and does not keep the earlier one.
        QTest::newRow("no colon after another port") << "host.example.org"
                                                     << "45"
                                                     << "host.example.org" << 2010 << 45;
        // Everything before the first colon is the host, "h". Of the rest, "12:34", the number
        // ends at the second colon, which leaves port 12.
        QTest::newRow("first colon splits") << "h:12:34"
                                            << "10"
                                            << "h" << 12 << 10;
        // 5 is raised to 10 and stored without any message.
        QTest::newRow("below the minimum") << "dir.example.org:3000"
                                           << "5"
                                           << "dir.example.org" << 3000 << 10;
        // A text that is no number ends at the same minimum of 10, not at the value the record
        // held before.
        QTest::newRow("not a number") << "dir.example.org:3000"
                                      << "abc"
                                      << "dir.example.org" << 3000 << 10;
    }

    void closeStoresTheForm()
    {
        QFETCH(QString, dirAddress);
        QFETCH(QString, autoDecTime);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, seconds);
        Fixture f;
        f.open();
        // The boxes must be filled after open(), because opening the window loads them from the
        // record.
        f.type("txtDirAddress", dirAddress);
        f.type("txtAutoDecTime", autoDecTime);
        f.type("txtWelcomeMsg", "Hi there");
        // The texts are stored as typed, blanks and all.
        f.type("txtComment", " spaced ");
        f.child<QCheckBox>("chkAutoAccept")->setChecked(true);
        f.child<QCheckBox>("chkSaveWinPos")->setChecked(true);
        QVERIFY(!f.child<QCheckBox>("chkKeepInTray")->isChecked());  // off by default
        f.child<QCheckBox>("chkKeepInTray")->setChecked(true);
        f.click("cmdClose");

        QVERIFY(!f.window->isVisible());
        QCOMPARE(f.settings.DirAddress, host);
        QCOMPARE(int(f.settings.DirPort), port);
        QCOMPARE(int(f.settings.AutoDecTime), seconds);
        QCOMPARE(f.settings.WelcomeMsg, QString("Hi there"));
        QCOMPARE(f.settings.Comment, QString(" spaced "));
        QVERIFY(f.settings.AutoAccept);
        QVERIFY(f.settings.SaveWinPos);
        QVERIFY(f.settings.KeepInTray);
        // The comment changed: the directory is told every time.
        QCOMPARE(f.identityChanges.size(), 1);
        QCOMPARE(f.identityChanges.first().Comment, QString("hello"));
    }

    void closeWithoutIdentityChangeTellsNobody()
    {
        Fixture f;
        f.open();
        // The stored 60 proves that "Close" did go through, so the empty list means that this
        // field is no part of the identity, and not that nothing was saved.
        f.type("txtAutoDecTime", "60");
        f.click("cmdClose");
        QCOMPARE(int(f.settings.AutoDecTime), 60);
        QVERIFY(f.identityChanges.isEmpty());
    }

    // Too short, or holding the ";" that separates the fields of the call
    // request and the directory login: refused, and the box at fault takes
    // the focus on the "Personal" tab.
    void refusedIdentityKeepsTheWindowOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused");
        struct Row {
            const char* tag;
            const char* name;
            const char* email;
            const char* location;
            const char* comment;
            const char* message;
            const char* focused;
        };
        const char* const email = "alice@example.org";
        using C = OptionsController;
        // Lengths count without the blanks at either end: "  Al  " is six characters but only "Al"
        // remains, which is too short. For "A;" the length is checked before the separator, so the
        // message is the one about the short name. In the last row location and comment are both
        // at fault, and the location is reported because it is checked first.
        const Row rows[] = {
            {"two-character name", "Al", email, "Lyon", "hello", C::kShortName, "txtName"},
            {"name short once trimmed", "  Al  ", email, "Lyon", "hello", C::kShortName, "txtName"},
            {"seven-character e-mail", "Alice", " a@b.fr ", "Lyon", "hello", C::kShortEmail, "txtEmail"},
            {"; in the name", "Ann;Marie", email, "Lyon", "hello", C::kSeparatorInName, "txtName"},
            {"short name before its ;", "A;", email, "Lyon", "hello", C::kShortName, "txtName"},
            {"; in the e-mail", "Alice", "alice;@example.org", "Lyon", "hello", C::kSeparatorInEmail, "txtEmail"},
            {"; in the location", "Alice", email, "Lyon; France", "hello", C::kSeparatorInLocation, "txtLocation"},
            {"; alone as the comment", "Alice", email, "Lyon", ";", C::kSeparatorInComment, "txtComment"},
            {"first box at fault wins", "Alice", email, "a;b", "c;d", C::kSeparatorInLocation, "txtLocation"},
        };
        for (const Row& row : rows)
            QTest::newRow(row.tag) << QString(row.name) << QString(row.email) << QString(row.location)
                                   << QString(row.comment) << QString(row.message) << QString(row.focused);
    }

    void refusedIdentityKeepsTheWindowOpen()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, location);
        QFETCH(QString, comment);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        Fixture f;
        // A copy taken before the window exists, to be compared as a whole after the refusal.
        const Settings before = f.settings;
        f.open();
        f.type("txtName", name);
        f.type("txtEmail", email);
        f.type("txtLocation", location);
        f.type("txtComment", comment);
        // Both of these are acceptable on their own. They are typed so that the comparison below
        // shows a refusal storing nothing at all, not just leaving out the box at fault.
        f.type("txtDirAddress", "elsewhere:4000");
        f.type("txtAutoDecTime", "99");
        auto* tabs = f.child<QTabWidget>("tabProperties");
        // Starts on the "Video" tab with the focus in a box that no row names, so that the tab and
        // the focus found at the end can only come from the refusal.
        tabs->setCurrentIndex(2);
        f.child<QLineEdit>("txtAutoDecTime")->setFocus();
        f.click("cmdClose");

        QVERIFY(f.window->isVisible());
        // Exactly one message, even in the row with two boxes at fault.
        QCOMPARE(f.messages, QStringList{message});
        QVERIFY(f.settings == before);
        QVERIFY(f.identityChanges.isEmpty());
        QCOMPARE(tabs->currentIndex(), 0);
        // Asks the window for its own focus widget, which is remembered even when the window is
        // not the active one. QApplication::focusWidget would depend on the window system
        // activating it.
        QCOMPARE(f.window->focusWidget(), f.child<QLineEdit>(focused.toLatin1().constData()));
    }

    // A record that already holds a ";" (written before the window refused
    // it) is shown as it is, kept until the user mends it, then stored.
    void storedSeparatorMustBeMendedToClose()
    {
        Fixture f;
        // Name and comment are both at fault, so mending takes two rounds: each "Close" stops at
        // the first fault and reports only that one.
        f.settings.Name = "Ann;Marie";
        f.settings.Comment = "hi; there";
        f.open();
        QCOMPARE(f.child<QLineEdit>("txtName")->text(), QString("Ann;Marie"));
        f.click("cmdClose");
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.settings.Name, QString("Ann;Marie"));

        f.type("txtName", "Ann-Marie");
        f.click("cmdClose");
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.messages,
                 (QStringList{OptionsController::kSeparatorInName, OptionsController::kSeparatorInComment}));
        // The mended name did not get the record stored on its own, since the comment still stood
        // in the way.
        QCOMPARE(f.settings.Comment, QString("hi; there"));

        f.type("txtComment", "hi, there");
        f.click("cmdClose");
        QVERIFY(!f.window->isVisible());
        QCOMPARE(f.settings.Name, QString("Ann-Marie"));
        QCOMPARE(f.settings.Comment, QString("hi, there"));
        // Three presses of "Close" but one report, because the two refused ones must not tell the
        // directory anything.
        QCOMPARE(f.identityChanges.size(), 1);
    }

    void speakerSliderIsTenthsOfTheVolume_data()
    {
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("engineVolume");
        QTest::addColumn<int>("shown");
        // The engine keeps the volume as a 16-bit level: 70 reads back as 69.
        QTest::newRow("7") << 7 << 70 << 6;
        // 60 shows as 6 here, and so does 70 in the row above: the slider takes whole tenths and
        // drops the rest, so a volume read back as 69 gives 6.
        QTest::newRow("6") << 6 << 60 << 6;
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("10") << 10 << 100 << 10;
    }

    void speakerSliderIsTenthsOfTheVolume()
    {
        QFETCH(int, slider);
        QFETCH(int, engineVolume);
        QFETCH(int, shown);
        EngineLibrary& audio = engines->audio();
        // Sets the volume directly and reads it back to learn what the engine makes of it. For 70
        // that is 69, and the slider must later lead to the same number.
        ZORB_CALL(audio, ZORBSetVolumeOut, int16_t(engineVolume));
        const int32_t expected = ZORB_CALL(audio, ZORBGetVolumeOut).value_or(-1);
        // Moves away from the value just tried, so that the slider has to set it anew. No row
        // expects the 2 that this shows.
        ZORB_CALL(audio, ZORBSetVolumeOut, int16_t(20));

        Fixture f;
        f.open();
        auto* slider1 = f.child<QSlider>("Slider1");
        // Called by hand, because the test should not depend on the window system really
        // activating the window. It reads the engine's volume into the slider.
        f.window->refreshOnActivation();
        QCOMPARE(slider1->value(), 2);
        slider1->setValue(slider);
        QCOMPARE(ZORB_CALL(audio, ZORBGetVolumeOut).value_or(-1), expected);
        // Until now the slider stands where it was put. The refresh takes the engine's figure
        // instead, so a slider set to 7 drops to 6.
        f.window->refreshOnActivation();
        QCOMPARE(slider1->value(), shown);
        ZORB_CALL(audio, ZORBSetVolumeOut, int16_t(100));
    }

    void engineVolumeShownWithoutBeingSet()
    {
        EngineLibrary& audio = engines->audio();
        // Deliberately no multiple of ten. The slider can only show 5, and if moving it there also
        // set the engine, the volume would fall to 50 just from looking at the window.
        ZORB_CALL(audio, ZORBSetVolumeOut, int16_t(55));
        const int32_t before = ZORB_CALL(audio, ZORBGetVolumeOut).value_or(-1);
        // Leaves room for the engine's rounding. Whatever it gives within this range, the slider
        // must show 5.
        QVERIFY(before >= 50 && before <= 55);
        Fixture f;
        f.open();
        f.window->refreshOnActivation();
        QCOMPARE(f.child<QSlider>("Slider1")->value(), before / 10);
        QCOMPARE(ZORB_CALL(audio, ZORBGetVolumeOut).value_or(-1), before);
        ZORB_CALL(audio, ZORBSetVolumeOut, int16_t(100));
    }

    void testRefusedDuringACall_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Record") << "cmdAudioRec";
        QTest::newRow("Stop") << "cmdAudioStop";
        QTest::newRow("Play") << "cmdAudioPlay";
    }

    void testRefusedDuringACall()
    {
        QFETCH(QString, button);
        Fixture f;
        // The call is already up when the window opens, so the button itself has to refuse,
        // without help from callStarted.
        f.values.mediaState = MediaState::kCallUp;
        f.open();
        f.click(qPrintable(button));
        QCOMPARE(f.errors, QStringList{OptionsController::kTestInCall});
        QVERIFY(!f.loop.testing());
        QCOMPARE(f.values.microphoneState, MicrophoneState::kClosed);
    }

    void aCallEndsARunningTest_data()
    {
        // Whether the microphone was already open before the test began. The test may close it
        // again only if the test itself opened it.
        QTest::addColumn<bool>("talkFirst");
        QTest::newRow("the test's microphone closes") << false;
        QTest::newRow("Talk latched before the test keeps it open") << true;
    }
    void aCallEndsARunningTest()
    {
        QFETCH(bool, talkFirst);
        Fixture f;
        f.open();
        if (talkFirst)
            f.loop.openMicrophone();
        f.click("cmdAudioRec");
        QVERIFY(f.loop.testing());
        QCOMPARE(f.values.microphoneState, MicrophoneState::kOpen);
        // Called directly, in place of a real call coming up. It has to end the test before the
        // state changes, otherwise the microphone opened for the test would send into the call.
        f.window->controller().callStarted();
        QVERIFY(!f.loop.testing());
        QCOMPARE(f.values.microphoneState, talkFirst ? MicrophoneState::kOpen : MicrophoneState::kClosed);
        f.values.mediaState = MediaState::kCallUp;
        // Starts the ring afresh for the call, so that the write index awaited below counts blocks
        // of the call alone.
        f.loop.resetSpeechRing();
        if (!talkFirst) {
            // No speech reaches the peer before Talk.
            QVERIFY(!f.tickUntil([] { return false; }, 600));
            QVERIFY(!f.sent.contains("AUD"));
            f.loop.openMicrophone();
        }
        // Recorded speech in a call wraps and is sent again, not held at 30.
        QVERIFY(f.tickUntil([&] { return f.loop.speechRing().writeIndex() > 2; }));
        // Blocks going into the ring are not enough; they must have been sent to the peer as well.
        QVERIFY(f.sent.contains("AUD"));
        // The loop was not ticked while the test ran, so any progress shown here would mean that
        // speech recorded in the call moved the test's bar.
        QCOMPARE(f.surface.progressShown, 0);
        f.click("cmdAudioStop");
        QCOMPARE(f.errors, QStringList{OptionsController::kTestInCall});
    }

    void closingTheWindowClosesTheTestsMicrophone()
    {
        Fixture f;
        f.open();
        f.click("cmdAudioRec");
        QCOMPARE(f.values.microphoneState, MicrophoneState::kOpen);
        // The record is valid, so "Close" is accepted. The test's microphone has to go with the
        // window, as there is no longer a "Stop" to press.
        f.click("cmdClose");
        QVERIFY(!f.loop.testing());
        QCOMPARE(f.values.microphoneState, MicrophoneState::kClosed);
        // A call coming up later hears nothing either.
        f.values.mediaState = MediaState::kCallUp;
        QVERIFY(!f.tickUntil([] { return false; }, 600));
        QVERIFY(!f.sent.contains("AUD"));
    }

    void playWithNothingRecordedDoesNothing()
    {
        Fixture f;
        f.open();
        // Read first because the file may already hold sound from earlier tests.
        const qint64 before = samplesPlayed();
        f.click("cmdAudioPlay");
        QVERIFY(!speakerOpen());
        // Gives a speaker opened late the time to write something before the file is measured.
        QTest::qWait(300);
        QCOMPARE(samplesPlayed(), before);
        QVERIFY(f.errors.isEmpty());
    }

    // Records past the end of the ring, works out how many samples the kept blocks hold, and
    // compares that with what the speaker really wrote. It shows that nothing is lost, repeated or
    // overwritten.
    void recordingLongerThanTheRingKeepsTwentyNineBlocks()
    {
        Fixture f;
        f.open();
        // An earlier test may have left the speaker playing, and its last samples would then fall
        // into this test's count.
        QVERIFY(f.tickUntil([&] { return !speakerOpen(); }));
        f.click("cmdAudioRec");
        QVERIFY(f.loop.testing());
        QCOMPARE(f.values.microphoneState, MicrophoneState::kOpen);
        // More blocks than slots: the write index stays at 30.
        QVERIFY(f.tickUntil([&] { return f.surface.progressShown >= SpeechRing::kSlots + 3; }));
        f.click("cmdAudioStop");
        QCOMPARE(f.values.microphoneState, MicrophoneState::kClosed);
        SpeechRing& ring = f.loop.speechRing();
        // The write index rests at the end and the read index at 1, so slots 1 to 29 are filled:
        // twenty-nine blocks, the first ones recorded. Later blocks are dropped and do not
        // overwrite the beginning.
        QCOMPARE(ring.writeIndex(), SpeechRing::kSlots);
        QCOMPARE(ring.readIndex(), 1);
        QCOMPARE(f.surface.lastProgress, SpeechRing::kSlots);

        // What slots 1 to 29 expand to is what the speaker must play.
        qint64 expected = 0;
        // Room for one expanded block. It is used again for each slot, since only the number of
        // samples matters.
        std::vector<uint8_t> samples(2000);
        for (int slot = 1; slot < SpeechRing::kSlots; ++slot) {
            const SpeechRing::Slot& s = ring.readSlot();
            expected +=
                ZORB_CALL(engines->audio(), ZORBUnCompressAudioGSM, s.bytes.data(), int16_t(s.length), samples.data())
                    .value_or(0);
            ring.advanceRead();
        }
        // Counting moved the read index, and Play has to start at the first block. The index can
        // only go forward, so it is advanced until it wraps round to 1.
        while (ring.readIndex() != 1)
            ring.advanceRead();
        // Without this, a failed expansion and a silent speaker would agree on 0 and the
        // comparison further down would pass.
        QVERIFY(expected > 0);

        const qint64 before = samplesPlayed();
        f.click("cmdAudioPlay");
        QVERIFY(speakerOpen());
        QCOMPARE(ring.readIndex(), 1);
        // Pressed again while it plays: nothing more is queued.
        f.click("cmdAudioPlay");
        // The speaker closes by itself once everything is played, but the loop has to be ticked
        // for that.
        QVERIFY(f.tickUntil([&] { return !speakerOpen(); }));
        // An exact match: too few would mean a lost block, too many that the second press queued
        // the recording again.
        QCOMPARE(samplesPlayed() - before, expected);
        QVERIFY(f.errors.isEmpty());

        // Closing the window ends the test and empties the ring.
        f.click("cmdClose");
        QVERIFY(!f.loop.testing());
        QVERIFY(ring.empty());
    }

    // Each tab as the help pages show it; written out when
    // ZORBI_HELP_SHOTS names a folder.
    void eachTabDraws()
    {
        Fixture f;
        f.open();
        f.window->refreshOnActivation();
        auto* tabs = f.child<QTabWidget>("tabProperties");
        const QString folder = qEnvironmentVariable("ZORBI_HELP_SHOTS");
        const QStringList files{"options_personal.png", "options_general.png", "options_video.png",
                                "options_audio.png"};
        // The file names are taken by tab index, so a tab added without a name here must stop the
        // test before the loop reads past the list.
        QCOMPARE(tabs->count(), files.size());
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // Draws the widget into an image directly, so nothing that covers the window on the
            // screen gets into the picture.
            const QImage shot = f.window->grab().toImage();
            QVERIFY(!shot.isNull());
            // The page is drawn, not left blank.
            QVERIFY(shot.pixel(1, 1) != shot.pixel(shot.width() / 2, shot.height() / 3)
                    || shot.pixel(1, 1) != shot.pixel(shot.width() / 3, shot.height() / 5));
            if (!folder.isEmpty())
                QVERIFY(shot.save(folder + '/' + files[i]));
        }
    }

    // In the program: the first run opens the window with its message, and
    // "Options..." on the open window keeps what is being typed.
    void firstRunOpensTheWindowAndTheMenuKeepsItsText()
    {
        // A fresh, empty home holds no stored record, which makes this a first run. The other
        // folder is just as empty, so the library binding finds nothing to load in it.
        QTemporaryDir home;
        QTemporaryDir noLibraries;
        LibraryBinding libraries({noLibraries.path()});
        ProgramLifecycle program{ProgramHome(home.path()), libraries};
        program.start();
        // Drives the once-a-second work by hand instead of waiting for real seconds to pass.
        for (int tick = 0; tick < 5; ++tick)
            program.secondTick();
        OptionsWindow& options = program.optionsWindow();
        QVERIFY(options.isVisible());
        QCOMPARE(program.messageWindow().text(),
                 QString("Please take a moment to fill in your user information and verify the setup."));

        // Not stored yet, so it would be lost if the menu filled the form again. For a window that
        // is already open the menu must leave the form alone.
        options.findChild<QLineEdit*>("txtName")->setText("Typed so far");
        program.mainWindow().findChild<QAction*>("Menu_ViewOptions")->trigger();
        QCOMPARE(options.findChild<QLineEdit*>("txtName")->text(), QString("Typed so far"));

        // Closed and opened again, it shows the record.
        options.findChild<QLineEdit*>("txtEmail")->setText("typed@example.org");
        QTest::mouseClick(options.findChild<QPushButton*>("cmdClose"), Qt::LeftButton);
        QVERIFY(!options.isVisible());
        QCOMPARE(program.settings().Name, QString("Typed so far"));
        // Changes the record behind the closed window. Finding "Stored" afterwards proves that the
        // menu fills the form from the record, and that the old text is not merely still in the
        // box.
        program.settings().Name = "Stored";
        program.mainWindow().findChild<QAction*>("Menu_ViewOptions")->trigger();
        QVERIFY(options.isVisible());
        QCOMPARE(options.findChild<QLineEdit*>("txtName")->text(), QString("Stored"));
        program.requestShutdown(ProgramLifecycle::ShutdownCause::User);
        QVERIFY(program.isShutDown());
    }

    // A first run opens the window for the user to type their name: what they
    // type goes there, not to the tabs.
    void typingOnTheFirstOpenGoesIntoTheName()
    {
        Fixture f;
        // Starts empty, so that the box holds exactly "Bob" at the end.
        f.settings.Name.clear();
        OptionsWindow& window = f.open();
        window.activateWindow();
        // QApplication::focusWidget is null unless one of the program's windows is active, so the
        // checks below have to wait for that.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* name = f.child<QLineEdit>("txtName");
        QCOMPARE(QApplication::focusWidget(), name);
        // The keys go to whatever has the focus and not to the name box by name, because where
        // typing lands is the very thing under test.
        QTest::keyClicks(QApplication::focusWidget(), "Bob");
        QCOMPARE(name->text(), QString("Bob"));
    }

    // Runs against the real directory server as a separate process: log in as Alice, change the
    // name in the window, then look for the second login in the server's log.
    void changedIdentityLogsInAgain()
    {
        directorytest::ServerProcess server;
        // "Close" reads only four characters of the port, so a five-digit one would be cut short
        // and the window would store another address than the server's.
        QVERIFY2(server.startOn(directorytest::freeShortPort()), server.log().constData());
        const auto logged = [&](const char* text) { return server.log().contains(text); };

        calltest::Program program{"Alice", "Lyon"};
        program.settings.EMail = "alice@example.org";
        program.settings.DirAddress = "127.0.0.1";
        program.settings.DirPort = qint16(server.port());
        program.values.controlPort = program.port();
        program.values.ownAddress = "127.0.0.1";
        ProgramDirectory directory{program.tcp.ippServer, program.settings, program.values, program.calls};
        // Connects before the window is touched and waits for the first login in the log. A rename
        // sent earlier could be taken for the first login and not be logged as a login again.
        QVERIFY(directory.client().connectToDirectory("127.0.0.1", server.port())
                == DirectoryClient::ConnectOutcome::Connected);
        QTRY_VERIFY_WITH_TIMEOUT(logged("login \"Alice\""), kWait);

        Fixture f;
        // The window edits the fixture's own copy, so the program's record has to be copied in
        // here and back again once it has changed.
        f.settings = program.settings;
        f.onIdentity = [&](const Settings& before) {
            // The new record must be in place before the directory is told, because the directory
            // was built on program.settings and receives only the earlier record as an argument.
            program.settings = f.settings;
            directory.settingsChanged(before);
        };
        f.open();
        f.type("txtName", "Zed");
        f.click("cmdClose");
        QVERIFY(!f.window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(logged("login again \"Zed\""), kWait);
        // The new name must not cost the connection: the client still has to be connected after
        // the second login.
        QVERIFY(directory.client().isConnected());
    }
};

// Creates the QApplication that widgets need and runs the test slots. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(OptionsWindowTest)
#include "options_window_test.moc"
