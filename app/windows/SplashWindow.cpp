/*
 * Builds the start-up window: a fixed-size logo above a sunken version caption. The window hints
 * leave a title bar without a close button, so the user gets no button to dismiss it.
 */
#include "windows/SplashWindow.h"

#include "windows/Pictures.h"
#include "windows/ProgramVersion.h"
#include "windows/WindowPlacement.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zorbi {

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("frmSplash");
    setWindowTitle("Initializing...Please Wait");
    setWindowIcon(pictures::programIcon());

    auto* logo = new QLabel(this);
    logo->setObjectName("imgLogo");
    logo->setFixedSize(320, 240);
    pictures::show(logo, "imgZorbiLogo");

    auto* version = new QLabel(versionCaption(), this);
    version->setObjectName("pnlVersion");
    version->setAlignment(Qt::AlignCenter);
    version->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addWidget(version);
    // The size is fixed only once the layout holds both labels, and before centring, which works
    // from the window's current size.
    setFixedSize(sizeHint());
    centreOnScreen(this);
}

}  // namespace zorbi
