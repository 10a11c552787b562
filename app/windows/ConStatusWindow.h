// frmConStatus ("Connecting..."): who is being called, how the attempt is
// going, how long it has taken, and Cancel (which becomes OK once the attempt
// is over). The one-second timer and what it shows are decided by CallSetup.
#pragma once

#include "windows/CallWindowParts.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace zorbi {

class ConStatusWindow : public QWidget {
    Q_OBJECT
public:
    explicit ConStatusWindow(QWidget* parent = nullptr);

    // Fills in the caller panels, starts tmrSecond and shows the window centred.
    void load(const QString& name, const QString& location, int secondMs);
    void unload();

    // Who is being called, once an e-mail look-up has named them.
    CallerPanel& caller() { return *caller_; }
    void setStatus(const QString& text);
    void setSeconds(const QString& text);
    void setButtonCaption(const QString& caption);

    QString status() const;
    QString seconds() const;
    QString buttonCaption() const;
    const CallerPanel& caller() const { return *caller_; }
    QTimer& tmrSecond() { return tmrSecond_; }

signals:
    void cancelPressed();
    void secondElapsed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CallerPanel* caller_ = nullptr;
    QLabel* pnlConStatus_ = nullptr;
    QLabel* pnlSecond_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QTimer tmrSecond_;
};

}  // namespace zorbi
