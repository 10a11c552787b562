/*
 * Carries the options between the settings record, the devices and the form that the user edits.
 * formFromSettings() turns the record into texts and flags, and close() takes the edited form
 * back: it checks the identity, stores the fields, then hands the old record to the device and
 * directory callbacks. Volume, speech quality, the driver's dialogs and the microphone test act at
 * once, without waiting for close(). The media loop is asked for at each use and may be null,
 * which the public methods allow for.
 */
#include "windows/OptionsController.h"

#include "media/AudioProcessing.h"
#include "media/MediaLoop.h"
#include "media/ReceivedSpeech.h"
#include "peer/ControlMessage.h"
#include "platform/LibraryBinding.h"
#include "settings/ProgramValues.h"
#include "zrbaud20.h"

#include <algorithm>
#include <array>

namespace zorbi {

namespace {

constexpr int kPortCharacters = 4;

}  // namespace

// Shown both as the device name and as the camera status.
const char* const OptionsController::kNoVideoDevice = "Video device not present, or disfunctional";
// The 3 here and the 8 in the next text repeat the minimums in identityRefusal(), so a change to
// one needs a change to the other.
const char* const OptionsController::kShortName = "You must enter a name of at least 3 Characters in length.";
const char* const OptionsController::kShortEmail =
    "You must enter an Email Address of at least 8 Characters in length.";
const char* const OptionsController::kSeparatorInName = "You must enter a name without a semicolon (;) in it.";
const char* const OptionsController::kSeparatorInEmail =
    "You must enter an Email Address without a semicolon (;) in it.";
const char* const OptionsController::kSeparatorInLocation = "You must enter a Location without a semicolon (;) in it.";
const char* const OptionsController::kSeparatorInComment = "You must enter a Comment without a semicolon (;) in it.";
const char* const OptionsController::kTestInCall = "You cannot test the audio while being connected to another user.";

// The context holds references to the settings, the program values and both engine libraries, so
// these must outlive the controller.
OptionsController::OptionsController(OptionsContext context) : context_(std::move(context))
{
}

OptionsController::~OptionsController() = default;

OptionsForm OptionsController::formFromSettings() const
{
    const Settings& s = context_.settings;
    OptionsForm form;
    form.name = s.Name;
    form.email = s.EMail;
    form.location = s.Location;
    form.comment = s.Comment;
    form.dirAddress = s.DirAddress + ':' + QString::number(s.DirPort);
    form.autoAccept = s.AutoAccept;
    form.sendWelcome = s.SendWelcome;
    form.saveWinPos = s.SaveWinPos;
    form.moveAllWin = s.MoveAllWin;
    form.rememberWin = s.RememberWin;
    form.keepInTray = s.KeepInTray;
    form.welcomeMsg = s.WelcomeMsg;
    form.autoDecTime = SettingsStore::numberWithLeadingBlank(s.AutoDecTime);
    // The box holds three characters: a time of 100 or more loses its blank
    // rather than its last digit, which "Close" would then store.
    if (form.autoDecTime.size() > kAutoDecTimeLength)
        form.autoDecTime = QString::number(s.AutoDecTime);
    form.showOnList = s.ShowOnList;
    form.echoCancel = s.EchoCancel;
    form.noiseSuppress = s.NoiseSuppress;
    form.camera = s.Camera;
    form.microphone = s.Microphone;
    form.speaker = s.Speaker;
    form.ringer = s.Ringer;
    return form;
}

DeviceLists OptionsController::devices() const
{
    return context_.devices ? context_.devices() : listDevices(context_.video, context_.audio);
}

// The capture's own text wins when there is one; otherwise the driver's name stands for a device
// that is present.
QString OptionsController::cameraStatus() const
{
    if (media() && !media()->capture().statusText().isEmpty())
        return media()->capture().statusText();
    return context_.values.capturePresent ? context_.values.driverName : QString(kNoVideoDevice);
}

QString OptionsController::soundStatus() const
{
    return media() ? media()->soundStatus() : QString();
}

// The panel fills in stages: without a device it holds only the message, and when the settings
// cannot be read it holds only the name. Both cases leave the three dialog buttons off, as their
// flags start false.
VideoDevicePanel OptionsController::videoDevice() const
{
    VideoDevicePanel panel;
    if (!context_.values.capturePresent) {
        panel.name = kNoVideoDevice;
        return panel;
    }
    panel.name = context_.values.driverName;
    int16_t width = 0, height = 0, bits = 0, compression = 0, source = 0, format = 0, display = 0;
    const auto read = ZORB_CALL(context_.video, ZORBGetVideoSettings, context_.values.captureWindow, &width, &height,
                                &bits, &compression, &source, &format, &display);
    if (!read)
        return panel;
    panel.xSize = QString::number(width);
    panel.ySize = QString::number(height);
    panel.bitCount = QString::number(bits);
    panel.compress = QString::number(compression);
    panel.source = source == 1;
    panel.format = format == 1;
    panel.display = display == 1;
    return panel;
}

bool OptionsController::phoneQuality() const
{
    return !media() || media()->audioQuality() == ZORB_QUALITY_PHONE;
}

// Integer division rounds down onto the slider's scale: an engine volume of 75 gives 7, and a
// volume that cannot be read gives 0.
int OptionsController::activated()
{
    if (context_.values.capturePresent && media())
        media()->getNewFrame();
    return ZORB_CALL(context_.audio, ZORBGetVolumeOut).value_or(0) / 10;
}

void OptionsController::setSpeaker(int sliderValue)
{
    ZORB_CALL(context_.audio, ZORBSetVolumeOut, int16_t(sliderValue * 10));
}

void OptionsController::setPhoneQuality(bool phone)
{
    if (media())
        media()->setAudioQuality(phone ? ZORB_QUALITY_PHONE : ZORB_QUALITY_RADIO);
}

void OptionsController::openSourceDialog()
{
    ZORB_CALL(context_.video, ZORBDlgVideoSource, context_.values.captureWindow);
}

void OptionsController::openFormatDialog()
{
    ZORB_CALL(context_.video, ZORBDlgVideoFormat, context_.values.captureWindow);
}

void OptionsController::openDisplayDialog()
{
    ZORB_CALL(context_.video, ZORBDlgVideoDisplay, context_.values.captureWindow);
}

// Besides answering, this shows the error, so callers first make sure there is a media loop to act
// on.
bool OptionsController::refusedInCall()
{
    if (context_.values.mediaState != MediaState::kCallUp)
        return false;
    if (context_.showError)
        context_.showError(kTestInCall);
    return true;
}

void OptionsController::record()
{
    if (!media())
        return;
    media()->speechRing().reset();
    if (refusedInCall())
        return;
    media()->startMicrophoneTest();
}

// The ring is not reset here, since play() reads the recording from it.
void OptionsController::stop()
{
    if (!media() || refusedInCall())
        return;
    media()->closeMicrophone();
}

bool OptionsController::speakerOpen() const
{
    // The loop notices the device only on its next tick; a test started
    // since then has the device open already.
    return media()->speakerState() == MediaLoop::kSpeakerOpen
           || ZORB_CALL(context_.audio, ZORBStatusAudioOut, testOutHandle_).value_or(0) > 0;
}

// Runs through the recorded slots in one go, expanding each packet and handing the samples to the
// output. With an empty ring or a speaker already open it does nothing, so pressing Play again
// while the device is open does not open it twice.
void OptionsController::play()
{
    if (!media() || refusedInCall())
        return;
    SpeechRing& ring = media()->speechRing();
    if (ring.empty() || speakerOpen())
        return;
    const auto opened = ZORB_CALL(context_.audio, ZORBInitAudioOut, 0, 0, &testOutHandle_);
    if (opened)
        media()->noteSoundOpen(SoundRole::Speaker, *opened);
    // Only a result of 0 counts as open. After a failed open, or once a write fails, the loop
    // still walks the ring but sends no more samples.
    bool open = opened == 0;
    std::array<uint8_t, ReceivedSpeech::kSlotSamples> samples{};
    while (!ring.empty()) {
        const SpeechRing::Slot& slot = ring.readSlot();
        // A packet is never expanded past one buffer of samples.
        const int32_t usable = ReceivedSpeech::fittingPacketLength(slot.bytes.data(), slot.length);
        const int32_t count =
            ZORB_CALL(context_.audio, ZORBUnCompressAudioGSM, slot.bytes.data(), int16_t(usable), samples.data())
                .value_or(0);
        if (open && count > 0
            && ZORB_CALL(context_.audio, ZORBSetAudioOut, testOutHandle_, samples.data(), int16_t(count)) != 0)
            open = false;
        // The slot is a reference into the ring, so it is finished with before the read position
        // moves on.
        ring.advanceRead();
    }
    // Back to the first slot: the same recording can be played again.
    while (ring.readIndex() != 1)
        ring.advanceRead();
}

void OptionsController::unload()
{
    if (media())
        media()->endMicrophoneTest();
}

// For example, "dir:2010" gives "dir" and 2010, and "dir" alone gives the same pair through the
// default port.
std::pair<QString, qint16> OptionsController::splitDirectoryAddress(const QString& text)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return {text, kDefaultDirPort};
    return {text.left(colon), SettingsStore::numberFromBuffer(text.mid(colon + 1, kPortCharacters), 0)};
}

