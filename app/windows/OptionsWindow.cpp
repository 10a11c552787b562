/*
 * Builds the four-tab properties dialog and moves values between its widgets and an options
 * controller, which does the actual work. The constructor builds the pages first and then fills
 * them from the settings through showSettings(). Most controls are only read back, by form(), when
 * the window closes; the volume slider, the quality buttons, the driver dialogs and the audio test
 * call the controller as they are used. Each time the window becomes active, the volume, the video
 * device and the status lines are read again. Every way of closing ends in closeEvent(), where a
 * refused identity keeps the window open.
 */
#include "windows/OptionsWindow.h"

#include "windows/Pictures.h"
#include "windows/WindowKeys.h"
#include "windows/WindowPlacement.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zorbi {

namespace {

// A maxLength of 0 keeps the line edit's own default limit, as for the directory address and the
// welcome message.
QLineEdit* textBox(QWidget* parent, const char* name, int maxLength = 0)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

// Serves push buttons, check boxes and radio buttons alike, since each is constructed from a
// caption and a parent. Qt takes a single & in the caption as a shortcut mark, so a visible one
// has to be doubled.
template <typename Button>
Button* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new Button(caption, parent);
    b->setObjectName(name);
    return b;
}

// A sunken field for values the user can neither edit nor select.
QLabel* panel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The scale of 0 to 10 is the one the controller multiplies by 10 for the engine, so both have to
// change together. The page step is set to 1 because Qt's default of 10 would jump across the
// whole range.
QSlider* volumeSlider(QWidget* parent, const char* name)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(0, 10);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setPageStep(1);
    return slider;
}

// "System default" first (the empty name), then every device; a choice no
// longer listed (unplugged) stays, so that "Close" keeps it.
void fillDeviceBox(QComboBox* box, const QList<DeviceEntry>& devices, const QString& chosen)
{
    box->clear();
    // The visible text is only a label. The item's data holds the name that is stored, and here it
    // is empty, which stands for the default device.
    box->addItem("System default", QString());
    for (const DeviceEntry& device : devices)
        box->addItem(device.description, device.name);
    // For example, with "cam2" stored and only "cam1" plugged in, the box lists the default,
    // "cam1" and "cam2 (not connected)", with the last one selected.
    if (!chosen.isEmpty() && box->findData(chosen) < 0)
        box->addItem(chosen + " (not connected)", chosen);
    // The search gives -1 when nothing matches, which would leave the box with no selection; the
    // lower bound of 0 falls back to the default entry.
    box->setCurrentIndex(std::max(0, box->findData(chosen)));
}

// The width comes from a fixed count of 24 characters rather than from the longest entry, so a
// long device description does not stretch the window.
QComboBox* deviceBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(24);
    return box;
}

