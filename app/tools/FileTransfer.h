// Offering a file to the peer: the notice "FST;" name ";;" on the control
// connection and the file-transfer window. The file itself never travels.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace zorbi {

class FileTransferWindow;
class PeerLink;

class FileTransfer : public QObject {
    Q_OBJECT
public:
    // Asks the user for a file; an empty result means the dialog was cancelled.
    using FileChooser = std::function<QString()>;

    explicit FileTransfer(PeerLink& link, QObject* parent = nullptr);
    ~FileTransfer() override;

    // The open-file dialog of the Tools menu's "File Transfer" item.
    static QString chooseWithDialog();
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

    // The menu item: choose a file, then offer it.
    void start();
    // Offers the file at `path` (tell the peer if a call is up, show the window).
    void offer(const QString& path);

    FileTransferWindow* window() const { return window_.get(); }

    // The notice for a file at `path`: only its name, then an empty field.
    static QString noticeFor(const QString& path);

private:
    PeerLink& link_;
    FileChooser chooser_;
    std::unique_ptr<FileTransferWindow> window_;
};

}  // namespace zorbi