// A typed 5 becomes 10, while 45 stays 45.
qint16 OptionsController::autoDeclineSeconds(const QString& text)
{
    return std::max(SettingsStore::numberFromBuffer(text, 0), kMinAutoDecTime);
}

// The checks run from name to comment and the first failure is returned. Length is measured on the
// trimmed text, so a name of "  Al " counts as 2 characters and is refused; the form itself is not
// trimmed. A minimum of 0 cannot fail, which is why location and comment carry no text for it.
std::optional<IdentityRefusal> OptionsController::identityRefusal(const OptionsForm& form)
{
    struct Check {
        IdentityField field;
        const QString& text;
        qsizetype minimum;  // characters once trimmed
        const char* tooShort;
        const char* separator;
    };
    const Check checks[] = {
        {IdentityField::Name, form.name, 3, kShortName, kSeparatorInName},
        {IdentityField::EMail, form.email, 8, kShortEmail, kSeparatorInEmail},
        {IdentityField::Location, form.location, 0, nullptr, kSeparatorInLocation},
        {IdentityField::Comment, form.comment, 0, nullptr, kSeparatorInComment},
    };
    for (const Check& check : checks) {
        if (check.text.trimmed().size() < check.minimum)
            return IdentityRefusal{check.field, check.tooShort};
        if (check.text.contains(kFieldSeparator))
            return IdentityRefusal{check.field, check.separator};
    }
    return std::nullopt;
}

