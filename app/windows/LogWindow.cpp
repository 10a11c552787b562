/*
 * Presents the activity log as a list that follows the log object through its signals: an added
 * entry is appended, a reset reloads the whole list. Clearing is asked of the log, not done on the
 * list. A close is turned into a hide until unload has saved the log and set the flag that lets
 * the close through. The layout is worked out in twips from the outer size, so each pass takes the
 * frame into account.
 */
#include "windows/LogWindow.h"

#include "windows/Pictures.h"
#include "windows/Twips.h"
#include "windows/WindowPlacement.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>

namespace zorbi {

namespace {
constexpr QSize kClientTwips{5325, 3315};
constexpr int kMinimumTwips = 2000;
}  // namespace

LogWindow::LogWindow(ActivityLog& log, QString path, QWidget* parent)
    : QWidget(parent, Qt::Window),
      log_(log),
      path_(std::move(path))
{
    setObjectName("frmLog");
    setWindowTitle("Zorbi Log");
    setWindowIcon(pictures::programIcon());

    fraActivity_ = new QGroupBox("Activity", this);
    fraActivity_->setObjectName("fraActivity");
    fraActivity_->setGeometry(twipsToPixels(QRect(120, 120, 5055, 2535)));

    entries_ = new QStringListModel(this);
    lstActivity_ = new QListView(fraActivity_);
    lstActivity_->setObjectName("lstActivity");
    lstActivity_->setModel(entries_);
    lstActivity_->setUniformItemSizes(true);
    lstActivity_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstActivity_->setGeometry(twipsToPixels(QRect(120, 360, 4815, 2010)));

    cmdClear_ = new QPushButton("Clear Log", this);
    cmdClear_->setObjectName("cmdClear");
    cmdClear_->setGeometry(twipsToPixels(QRect(120, 2880, 1215, 255)));
    cmdClose_ = new QPushButton("Close", this);
    cmdClose_->setObjectName("cmdClose");
    cmdClose_->setGeometry(twipsToPixels(QRect(3960, 2880, 1215, 255)));
    connect(cmdClear_, &QPushButton::clicked, this, &LogWindow::askToClear);
    connect(cmdClose_, &QPushButton::clicked, this, &QWidget::hide);

    connect(&log_, &ActivityLog::entryAdded, this, &LogWindow::append);
    connect(&log_, &ActivityLog::entriesReset, this, &LogWindow::refill);
    // Entries logged before the connections were made sent no signal here, so the list is filled
    // once by hand.
    refill();

    resize(twipsToPixels(kClientTwips));
    setMinimumSize(twipsToPixels(QSize(kMinimumTwips, kMinimumTwips)));
    centre();
    // The layout and the centring work on the outer size, which the frame
    // changes; the window is centred again once, when it is first framed.
    new FrameWatch(*this, [this](bool firstFrame) {
        if (firstFrame && windowState() == Qt::WindowNoState)
            centre();
        layOut();
    });
}

void LogWindow::centre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize screenTwips = pixelsToTwips(screen->geometry().size());
    const QSize outer = pixelsToTwips(frameGeometry().size());
    move(twipsToPixels(QPoint((screenTwips.width() - outer.width()) / 2, (screenTwips.height() - outer.height()) / 2)));
}

void LogWindow::refill()
{
    entries_->setStringList(log_.entries());
}

void LogWindow::append(const QString& entry)
{
    // The list does not scroll to the new entry.
    const int row = entries_->rowCount();
    // Adding a row leaves the rows already there, and the selection on them, alone; refill would
    // replace the whole model.
    entries_->insertRows(row, 1);
    entries_->setData(entries_->index(row), entry);
}

void LogWindow::askToClear()
{
    auto* box = new QMessageBox(QMessageBox::Question, "Zorbi", "Are you sure you want to clear the Activity log?",
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName("msgClearLog");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box deletes itself on close, but Qt leaves that to the event loop, so it can still be
    // asked here which button was clicked.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->clickedButton() == box->button(QMessageBox::Yes))
            log_.clear();
    });
    box->open();
}

ActivityLog::SaveResult LogWindow::unload()
{
    const ActivityLog::SaveResult result = log_.save(path_);
    // Set before close, or closeEvent would refuse and only hide the window. The window closes
    // even when the save failed; the caller learns of that from the result.
    unloading_ = true;
    close();
    return result;
}

void LogWindow::closeEvent(QCloseEvent* event)
{
    if (unloading_) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}

void LogWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void LogWindow::layOut()
{
    if (isMinimized())
        return;
    const QSize decoration = frameDecoration(*this);
    // Qt's minimum applies to the client area, so the frame comes off the outer minimum.
    setMinimumSize(twipsToPixels(QSize(kMinimumTwips, kMinimumTwips)) - decoration);
    QSize outer = pixelsToTwips(size() + decoration);
    if (outer.width() < kMinimumTwips || outer.height() < kMinimumTwips) {
        outer = outer.expandedTo(QSize(kMinimumTwips, kMinimumTwips));
        resize(twipsToPixels(outer) - decoration);
    }
    const int w = outer.width();
    const int h = outer.height();
    // At the smallest outer height of 2000 twips the buttons stand at 1210, the group box is 865
    // high and the list 340. The box starts at 120 and so ends at 985, above the buttons.
    const int buttonTop = h - 390 - 400;
    cmdClear_->move(twipsToPixels(QPoint(120, buttonTop)));
    cmdClose_->move(twipsToPixels(QPoint(w - 1485, buttonTop)));
    fraActivity_->resize(twipsToPixels(QSize(w - 390, h - 735 - 400)));
    lstActivity_->resize(twipsToPixels(QSize(w - 630, h - 1260 - 400)));
}

}  // namespace zorbi
