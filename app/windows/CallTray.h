// The program's icon in the desktop's system tray, where there is one: its
// picture and tooltip show the call state (idle, ringing, in a call), a click
// brings the main window back, and its menu shows the window or quits.
#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

namespace zorbi {

class CallTray : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Ringing, InCall };

    explicit CallTray(QObject* parent = nullptr);
    ~CallTray() override;

    // Whether the desktop shows a tray now; a panel may come and go.
    bool isAvailable() const;
    // Shows the icon if there is a tray now (a panel started after the
    // program brings one); whether the icon is there to come back from.
    bool showIfAvailable();

    void setRinging(const QString& name, const QString& location);
    void stopRinging();
    void setInCall(bool inCall);

    State state() const;
    QString toolTip() const { return icon_.toolTip(); }
    // The picture source the icon shows (see pictures::icon).
    QString pictureName() const { return pictureName_; }
    QMenu& menu() { return *menu_; }

signals:
    void showWindowRequested();
    void quitRequested();

private:
    void showState();

    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon icon_;
    QString pictureName_;
    QString caller_;
    bool ringing_ = false;
    bool inCall_ = false;
};

}  // namespace zorbi
