// frmConnect ("Zorbi Connection"): the user list of the directory, the
// directory box, the address box and the buttons that place calls. The
// window shows the directory client's lists and forwards what the user does
// to its ConnectController.
#pragma once

#include "directory/ConnectController.h"
#include "settings/ProgramValues.h"
#include "settings/SettingsStore.h"

#include <QTimer>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;

namespace zorbi {

class DirectoryClient;

class ConnectWindow : public QWidget {
    Q_OBJECT
public:
    ConnectWindow(DirectoryClient& directory, Settings& settings, const ProgramValues& values,
                  QWidget* parent = nullptr);

    ConnectController& controller() { return controller_; }

    // Status bar panel 1..3: local address, status text, clock.
    QString statusPanelText(int panel) const;
    // The list entry (1..200) of the selected row, 0 when none is selected.
    int selectedEntry() const;

    // Closes the window for good (shut-down); the close box only hides it.
    void unload();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildListing();
    void buildCalling();
    void showUsers();
    void showDirectories();
    void copySelectedAddress();
    void showClock();

    DirectoryClient& directory_;
    ConnectController controller_;
    QTimer clock_;
    bool unloading_ = false;

    QGroupBox* fraUserListing_ = nullptr;
    QComboBox* cboDirectory_ = nullptr;
    QLabel* pnlOnline_ = nullptr;
    QLabel* pnlListed_ = nullptr;
    QTreeWidget* listView1_ = nullptr;
    QLineEdit* txtConnectID_ = nullptr;
    QPushButton* cmdRefresh_ = nullptr;
    QPushButton* cmdSelfConnect_ = nullptr;
    QPushButton* cmdConnect_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
    QStatusBar* barStatus_ = nullptr;
    QLabel* panels_[3] = {};
};

}  // namespace zorbi