// The text can be selected, so the user can copy a device error, and it wraps because its length
// is not known beforehand.
QLabel* statusLine(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

OptionsWindow::OptionsWindow(OptionsContext context, QWidget* parent)
    : QWidget(parent, Qt::Dialog),
      controller_(std::move(context))
{
    setObjectName("frmOptions");
    setWindowTitle("Zorbi Properties");
    setWindowIcon(pictures::programIcon());

    tabProperties_ = new QTabWidget(this);
    tabProperties_->setObjectName("tabProperties");
    tabProperties_->addTab(buildPersonal(), "Personal");
    tabProperties_->addTab(buildGeneral(), "General");
    tabProperties_->addTab(buildVideo(), "Video");
    tabProperties_->addTab(buildAudio(), "Audio");

    auto* close = button<QPushButton>(this, "cmdClose", "Close");
    // The button goes through QWidget::close() and so reaches closeEvent() just as the title bar's
    // close box does, with the same identity check.
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    escapeClicks(*this, *close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabProperties_);
    layout->addWidget(close, 0, Qt::AlignRight);
    // Needs every page built, as it writes to widgets on all four tabs.
    showSettings();
    // What the user types first goes into the name, not to the tabs.
    txtName_->setFocus();
    // Centred by its frame: the first open is centred again once the window
    // manager has framed it.
    new FrameWatch(*this, [this](bool firstFrame) {
        // A maximised, minimised or full-screen window is left where it is.
        if (firstFrame && windowState() == Qt::WindowNoState)
            centre();
    });
}

OptionsWindow::~OptionsWindow() = default;

// This page has to stay the first tab: focusRefusedField() turns to index 0 to reach the four
// identity boxes. The length limits only stop further typing; the minimum lengths and the
// semicolon are checked on closing.
QWidget* OptionsWindow::buildPersonal()
{
    auto* page = new QWidget;
    auto* information = new QGroupBox("Information", page);
    txtName_ = textBox(information, "txtName", 40);
    txtEmail_ = textBox(information, "txtEmail", 40);
    txtLocation_ = textBox(information, "txtLocation", 30);
    txtComment_ = textBox(information, "txtComment", 30);
    auto* form = new QFormLayout(information);
    form->addRow("Name:", txtName_);
    form->addRow("E-Mail:", txtEmail_);
    form->addRow("Location:", txtLocation_);
    form->addRow("Comment:", txtComment_);
    auto* note = new QLabel(
        "This information is used to help others connect to you on a public User Directory.  "
        "E-Mail address is not Published.",
        information);
    note->setWordWrap(true);
    form->addRow(note);

    auto* directory = new QGroupBox("Directory", page);
    // Host and port share this one box. The controller joins them with a colon for display and
    // splits them again on closing.
    txtDirAddress_ = textBox(directory, "txtDirAddress");
    chkShowOnList_ =
        button<QCheckBox>(directory, "chkShowOnList", "Publish information on User Directory (except E-Mail)");
    auto* directoryForm = new QFormLayout(directory);
    directoryForm->addRow("Directory Address:", txtDirAddress_);
    directoryForm->addRow(chkShowOnList_);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(information);
    layout->addWidget(directory);
    layout->addStretch();
    return page;
}

// Nothing on this page is connected to a slot: a change here takes effect only when closing stores
// the form.
QWidget* OptionsWindow::buildGeneral()
{
    auto* page = new QWidget;
    auto* windows = new QGroupBox("Windows", page);
    chkRememberWin_ = button<QCheckBox>(windows, "chkRememberWin", "Remember window Status");
    chkMoveAllWin_ = button<QCheckBox>(windows, "chkMoveAllWin", "Move Self View with Main Window");
    chkSaveWinPos_ = button<QCheckBox>(windows, "chkSaveWinPos", "Save Main Window Position");
    chkKeepInTray_ =
        button<QCheckBox>(windows, "chkKeepInTray", "Keep running in the tray when the main window is closed");
    chkKeepInTray_->setToolTip("Where the desktop has a system tray: calls still reach you, and Quit ends Zorbi.");
    auto* windowsLayout = new QVBoxLayout(windows);
    windowsLayout->addWidget(chkRememberWin_);
    windowsLayout->addWidget(chkMoveAllWin_);
    windowsLayout->addWidget(chkSaveWinPos_);
    windowsLayout->addWidget(chkKeepInTray_);

    auto* calling = new QGroupBox("Calling", page);
    chkAutoAccept_ = button<QCheckBox>(calling, "chkAutoAccept", "Auto Accept Incoming Calls");
    chkSendWelcome_ = button<QCheckBox>(calling, "chkSendWelcome", "Send Welcome Message upon connection");
    txtWelcomeMsg_ = textBox(calling, "txtWelcomeMsg");
    // Uses the controller's own limit because formFromSettings() cuts its text to fit the same
    // three characters.
    txtAutoDecTime_ = textBox(calling, "txtAutoDecTime", OptionsController::kAutoDecTimeLength);
    // Room for five digits in the current font plus 12 pixels, so the box stays narrow whatever
    // the font size.
    txtAutoDecTime_->setMaximumWidth(txtAutoDecTime_->fontMetrics().horizontalAdvance("00000") + 12);
    auto* message = new QHBoxLayout;
    message->addWidget(new QLabel("Message:", calling));
    message->addWidget(txtWelcomeMsg_, 1);
    auto* autoDecline = new QHBoxLayout;
    autoDecline->addWidget(new QLabel("Number of Seconds for Auto-Decline (minumum 10)", calling));
    autoDecline->addWidget(txtAutoDecTime_);
    autoDecline->addStretch();
    auto* callingLayout = new QVBoxLayout(calling);
    callingLayout->addWidget(chkAutoAccept_);
    callingLayout->addWidget(chkSendWelcome_);
    callingLayout->addLayout(message);
    callingLayout->addLayout(autoDecline);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(windows);
    layout->addWidget(calling);
    layout->addStretch();
    return page;
}

// The three driver buttons open their dialogs at once, while a new camera choice waits for the
// window to close. The buttons' enabled state is not set here but in showVideoDevice(), from what
// the driver reports.
QWidget* OptionsWindow::buildVideo()
{
    auto* page = new QWidget;
    // The picture-quality choice is shown for its look only: the engine codes
    // colour, so nothing reads or sets these buttons.
    auto* quality = new QGroupBox("Quality", page);
    auto* optBW = button<QRadioButton>(quality, "optBW", "Black && White");
    auto* optColor = button<QRadioButton>(quality, "optColor", "Color");
    auto* qualityLayout = new QHBoxLayout(quality);
    qualityLayout->addWidget(optBW);
    qualityLayout->addWidget(optColor);

    auto* device = new QGroupBox("Device", page);
    pnlVidDevName_ = panel(device, "pnlVidDevName");
    pnlVidxSize_ = panel(device, "pnlVidxSize");
    pnlVidySize_ = panel(device, "pnlVidySize");
    pnlBitCount_ = panel(device, "pnlBitCount");
    pnlVidCompress_ = panel(device, "pnlVidCompress");
    cmdVidSource_ = button<QPushButton>(device, "cmdVidSource", "Source");
    cmdVidFormat_ = button<QPushButton>(device, "cmdVidFormat", "Format");
    cmdVidDisplay_ = button<QPushButton>(device, "cmdVidDisplay", "Display");
    connect(cmdVidSource_, &QPushButton::clicked, this, [this] { controller_.openSourceDialog(); });
    connect(cmdVidFormat_, &QPushButton::clicked, this, [this] { controller_.openFormatDialog(); });
    connect(cmdVidDisplay_, &QPushButton::clicked, this, [this] { controller_.openDisplayDialog(); });

    auto* grid = new QGridLayout(device);
    grid->addWidget(new QLabel("Name:", device), 0, 0);
    // The name spans the four columns that hold width, height, bit count and compression in the
    // row below.
    grid->addWidget(pnlVidDevName_, 0, 1, 1, 4);
    grid->addWidget(pnlVidxSize_, 1, 1);
    grid->addWidget(pnlVidySize_, 1, 2);
    grid->addWidget(pnlBitCount_, 1, 3);
    grid->addWidget(pnlVidCompress_, 1, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdVidSource_);
    buttons->addWidget(cmdVidFormat_);
    buttons->addWidget(cmdVidDisplay_);
    grid->addLayout(buttons, 2, 0, 1, 5);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(buildCameraChoice(page));
    layout->addWidget(quality);
    layout->addWidget(device);
    layout->addStretch();
    return page;
}

// Creates cmbCamera_ and its status line but leaves them empty; showDevices() fills both once all
// pages exist.
QWidget* OptionsWindow::buildCameraChoice(QWidget* page)
{
    auto* camera = new QGroupBox("Camera", page);
    cmbCamera_ = deviceBox(camera, "cmbCamera");
    cmbCamera_->setToolTip("The camera Zorbi captures from; a new choice is connected when you press Close.");
    lblCameraStatus_ = statusLine(camera, "lblCameraStatus");
    auto* form = new QFormLayout(camera);
    form->addRow("Camera:", cmbCamera_);
    form->addRow("Status:", lblCameraStatus_);
    return camera;
}

// Choosing an entry opens nothing. The names are read by form() on closing, and the status line
// below the boxes is hidden while it has no text.
QWidget* OptionsWindow::buildSoundDevices(QWidget* page)
{
    auto* devices = new QGroupBox("Devices", page);
    devices->setToolTip("A new choice is used the next time the device opens: the next call or microphone test.");
    cmbMicrophone_ = deviceBox(devices, "cmbMicrophone");
    cmbSpeaker_ = deviceBox(devices, "cmbSpeaker");
    cmbRinger_ = deviceBox(devices, "cmbRinger");
    lblSoundStatus_ = statusLine(devices, "lblSoundStatus");
    auto* form = new QFormLayout(devices);
    form->addRow("Microphone:", cmbMicrophone_);
    form->addRow("Speaker:", cmbSpeaker_);
    form->addRow("Ringer:", cmbRinger_);
    form->addRow(lblSoundStatus_);
    return devices;
}

// Mixes two kinds of control: the speaker slider, the compression buttons and the test buttons act
// at once, while the device choices and the two microphone check boxes wait for closing. Closing
// therefore does not undo or repeat a volume or quality change.
QWidget* OptionsWindow::buildAudio()
{
    auto* page = new QWidget;
    auto* volume = new QGroupBox("Volume", page);
    slider1_ = volumeSlider(volume, "Slider1");
    // The microphone level slider is shown for its look only: the sound
    // devices have no input gain, so it sets nothing.
    auto* slider2 = volumeSlider(volume, "Slider2");
    // This signal also fires when the program moves the slider, which is why refreshOnActivation()
    // blocks it while showing the engine's value.
    connect(slider1_, &QSlider::valueChanged, this, [this](int value) { controller_.setSpeaker(value); });
    auto* volumeGrid = new QGridLayout(volume);
    volumeGrid->addWidget(new QLabel("Low", volume), 0, 1, Qt::AlignLeft);
    volumeGrid->addWidget(new QLabel("High", volume), 0, 2, Qt::AlignRight);
    volumeGrid->addWidget(new QLabel("Speaker:", volume), 1, 0);
    volumeGrid->addWidget(slider1_, 1, 1, 1, 2);
    volumeGrid->addWidget(new QLabel("Microphone:", volume), 2, 0);
    volumeGrid->addWidget(slider2, 2, 1, 1, 2);

    auto* compression = new QGroupBox("Compression", page);
    optPhoneQ_ = button<QRadioButton>(compression, "optPhoneQ", "Phone Quality (13.2 kbps)");
    optRadioQ_ = button<QRadioButton>(compression, "optRadioQ", "Radio Quality (6.6 kbps)");
    // Buttons in one group box exclude each other, so a switch toggles both: one goes off and the
    // other on. Acting only on the one going on gives a single call to the engine side for each
    // change.
    connect(optPhoneQ_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            controller_.setPhoneQuality(true);
    });
    connect(optRadioQ_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            controller_.setPhoneQuality(false);
    });
    auto* compressionLayout = new QVBoxLayout(compression);
    compressionLayout->addWidget(optPhoneQ_);
    compressionLayout->addWidget(optRadioQ_);

    auto* test = new QGroupBox("Test Audio", page);
    auto* record = button<QPushButton>(test, "cmdAudioRec", "Record");
    auto* stop = button<QPushButton>(test, "cmdAudioStop", "Stop");
    auto* play = button<QPushButton>(test, "cmdAudioPlay", "Play");
    connect(record, &QPushButton::clicked, this, [this] { controller_.record(); });
    connect(stop, &QPushButton::clicked, this, [this] { controller_.stop(); });
    connect(play, &QPushButton::clicked, this, [this] { controller_.play(); });
    auto* hint = new QLabel("Press Record, Talk into your Mic, press Stop then press Play", test);
    hint->setWordWrap(true);
    pbrAudioTest_ = new QProgressBar(test);
    pbrAudioTest_->setObjectName("pbrAudioTest");
    pbrAudioTest_->setRange(0, 40);
    pbrAudioTest_->setTextVisible(false);
    auto* testGrid = new QGridLayout(test);
    testGrid->addWidget(record, 0, 0);
    testGrid->addWidget(stop, 0, 1);
    testGrid->addWidget(play, 0, 2);
    testGrid->addWidget(hint, 1, 0, 1, 3);
    testGrid->addWidget(pbrAudioTest_, 2, 0, 1, 3);

    // Stored, and given to the audio engine, on "Close".
    auto* processing = new QGroupBox("Microphone", page);
    chkEchoCancel_ = button<QCheckBox>(processing, "chkEchoCancel", "Echo cancellation");
    chkNoiseSuppress_ = button<QCheckBox>(processing, "chkNoiseSuppress", "Noise suppression");
    auto* processingLayout = new QHBoxLayout(processing);
    processingLayout->addWidget(chkEchoCancel_);
    processingLayout->addWidget(chkNoiseSuppress_);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(buildSoundDevices(page));
    layout->addWidget(volume);
    layout->addWidget(compression);
    layout->addWidget(processing);
    layout->addWidget(test);
    layout->addStretch();
    return page;
}

