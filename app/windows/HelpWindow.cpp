/*
 * Shows HTML help pages in a text browser inside a top-level window. Each open looks for the help
 * folder afresh, picks one of two pages from the command, loads it and brings the window to the
 * front. The name set beforehand goes only into the title.
 */
#include "windows/HelpWindow.h"

#include "windows/Pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace zorbi {

namespace {

// Installed beside the program as share/zorbi/help; built in as :/help.
QString helpFolder()
{
    const QString installed = QCoreApplication::applicationDirPath() + "/../share/zorbi/help";
    if (QFileInfo::exists(installed + "/index.html"))
        return QDir(installed).canonicalPath();
    return ":/help";
}

}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("frmHelp");
    setWindowTitle("Zorbi Help");
    setWindowIcon(pictures::programIcon());
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("txtHelp");
    browser_->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(560, 520);
}

void HelpWindow::setHelpFile(const QString& name)
{
    helpFile_ = name;
}

void HelpWindow::open(int command)
{
    const QString folder = helpFolder();
    browser_->setSearchPaths({folder});
    const QString page = command == kFinder ? "topics.html" : "index.html";
    const QString path = folder + "/" + page;
    // A folder starting with a colon is a Qt resource path, which needs the qrc scheme as a URL:
    // :/help/index.html becomes qrc:/help/index.html. A folder on disk becomes a file URL.
    browser_->setSource(folder.startsWith(':') ? QUrl("qrc" + path) : QUrl::fromLocalFile(path));
    setWindowTitle(QString("Zorbi Help - %1").arg(helpFile_));
    show();
    raise();
    activateWindow();
}

QString HelpWindow::currentPage() const
{
    return browser_->source().fileName();
}

}  // namespace zorbi
