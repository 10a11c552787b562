/*
 * Shows one text at a time in a dialog that does not block, as information or as an error
 * according to the kind given at construction, and reports through acknowledged() when the user
 * presses OK.
 */
#include "windows/MessageWindow.h"

#include "windows/Pictures.h"
#include "windows/WindowPlacement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zorbi {

MessageWindow::MessageWindow(Kind kind, QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    const bool error = kind == Kind::Error;
    setObjectName(error ? "frmErrorMsg" : "frmMessage");
    setWindowTitle(error ? "Zorbi Error" : "Zorbi Information");
    setWindowIcon(pictures::programIcon());

    auto* icon = new QLabel(this);
    icon->setPixmap(
        style()->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);

    pnlMessage_ = new QLabel(this);
    pnlMessage_->setObjectName("pnlMessage");
    pnlMessage_->setWordWrap(true);
    pnlMessage_->setMinimumWidth(300);
    pnlMessage_->setTextFormat(Qt::PlainText);
    pnlMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("cmdOK");
    ok->setDefault(true);
    // Closing comes first, so a slot on acknowledged() finds the window already gone from the
    // screen; the title bar's close box emits nothing.
    connect(ok, &QPushButton::clicked, this, [this] {
        close();
        emit acknowledged();
    });

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(pnlMessage_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

void MessageWindow::showText(const QString& text)
{
    // The size follows the new text and the position follows the size, so these calls keep their
    // order.
    pnlMessage_->setText(text);
    adjustSize();
    centreOnScreen(this);
    show();
    raise();
}

QString MessageWindow::text() const
{
    return pnlMessage_->text();
}

}  // namespace zorbi