// Reads the form once and passes it on, so the texts and the device boxes show the same state of
// the record. The device lists come before centring because they can change the window's size.
void OptionsWindow::showSettings()
{
    const OptionsForm form = controller_.formFromSettings();
    showForm(form);
    showDevices(form);
    showVideoDevice();
    // Centred once the lists have their size.
    centre();
    {
        // Checking one button unchecks the other, and either signal could reach the controller.
        // Both are blocked until the end of this scope, so showing the current quality does not
        // set it again.
        const QSignalBlocker phone(optPhoneQ_);
        const QSignalBlocker radio(optRadioQ_);
        (controller_.phoneQuality() ? optPhoneQ_ : optRadioQ_)->setChecked(true);
    }
    pbrAudioTest_->setValue(0);
}

// Works on the frame rather than the client area, since move() places the frame's top left corner.
// The size is settled first: a frame 400 wide on a screen 1000 wide starts at about 300, and
// growing afterwards would push it off centre. Without a screen the window stays where it is.
void OptionsWindow::centre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    adjustSize();
    QRect frame = frameGeometry();
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
}

// Leaves out the four device boxes, which need the lists of devices as well as the form;
// showDevices() fills those.
void OptionsWindow::showForm(const OptionsForm& form)
{
    txtName_->setText(form.name);
    txtEmail_->setText(form.email);
    txtLocation_->setText(form.location);
    txtComment_->setText(form.comment);
    txtDirAddress_->setText(form.dirAddress);
    chkAutoAccept_->setChecked(form.autoAccept);
    chkSendWelcome_->setChecked(form.sendWelcome);
    chkEchoCancel_->setChecked(form.echoCancel);
    chkNoiseSuppress_->setChecked(form.noiseSuppress);
    chkSaveWinPos_->setChecked(form.saveWinPos);
    chkMoveAllWin_->setChecked(form.moveAllWin);
    chkRememberWin_->setChecked(form.rememberWin);
    chkKeepInTray_->setChecked(form.keepInTray);
    txtWelcomeMsg_->setText(form.welcomeMsg);
    txtAutoDecTime_->setText(form.autoDecTime);
    chkShowOnList_->setChecked(form.showOnList);
    // Each text shows from its start.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->home(false);
}

