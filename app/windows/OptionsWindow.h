// frmOptions ("Zorbi Properties"): the settings record for editing on four
// tabs, the camera and sound devices to choose from, and the live speaker,
// speech-quality, capture-driver and microphone test controls. What the controls do is OptionsController's.
#pragma once

#include "windows/OptionsController.h"

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace zorbi {

class OptionsWindow : public QWidget {
    Q_OBJECT
public:
    explicit OptionsWindow(OptionsContext context, QWidget* parent = nullptr);
    ~OptionsWindow() override;

    // Opening: centred, filled from the record and the devices.
    void showSettings();
    // Becoming active: a frame fetched, the device and the speaker read again.
    void refreshOnActivation();

    OptionsController& controller() { return controller_; }
    OptionsForm form() const;

signals:
    void closed();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildPersonal();
    QWidget* buildGeneral();
    QWidget* buildVideo();
    QWidget* buildAudio();
    QWidget* buildCameraChoice(QWidget* page);
    QWidget* buildSoundDevices(QWidget* page);
    void showForm(const OptionsForm& form);
    // The device lists read afresh, each with the form's choice selected.
    void showDevices(const OptionsForm& form);
    void showDeviceStatus();
    void showVideoDevice();
    void centre();
    // "Close" refused the identity: the box at fault takes the focus.
    void focusRefusedField();

    OptionsController controller_;
    QTabWidget* tabProperties_ = nullptr;
    QLineEdit* txtName_ = nullptr;
    QLineEdit* txtEmail_ = nullptr;
    QLineEdit* txtLocation_ = nullptr;
    QLineEdit* txtComment_ = nullptr;
    QLineEdit* txtDirAddress_ = nullptr;
    QCheckBox* chkShowOnList_ = nullptr;
    QCheckBox* chkRememberWin_ = nullptr;
    QCheckBox* chkMoveAllWin_ = nullptr;
    QCheckBox* chkSaveWinPos_ = nullptr;
    QCheckBox* chkKeepInTray_ = nullptr;
    QCheckBox* chkAutoAccept_ = nullptr;
    QCheckBox* chkSendWelcome_ = nullptr;
    QLineEdit* txtWelcomeMsg_ = nullptr;
    QLineEdit* txtAutoDecTime_ = nullptr;
    QLabel* pnlVidDevName_ = nullptr;
    QLabel* pnlVidxSize_ = nullptr;
    QLabel* pnlVidySize_ = nullptr;
    QLabel* pnlBitCount_ = nullptr;
    QLabel* pnlVidCompress_ = nullptr;
    QPushButton* cmdVidSource_ = nullptr;
    QPushButton* cmdVidFormat_ = nullptr;
    QPushButton* cmdVidDisplay_ = nullptr;
    QSlider* slider1_ = nullptr;
    QRadioButton* optPhoneQ_ = nullptr;
    QRadioButton* optRadioQ_ = nullptr;
    QProgressBar* pbrAudioTest_ = nullptr;
    QCheckBox* chkEchoCancel_ = nullptr;
    QCheckBox* chkNoiseSuppress_ = nullptr;
    QComboBox* cmbCamera_ = nullptr;
    QLabel* lblCameraStatus_ = nullptr;
    QComboBox* cmbMicrophone_ = nullptr;
    QComboBox* cmbSpeaker_ = nullptr;
    QComboBox* cmbRinger_ = nullptr;
    QLabel* lblSoundStatus_ = nullptr;
};

}  // namespace zorbi
