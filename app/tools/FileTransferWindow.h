// frmFileTrans ("File Transfer"): the state of a file offered to the peer.
// Its figures keep the values they are given when it opens.
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace zorbi {

class FileTransferWindow : public QWidget {
    Q_OBJECT
public:
    explicit FileTransferWindow(QWidget* parent = nullptr);

    // Back to the window's first captions; tmrTrans runs.
    void load();
    void unload();

    void setStatus(const QString& text);
    void setTransferred(const QString& text);

    QString status() const;
    QString transferred() const;

signals:
    void cancelPressed();

private:
    QLabel* pnlStatus_ = nullptr;
    QProgressBar* prgComplete_ = nullptr;
    QLabel* lblTransK_ = nullptr;
    QLabel* pnlTransRate_ = nullptr;
    QLabel* pnlEstTime_ = nullptr;
    QLabel* pnlRemTime_ = nullptr;
    QTimer tmrTrans_;  // ticks with nothing to do: nothing is transferred
};

}  // namespace zorbi