// The counterpart of showForm() and showDevices(). A new option has to be read here too: the
// controller stores the whole form on closing, so a field left out would overwrite the setting
// with its default.
OptionsForm OptionsWindow::form() const
{
    OptionsForm form;
    form.name = txtName_->text();
    form.email = txtEmail_->text();
    form.location = txtLocation_->text();
    form.comment = txtComment_->text();
    form.dirAddress = txtDirAddress_->text();
    form.showOnList = chkShowOnList_->isChecked();
    form.rememberWin = chkRememberWin_->isChecked();
    form.moveAllWin = chkMoveAllWin_->isChecked();
    form.saveWinPos = chkSaveWinPos_->isChecked();
    form.keepInTray = chkKeepInTray_->isChecked();
    form.autoAccept = chkAutoAccept_->isChecked();
    form.sendWelcome = chkSendWelcome_->isChecked();
    form.echoCancel = chkEchoCancel_->isChecked();
    form.noiseSuppress = chkNoiseSuppress_->isChecked();
    form.welcomeMsg = txtWelcomeMsg_->text();
    form.autoDecTime = txtAutoDecTime_->text();
    // The data is the stored device name, not the text on show, so a camera marked "(not
    // connected)" is read back under its plain name.
    form.camera = cmbCamera_->currentData().toString();
    form.microphone = cmbMicrophone_->currentData().toString();
    form.speaker = cmbSpeaker_->currentData().toString();
    form.ringer = cmbRinger_->currentData().toString();
    return form;
}

