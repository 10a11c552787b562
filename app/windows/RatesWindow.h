// frmRates ("Data Rates"): five readouts, written by the media loop whether
// or not the window shows. It sits beside the main window, below the self view.
#pragma once

#include "media/RateReadout.h"

#include <QWidget>

#include <array>

class QLabel;

namespace zorbi {

class RatesWindow : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` and `selfView` decide where the window goes.
    RatesWindow(const QWidget& mainWindow, const QWidget& selfView, QWidget* parent = nullptr);

    void setReadout(RateReadout readout, const QString& caption);
    QString readout(RateReadout readout) const;

    // Beside the main window (right, or left when that would pass the
    // screen's right edge), at its top plus the self view's height.
    void place();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    const QWidget& main_;
    const QWidget& self_;
    std::array<QLabel*, 5> panels_{};
};

}  // namespace zorbi
