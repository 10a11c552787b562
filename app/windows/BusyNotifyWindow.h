// frmBusyNotify ("Zorbi Incoming Call..."): tells the user who was just sent
// a busy answer, and closes itself after four seconds.
#pragma once

#include "windows/CallWindowParts.h"

#include <QTimer>
#include <QWidget>

namespace zorbi {

class BusyNotifyWindow : public QWidget {
    Q_OBJECT
public:
    explicit BusyNotifyWindow(QWidget* parent = nullptr);

    // Shows the caller in the top right corner; tmrCloseMe closes the window
    // after `closeAfterMs`.
    void notify(const QString& name, const QString& location, int closeAfterMs);

    const CallerPanel& caller() const { return *caller_; }
    QTimer& tmrCloseMe() { return tmrCloseMe_; }

private:
    CallerPanel* caller_ = nullptr;
    QTimer tmrCloseMe_;
};

}  // namespace zorbi
