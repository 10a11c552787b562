/*
 * Builds the fixed-size About window, with a logo, three sunken text panels and an OK button that
 * closes it. Everything is set up in the constructor, and no state is kept afterwards.
 */
#include "windows/AboutWindow.h"

#include "windows/Pictures.h"
#include "windows/ProgramVersion.h"
#include "windows/WindowKeys.h"
#include "windows/WindowPlacement.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorbi {

// Qt::Dialog makes this a window of its own even when it has a parent; without the flag it would
// be embedded in that parent.
AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    setObjectName("frmAbout");
    setWindowTitle("About Zorbi");
    setWindowIcon(pictures::programIcon());

    auto* logo = new QLabel(this);
    logo->setFixedSize(160, 120);
    pictures::show(logo, "imgZorbiLogo");

    // The label gets its parent here, so Qt deletes it together with the window.
    auto panel = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return label;
    };

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("cmdOK");
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    escapeClicks(*this, *ok);
    enterClicks(*this, *ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addWidget(panel("pnlVersion", versionCaption()));
    layout->addWidget(panel("pnlZorbi1", "Zorbi for Windows 95/NT"));
    layout->addWidget(panel("pnlZorbi2", "Technical support: see Help > Contents, or write to support@zorbi.example"));
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // The size hint is complete only once every widget is in the layout, and centring needs the
    // final size, so these two calls come last, in this order.
    setFixedSize(sizeHint());
    centreOnScreen(this);
}

}  // namespace zorbi