// Speaker and ringer choose from the same list of output devices but keep separate choices.
void OptionsWindow::showDevices(const OptionsForm& form)
{
    const DeviceLists devices = controller_.devices();
    fillDeviceBox(cmbCamera_, devices.cameras, form.camera);
    fillDeviceBox(cmbMicrophone_, devices.microphones, form.microphone);
    fillDeviceBox(cmbSpeaker_, devices.speakers, form.speaker);
    fillDeviceBox(cmbRinger_, devices.speakers, form.ringer);
    // Scripts and tests choose through the environment, above the lists.
    if (cameraOverridden())
        cmbCamera_->setToolTip("ZORBI_VIDEO_DRIVER chooses the camera while it is set.");
    if (soundOverridden())
        for (QComboBox* box : {cmbMicrophone_, cmbSpeaker_, cmbRinger_})
            box->setToolTip("ZORBI_ALSA_DEVICE chooses the sound device while it is set.");
    showDeviceStatus();
}

// Hiding the empty sound line keeps it from taking up a blank row, as happens when there is no
// media loop to ask.
void OptionsWindow::showDeviceStatus()
{
    lblCameraStatus_->setText(controller_.cameraStatus());
    const QString sound = controller_.soundStatus();
    lblSoundStatus_->setText(sound);
    lblSoundStatus_->setVisible(!sound.isEmpty());
}

