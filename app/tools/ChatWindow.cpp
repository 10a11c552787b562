#include "tools/ChatWindow.h"

#include "media/ChatQueue.h"
#include "media/ChatText.h"
#include "windows/Pictures.h"
#include "windows/Twips.h"
#include "windows/WindowPlacement.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>

namespace zorbi {

namespace {

constexpr QSize kDefaultTwips{4800, 3000};
constexpr QSize kMinimumTwips{2000, 1800};
constexpr int kLeftTwips = 105;
constexpr int kTopTwips = 105;
constexpr int kInputHeightTwips = 285;
constexpr QSize kButtonTwips{1095, 330};

// Longest line the box shows; a peer may send lines of 99999 characters,
// which the box would lay out for seconds.
constexpr qsizetype kShownLineLength = 2000;

// Transcript text as the box shows it: line breaks without CR, and every line
// cut to kShownLineLength characters with a mark that it was cut.
QString shownText(QStringView text)
{
    QString shown;
    shown.reserve(std::min(text.size(), 4 * kShownLineLength));
    qsizetype lineLength = 0;
    for (const QChar c : text) {
        if (c == u'\r')
            continue;
        if (c == u'\n') {
            lineLength = 0;
            shown += c;
            continue;
        }
        if (lineLength < kShownLineLength)
            shown += c;
        else if (lineLength == kShownLineLength)
            shown += QChar(0x2026);  // an ellipsis
        ++lineLength;
    }
    return shown;
}

}  // namespace

ChatWindow::ChatWindow(ChatQueue& queue, QWidget* parent) : QWidget(parent, Qt::Window), queue_(queue)
{
    setObjectName("frmChat");
    setWindowTitle("Text Chat");
    setWindowIcon(pictures::programIcon());

    txtOutput_ = new QPlainTextEdit(this);
    txtOutput_->setObjectName("txtOutput");
    txtOutput_->setReadOnly(true);
    txtOutput_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    txtInput_ = new QLineEdit(this);
    txtInput_->setObjectName("txtInput");
    connect(txtInput_, &QLineEdit::returnPressed, this, &ChatWindow::sendTyped);

    label1_ = new QLabel("Press ENTER to send text", this);
    label1_->setObjectName("Label1");

    cmdClose_ = new QPushButton("Close", this);
    cmdClose_->setObjectName("cmdClose");
    connect(cmdClose_, &QPushButton::clicked, this, &ChatWindow::hideByUser);

    resize(twipsToPixels(kDefaultTwips));
    // The layout works on the outer size, which the frame changes.
    new FrameWatch(*this, [this](bool firstFrame) { framed(firstFrame); });
}

void ChatWindow::placeBelow(const QWidget& mainWindow)
{
    const QRect frame = mainWindow.frameGeometry();
    frameTarget_ = QPoint(frame.left(), frame.top() + frame.height());
    move(*frameTarget_);
}

void ChatWindow::framed(bool firstFrame)
{
    // Until a window is framed, a move may place its client where its frame
    // should go: the frame's corner is put right once the frame is known.
    if (firstFrame && frameTarget_ && windowState() == Qt::WindowNoState)
        move(*frameTarget_);
    frameTarget_.reset();
    layOut();
}

void ChatWindow::sendTyped()
{
    const QString line = txtInput_->text();
    addToTranscript(typedTranscriptLine(line), true);
    queue_.add(line);
    txtInput_->clear();
}

void ChatWindow::takeLinkText(const QString& text)
{
    txtInput_->setText(text);
    addToTranscript(plainTranscriptLine(text), false);
    queue_.add(text);
    txtInput_->clear();
}

void ChatWindow::receiveLine(const QString& text)
{
    show();
    raise();
    addToTranscript(plainTranscriptLine(text), true);
}

void ChatWindow::showNotice(const QString& text)
{
    show();
    raise();
    addToTranscript(text, false);
}

void ChatWindow::addToTranscript(const QString& text, bool trimFirst)
{
    const QString trimmed = trimFirst ? trimmedTranscript(transcript_) : transcript_;
    if (trimmed.size() == transcript_.size()) {
        // Only the new text is laid out: re-setting the whole box for every
        // line costs time in proportion to all that is shown.
        transcript_ += text;
        QTextCursor end(txtOutput_->document());
        end.movePosition(QTextCursor::End);
        end.insertText(shownText(text));
    } else {
        transcript_ = trimmed + text;
        txtOutput_->setPlainText(shownText(transcript_));
    }
    txtOutput_->verticalScrollBar()->setValue(txtOutput_->verticalScrollBar()->maximum());
}

void ChatWindow::hideByUser()
{
    hide();
    emit shownChanged(false);
}

void ChatWindow::unload()
{
    unloading_ = true;
    close();
}

void ChatWindow::closeEvent(QCloseEvent* event)
{
    if (unloading_) {
        event->accept();
        return;
    }
    event->ignore();
    hideByUser();
}

void ChatWindow::setVisible(bool visible)
{
    // Placed before the window exists on the screen, so the window manager
    // puts its frame, not its client, at the place given.
    if (visible && anchor_) {
        placeBelow(*anchor_);
        anchor_ = nullptr;
    }
    QWidget::setVisible(visible);
}

bool ChatWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
        emit shownChanged(true);
    return QWidget::event(event);
}

void ChatWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void ChatWindow::layOut()
{
    if (isMinimized())
        return;
    const QSize decoration = frameDecoration(*this);
    setMinimumSize(twipsToPixels(kMinimumTwips) - decoration);
    QSize outer = pixelsToTwips(size() + decoration);
    if (outer.width() < kMinimumTwips.width() || outer.height() < kMinimumTwips.height()) {
        outer = outer.expandedTo(kMinimumTwips);
        resize(twipsToPixels(outer) - decoration);
    }
    const int width = outer.width() - 330;
    const int outputHeight = outer.height() - 1485;
    const int inputTop = outputHeight + 240;
    const int buttonTop = inputTop + kInputHeightTwips + 120;
    const int buttonLeft = outer.width() - 210 - kButtonTwips.width() - pixelsToTwipsX(decoration.width());
    txtOutput_->setGeometry(twipsToPixels(QRect(kLeftTwips, kTopTwips, width, outputHeight)));
    txtInput_->setGeometry(twipsToPixels(QRect(kLeftTwips, inputTop, width, kInputHeightTwips)));
    cmdClose_->setGeometry(twipsToPixels(QRect(QPoint(buttonLeft, buttonTop), kButtonTwips)));
    label1_->setGeometry(
        twipsToPixels(QRect(kLeftTwips, buttonTop, std::max(0, buttonLeft - kLeftTwips), kButtonTwips.height())));
}

}  // namespace zorbi
