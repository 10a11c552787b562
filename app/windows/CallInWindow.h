// frmCallIn ("Zorbi Incoming Call..."): who is calling, YES / NO, the Auto
// Accept box and the count-down text. Its one-second timer tmrCloseMe only
// reports; CallSetup decides what each second does.
#pragma once

#include "windows/CallWindowParts.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace zorbi {

class CallInWindow : public QWidget {
    Q_OBJECT
public:
    explicit CallInWindow(QWidget* parent = nullptr);

    // The window's load: the box takes the auto-accept setting, the message
    // and buttons their first state, and tmrCloseMe starts.
    void load(bool autoAccept, int secondMs);
    CallerPanel& caller() { return *caller_; }
    // Shows the window in the top right corner of the screen.
    void present();
    void unload();

    void setMessage(const QString& text);
    void setButtonsEnabled(bool enabled);

    QString message() const;
    bool autoAcceptChecked() const;
    bool buttonsEnabled() const;
    const CallerPanel& caller() const { return *caller_; }
    QTimer& tmrCloseMe() { return tmrCloseMe_; }

signals:
    void yesPressed();
    void noPressed();
    void secondElapsed();
    // The close box: the window goes without an answer.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CallerPanel* caller_ = nullptr;
    QLabel* lblCallMessage_ = nullptr;
    QCheckBox* chkAutoAccept_ = nullptr;
    QPushButton* cmdCallYes_ = nullptr;
    QPushButton* cmdCallNo_ = nullptr;
    QTimer tmrCloseMe_;
};

}  // namespace zorbi