// A device without a given dialog has that button greyed out. When no device is present, all three
// are disabled and the size fields are blank.
void OptionsWindow::showVideoDevice()
{
    const VideoDevicePanel device = controller_.videoDevice();
    pnlVidDevName_->setText(device.name);
    pnlVidxSize_->setText(device.xSize);
    pnlVidySize_->setText(device.ySize);
    pnlBitCount_->setText(device.bitCount);
    pnlVidCompress_->setText(device.compress);
    cmdVidSource_->setEnabled(device.source);
    cmdVidFormat_->setEnabled(device.format);
    cmdVidDisplay_->setEnabled(device.display);
}

// The controller goes first, because activated() fetches a frame and the camera's status is read
// after it. Changes made in one of the driver's dialogs show up here when the window becomes
// active again.
void OptionsWindow::refreshOnActivation()
{
    const int speaker = controller_.activated();
    showVideoDevice();
    showDeviceStatus();
    // Showing the engine's volume must not set it.
    const QSignalBlocker blocker(slider1_);
    // Unblocked, an engine volume of 75 would show as 7 and then be written back as 70.
    slider1_->setValue(speaker);
}

// Qt sends this event both when the window gains activation and when it loses it; the second test
// keeps only the gain.
void OptionsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        refreshOnActivation();
}

// The field's number indexes the array, so the boxes must stay in the order of IdentityField:
// EMail is 1 and picks txtEmail_. The tab is turned first, as a box on a hidden page cannot take
// the focus visibly.
void OptionsWindow::focusRefusedField()
{
    const auto refused = controller_.refused();
    if (!refused)
        return;
    QLineEdit* const boxes[] = {txtName_, txtEmail_, txtLocation_, txtComment_};
    tabProperties_->setCurrentIndex(0);  // "Personal" holds them all
    boxes[int(refused->field)]->setFocus();
}

// On a refusal the controller has stored nothing and has passed on its message, so the window
// stays open with the user's edits intact and the cursor in the box at fault.
void OptionsWindow::closeEvent(QCloseEvent* event)
{
    // The close box is "Close": the identity is checked all the same.
    if (!controller_.close(form())) {
        event->ignore();
        focusRefusedField();
        return;
    }
    event->accept();
    // Sent only after a successful close, while the event is still being handled, so the settings
    // are already stored when a slot runs.
    emit closed();
}

}  // namespace zorbi
