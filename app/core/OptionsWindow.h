// frmOptions ("Zorbi Properties"): the user's identity as far as this window
// is built so far; closing it copies the fields into the settings record.
#pragma once

#include <QWidget>

class QLineEdit;
struct Settings;

namespace zorbi {

class OptionsWindow : public QWidget {
    Q_OBJECT
public:
    explicit OptionsWindow(Settings& settings, QWidget* parent = nullptr);

    // Shows the record's current values.
    void showSettings();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Settings& settings_;
    QLineEdit* txtName_ = nullptr;
    QLineEdit* txtEmail_ = nullptr;
    QLineEdit* txtLocation_ = nullptr;
    QLineEdit* txtComment_ = nullptr;
};

}  // namespace zorbi