bool OptionsController::close(const OptionsForm& form)
{
    // Set anew on each call, so a close that succeeds clears an earlier refusal.
    refused_ = identityRefusal(form);
    if (refused_) {
        if (context_.showMessage)
            context_.showMessage(refused_->message);
        return false;
    }

    Settings& s = context_.settings;
    // Copied before the first write, as both callbacks are handed the old values.
    const Settings before = s;
    // Compared before the assignments below, after which nothing would differ.
    bool identity = form.name != s.Name || form.email != s.EMail || form.location != s.Location
                    || form.comment != s.Comment || form.showOnList != s.ShowOnList;
    s.Name = form.name;
    s.EMail = form.email;
    s.Location = form.location;
    s.Comment = form.comment;
    s.AutoAccept = form.autoAccept;
    s.ShowOnList = form.showOnList;

    const auto [host, port] = splitDirectoryAddress(form.dirAddress);
    if (host != s.DirAddress || port != s.DirPort) {
        identity = true;
        s.DirAddress = host;
        s.DirPort = port;
    }

    s.SendWelcome = form.sendWelcome;
    s.WelcomeMsg = form.welcomeMsg;
    s.AutoDecTime = autoDeclineSeconds(form.autoDecTime);
    s.SaveWinPos = form.saveWinPos;
    s.MoveAllWin = form.moveAllWin;
    s.RememberWin = form.rememberWin;
    s.KeepInTray = form.keepInTray;
    s.EchoCancel = form.echoCancel;
    s.NoiseSuppress = form.noiseSuppress;
    // Reads the record, so the two processing flags have to be stored first.
    applyAudioProcessing(context_.audio, s);
    s.Camera = form.camera;
    s.Microphone = form.microphone;
    s.Speaker = form.speaker;
    s.Ringer = form.ringer;
    // Called on each successful close, whether or not a device changed; the old record lets the
    // callee tell.
    if (context_.devicesChosen)
        context_.devicesChosen(before);

    // The directory side drops the old server when host or port moved, then
    // logs in again on an open connection or connects.
    if (identity && context_.identityChanged)
        context_.identityChanged(before);

    // The test recording is dropped, and a test still running ends with the window.
    if (media())
        media()->speechRing().reset();
    unload();
    return true;
}

}  // namespace zorbi
