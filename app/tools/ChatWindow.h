// frmChat ("Text Chat"): the transcript, the input line and "Close". Typed
// lines show at once with the "> " mark and go to the outgoing chat queue;
// received lines and text from the external link show without it. Closing by
// hand only hides the window.
#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zorbi {

class ChatQueue;

class ChatWindow : public QWidget {
    Q_OBJECT
public:
    explicit ChatWindow(ChatQueue& queue, QWidget* parent = nullptr);

    // Directly below `mainWindow` as the user sees them: this frame's top
    // at the main frame's bottom, same left edge. Done when the window first
    // shows, once the main window has found its place, and again when the
    // window manager has framed it.
    void placeBelow(const QWidget& mainWindow);
    void placeBelowOnFirstShow(const QWidget& mainWindow) { anchor_ = &mainWindow; }

    // The transcript as kept (lines end in CR LF); the box shows long lines cut.
    const QString& transcript() const { return transcript_; }

    // A line typed into txtInput and sent with ENTER.
    void sendTyped();
    // The external link's text changed.
    void takeLinkText(const QString& text);
    // The chat receive step: shows the window and the line.
    void receiveLine(const QString& text);

    // A call's notice ("Call: ..." with its own line end): shown as it is.
    void showNotice(const QString& text);

    // Shut-down: closes the window for good.
    void unload();

    // Places the window below the main one on its first show.
    void setVisible(bool visible) override;

    QLineEdit& txtInput() { return *txtInput_; }

signals:
    // Shown or activated (true), or hidden by "Close" or the close box (false).
    void shownChanged(bool shown);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Adds text to the transcript, after the 12000-character trim if asked,
    // and shows it, each line cut to a length the box lays out quickly.
    void addToTranscript(const QString& text, bool trimFirst);
    void hideByUser();
    void layOut();
    void framed(bool firstFrame);

    ChatQueue& queue_;
    const QWidget* anchor_ = nullptr;
    // Where the frame's top-left corner goes, until the window is framed.
    std::optional<QPoint> frameTarget_;
    QString transcript_;
    bool unloading_ = false;
    QPlainTextEdit* txtOutput_ = nullptr;
    QLineEdit* txtInput_ = nullptr;
    QLabel* label1_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
};

}  // namespace zorbi
