// frmLog ("Zorbi Log"): the activity log's entries, oldest first, with
// "Clear Log" and "Close". Closing it by hand only hides it; unloading it at
// shut-down saves the log.
#pragma once

#include "settings/ActivityLog.h"

#include <QWidget>

class QFrame;
class QGroupBox;
class QListView;
class QPushButton;
class QStringListModel;

namespace zorbi {

class LogWindow : public QWidget {
    Q_OBJECT
public:
    LogWindow(ActivityLog& log, QString path, QWidget* parent = nullptr);

    // Saves the log to its file and closes the window for good.
    ActivityLog::SaveResult unload();

    // Asks "Are you sure you want to clear the Activity log?" (without
    // blocking); Yes empties the list, the file is rewritten at the next save.
    void askToClear();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refill();
    void append(const QString& entry);
    void centre();
    void layOut();

    ActivityLog& log_;
    QString path_;
    bool unloading_ = false;
    QStringListModel* entries_ = nullptr;
    QGroupBox* fraActivity_ = nullptr;
    QListView* lstActivity_ = nullptr;
    QPushButton* cmdClear_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
};

}  // namespace zorbi
