/*
 * Lets the user pick a file, sends its name to the peer and shows the transfer window. start()
 * gets a path from the replaceable chooser and passes it to offer(), which can also be called
 * directly. The window is made on the first offer and kept for later ones.
 */
#include "tools/FileTransfer.h"

#include "peer/PeerLink.h"
#include "tools/FileTransferWindow.h"
#include "windows/WindowPlacement.h"

#include <QFileDialog>
#include <QFileInfo>

namespace zorbi {

FileTransfer::FileTransfer(PeerLink& link, QObject* parent)
    : QObject(parent),
      link_(link),
      chooser_(&FileTransfer::chooseWithDialog)
{
}

// Defined here because unique_ptr needs the complete FileTransferWindow to delete it.
FileTransfer::~FileTransfer() = default;

QString FileTransfer::chooseWithDialog()
{
    // The filter's captions as users know them; a caption whose own
    // parentheses do not read as patterns gets its patterns after it.
    return QFileDialog::getOpenFileName(nullptr, "File Transfer", QString(),
                                        "TextFiles(*.txt);;Pictures(*.bmp, *.jpg) (*.bmp *.jpg);;All Files (*)");
}

void FileTransfer::start()
{
    // An unset chooser counts as a cancelled dialog.
    const QString path = chooser_ ? chooser_() : QString();
    if (path.isEmpty())
        return;
    offer(path);
}

QString FileTransfer::noticeFor(const QString& path)
{
    // fileName() drops the folders: "/data/notes/a.txt" gives "FST;a.txt;;".
    return "FST;" + QFileInfo(path).fileName() + ";;";
}

void FileTransfer::offer(const QString& path)
{
    if (link_.controlConnected())
        link_.sendControl(noticeFor(path));
    if (!window_) {
        window_ = std::make_unique<FileTransferWindow>();
        // Cancel only hides the window, so window_ stays valid for the next offer.
        connect(window_.get(), &FileTransferWindow::cancelPressed, window_.get(), &FileTransferWindow::unload);
    }
    // Must come before the two captions set below, which load() would overwrite.
    if (!window_->isVisible())
        window_->load();
    window_->setStatus("Notifying Remote user of File transfer");
    window_->setTransferred("(0K/10004K)");
    window_->adjustSize();
    centreOnScreen(window_.get());
    window_->show();
    window_->raise();
}

}  // namespace zorbi
