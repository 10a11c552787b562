/*
 * Edits four identity fields of a settings record that the caller owns and that must outlive the
 * window. The constructor builds the widgets and fills them through showSettings(); from then on
 * edits stay in the widgets alone. closeEvent() writes all four back and then emits closed(), so
 * the title bar's close box keeps the edits just as the button does.
 */
#include "core/OptionsWindow.h"

#include "core/Pictures.h"
#include "core/SettingsStore.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zorbi {

OptionsWindow::OptionsWindow(Settings& settings, QWidget* parent)
    : QWidget(parent, Qt::Dialog), settings_(settings)
{
    setObjectName("frmOptions");
    setWindowTitle("Zorbi Properties");
    setWindowIcon(pictures::programIcon());

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName("tabProperties");
    auto* personal = new QWidget(tabs);
    tabs->addTab(personal, "Personal");

    auto field = [](QWidget* parent, const char* name, int maxLength) {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(name);
        // The limit holds for setText() too: a stored name of 45 characters shows its first 40,
        // and closing writes those 40 back.
        edit->setMaxLength(maxLength);
        return edit;
    };
    auto* information = new QGroupBox("Information", personal);
    txtName_ = field(information, "txtName", 40);
    txtEmail_ = field(information, "txtEmail", 40);
    txtLocation_ = field(information, "txtLocation", 30);
    txtComment_ = field(information, "txtComment", 30);
    auto* form = new QFormLayout(information);
    form->addRow("Name:", txtName_);
    form->addRow("E-Mail:", txtEmail_);
    form->addRow("Location:", txtLocation_);
    form->addRow("Comment:", txtComment_);
    auto* note = new QLabel("This information is used to help others connect to you on a public User Directory.  "
                            "E-Mail address is not Published.",
                            information);
    note->setWordWrap(true);
    form->addRow(note);
    auto* personalLayout = new QVBoxLayout(personal);
    personalLayout->addWidget(information);
    personalLayout->addStretch();

    auto* close = new QPushButton("Close", this);
    close->setObjectName("cmdClose");
    // Goes through QWidget::close() so that closeEvent() runs; merely hiding the window would not
    // store the edits.
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(close, 0, Qt::AlignRight);
    showSettings();
}

// Replaces whatever has been typed since the last close.
void OptionsWindow::showSettings()
{
    txtName_->setText(settings_.Name);
    txtEmail_->setText(settings_.EMail);
    txtLocation_->setText(settings_.Location);
    txtComment_->setText(settings_.Comment);
}

void OptionsWindow::closeEvent(QCloseEvent* event)
{
    settings_.Name = txtName_->text();
    settings_.EMail = txtEmail_->text();
    settings_.Location = txtLocation_->text();
    settings_.Comment = txtComment_->text();
    event->accept();
    // Emitted last, so that a directly connected slot already finds the new values in the record.
    emit closed();
}

}  // namespace zorbi
