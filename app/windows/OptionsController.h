// What the options window does, apart from its widgets: it fills the form
// from the settings record and the devices, drives the speaker volume, the
// speech quality, the capture driver's dialogs and the microphone test, and
// on "Close" checks the identity and stores the form into the record.
#pragma once

#include "media/DeviceLists.h"
#include "settings/SettingsStore.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace zorbi {

class EngineLibrary;

class MediaLoop;
struct ProgramValues;

// The editable controls' contents, as the user sees them.
struct OptionsForm {
    QString name;        // txtName
    QString email;       // txtEmail
    QString location;    // txtLocation
    QString comment;     // txtComment
    QString dirAddress;  // txtDirAddress, host ":" port
    bool showOnList = false;
    bool rememberWin = false;
    bool moveAllWin = false;
    bool saveWinPos = false;
    bool keepInTray = false;
    bool autoAccept = false;
    bool sendWelcome = false;
    QString welcomeMsg;          // txtWelcomeMsg
    QString autoDecTime;         // txtAutoDecTime, " 20"
    bool echoCancel = false;     // chkEchoCancel
    bool noiseSuppress = false;  // chkNoiseSuppress
    // The devices chosen, by the names that open them; empty is the default.
    QString camera;      // cmbCamera
    QString microphone;  // cmbMicrophone
    QString speaker;     // cmbSpeaker
    QString ringer;      // cmbRinger
};

// The identity boxes "Close" checks, in the order it checks them.
enum class IdentityField { Name, EMail, Location, Comment };

// Why "Close" keeps the window open, and the box to put the focus on.
struct IdentityRefusal {
    IdentityField field;
    const char* message;
};

// The "Device" frame of the "Video" tab.
struct VideoDevicePanel {
    QString name;  // pnlVidDevName
    QString xSize, ySize, bitCount, compress;
    bool source = false, format = false, display = false;  // the three buttons
};

// Where the window's actions go in the running program.
struct OptionsContext {
    Settings& settings;
    ProgramValues& values;
    EngineLibrary& video;
    EngineLibrary& audio;
    // The program's media loop, asked each time: null while there is none,
    // and the test and the quality options then do nothing.
    std::function<MediaLoop*()> media;
    std::function<void(const QString&)> showMessage;  // frmMessage
    std::function<void(const QString&)> showError;    // frmErrorMsg
    // The identity or the directory changed on "Close": the directory is
    // told again or connected. `before` is the record as it was.
    std::function<void(const Settings& before)> identityChanged;
    // The devices to choose from; the engines' lists when unset.
    std::function<DeviceLists()> devices;
    // "Close" stored the device choices: they are applied (a camera chosen
    // anew, or one not capturing, is connected again).
    std::function<void(const Settings& before)> devicesChosen;
};

class OptionsController {
public:
    static const char* const kNoVideoDevice;
    static const char* const kShortName;
    static const char* const kShortEmail;
    // Each identity field travels between ";" separators, which it cannot
    // hold itself.
    static const char* const kSeparatorInName;
    static const char* const kSeparatorInEmail;
    static const char* const kSeparatorInLocation;
    static const char* const kSeparatorInComment;
    static const char* const kTestInCall;
    static constexpr qint16 kDefaultDirPort = 2010;
    static constexpr qint16 kMinAutoDecTime = 10;
    static constexpr int kAutoDecTimeLength = 3;  // characters the user may type

    explicit OptionsController(OptionsContext context);
    ~OptionsController();
    OptionsController(const OptionsController&) = delete;
    OptionsController& operator=(const OptionsController&) = delete;

    // Opening: the record's values, the capture device, the speech quality.
    OptionsForm formFromSettings() const;
    VideoDevicePanel videoDevice() const;
    bool phoneQuality() const;
    // The devices to choose from, read afresh.
    DeviceLists devices() const;
    // What the camera and the sound devices are doing: a name, or why not.
    QString cameraStatus() const;
    QString soundStatus() const;

    // The window became active: one frame is fetched (a wrong capture format
    // is reported now, not at the next call) and the speaker volume on the
    // 0 to 10 scale is returned. The device panel is to be read again.
    int activated();

    void setSpeaker(int sliderValue);
    void setPhoneQuality(bool phone);
    void openSourceDialog();
    void openFormatDialog();
    void openDisplayDialog();

    // The microphone test, recorded into the outgoing speech ring. Each
    // refuses during a call.
    void record();
    void stop();
    void play();
    // The window goes: the media loop stops keeping the test's speech, and
    // the microphone the test opened closes.
    void unload();
    // A call's data connection came up: a test still running ends, or the
    // ring, held at its last slot, would keep the call's speech from going
    // out, and the test's microphone would send speech without Talk.
    void callStarted() { unload(); }

    // "Close": false, and nothing stored, when the identity is refused;
    // refused() then says why.
    bool close(const OptionsForm& form);
    std::optional<IdentityRefusal> refused() const { return refused_; }
    // The first identity field too short or holding a ";", if any.
    static std::optional<IdentityRefusal> identityRefusal(const OptionsForm& form);

    // "host:port" split at the first colon; the port is the number leading
    // the four characters after it, 2010 without a colon.
    static std::pair<QString, qint16> splitDirectoryAddress(const QString& text);
    // The leading number, at least ten seconds.
    static qint16 autoDeclineSeconds(const QString& text);

private:
    MediaLoop* media() const { return context_.media ? context_.media() : nullptr; }
    bool refusedInCall();
    bool speakerOpen() const;

    OptionsContext context_;
    intptr_t testOutHandle_ = 0;
    std::optional<IdentityRefusal> refused_;
};

}  // namespace zorbi
