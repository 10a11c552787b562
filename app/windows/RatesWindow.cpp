/*
 * Builds a small fixed-size window of label, value and unit rows, and keeps it docked to the main
 * window. The value labels in panels_ are the only store for the readouts: setReadout writes their
 * text and readout reads it back, whether or not the window is visible. Position is worked out by
 * place, once at construction and again on each activation.
 */
#include "windows/RatesWindow.h"

#include "windows/Twips.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace zorbi {

namespace {

constexpr QSize kClientTwips{3015, 1665};
constexpr int kFirstRowTop = 240;
constexpr int kRowStep = 240;
constexpr int kPanelLeft = 1440;
constexpr QSize kPanelTwips{735, 240};

struct Row {
    const char* label;
    const char* panel;
    const char* unit;
};
// Row order is the lookup: row i becomes panels_[i], which callers reach by RateReadout's numeric
// value, so both orders must agree. The row count must not exceed the five slots of panels_.
constexpr Row kRows[] = {
    {"Captured Video:", "pnlFpsCap", "(fps)"},  {"Output Frame Rate:", "pnlFpsOut", "(fps)"},
    {"Input Frame Rate:", "pnlFpsIn", "(fps)"}, {"Output Throughput:", "pnlThOut", "(bps)"},
    {"Input Throughput:", "pnlThIn", "(bps)"},
};

QFont smallFont()
{
    QFont font;
    font.setFamilies({"Small Fonts", "DejaVu Sans"});
    font.setPointSize(7);
    return font;
}

}  // namespace

// Both widgets are kept by reference and read on every activation, so they must outlive this
// window.
RatesWindow::RatesWindow(const QWidget& mainWindow, const QWidget& selfView, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      main_(mainWindow),
      self_(selfView)
{
    setObjectName("frmRates");
    setWindowTitle("Data Rates");
    setFixedSize(twipsToPixels(kClientTwips));

    auto* frame = new QFrame(this);
    frame->setObjectName("fraRates");
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setGeometry(twipsToPixels(QRect(60, 0, kClientTwips.width() - 120, kClientTwips.height() - 60)));

    const QFont font = smallFont();
    int top = kFirstRowTop;
    for (std::size_t i = 0; i < std::size(kRows); ++i, top += kRowStep) {
        auto* label = new QLabel(kRows[i].label, frame);
        label->setFont(font);
        label->setGeometry(twipsToPixels(QRect(60, top, kPanelLeft - 90, kPanelTwips.height())));

        auto* panel = new QLabel("0", frame);
        panel->setObjectName(kRows[i].panel);
        panel->setTextFormat(Qt::PlainText);
        panel->setFont(font);
        panel->setAutoFillBackground(true);
        panel->setStyleSheet("background: white; color: black; border: 1px solid #8a8a8a;");
        panel->setGeometry(twipsToPixels(QRect(QPoint(kPanelLeft, top), kPanelTwips)));
        panels_[i] = panel;

        auto* unit = new QLabel(kRows[i].unit, frame);
        unit->setFont(font);
        unit->setGeometry(twipsToPixels(QRect(kPanelLeft + kPanelTwips.width() + 60, top, 600, kPanelTwips.height())));
    }
    place();
}

void RatesWindow::setReadout(RateReadout readout, const QString& caption)
{
    // The enum value is used directly as the index and must lie in 0 to 4.
    panels_[static_cast<std::size_t>(readout)]->setText(caption);
}

QString RatesWindow::readout(RateReadout readout) const
{
    return panels_[static_cast<std::size_t>(readout)]->text();
}

void RatesWindow::place()
{
    const QScreen* screen = main_.screen() ? main_.screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 0;
    const QRect mainFrame = main_.frameGeometry();
    const int width = frameGeometry().width();
    // With a 1920 wide screen, a main window 400 wide and this one 200, x = 100 gives 700, which
    // fits, so left is 500; x = 1500 gives 2100, so left is 1300. An exact fit stays on the right.
    const int left = mainFrame.x() + mainFrame.width() + width > screenWidth ? mainFrame.x() - width
                                                                             : mainFrame.x() + mainFrame.width();
    // The self view's height counts even while it is hidden.
    move(left, mainFrame.y() + self_.frameGeometry().height());
}

void RatesWindow::closeEvent(QCloseEvent* event)
{
    // Refusing the close and hiding instead keeps the labels and their latest values for the next
    // showing.
    event->ignore();
    hide();
}

bool RatesWindow::event(QEvent* event)
{
    // The main window may have moved since the last activation, so the position is taken afresh.
    if (event->type() == QEvent::WindowActivate)
        place();
    return QWidget::event(event);
}

}  // namespace zorbi
