/*
 * Builds the main window: menus, a video panel, a row of indicators with a call timer, and a
 * toolbar. User actions leave as signals, and calls that report state back, such as setCallUp,
 * change the widgets without raising those signals again. Sizes are twips of the outer window, so
 * resizing and layout go through the frame's current size, and a frame that appears late is made
 * up for by shrinking the client area. A close either hides the window or really closes it, as a
 * quit flag and two callbacks decide.
 */
#include "windows/MainWindow.h"

#include "windows/DrawTargetView.h"
#include "windows/HelpWindow.h"
#include "windows/Pictures.h"
#include "windows/Twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

namespace zorbi {

namespace {

constexpr const char* kCaption = "Zorbi";

// Layout in twips.
constexpr int kVideoTop = 90;
// Taken off every centred left edge. The edge is worked out from the outer width but applied
// inside the client area, so the panels stand 45 twips left of the computed middle.
constexpr int kCentreCorrection = 45;
// The read-out and toolbar tops are counted up from the outer height but applied inside the
// central widget, so these distances also have to hold the room taken by the title and menu bars.
constexpr int kReadOutFromBottom = 1710;
constexpr int kToolbarFromBottom = 1335;
constexpr QSize kReadOutSize{2460, 360};
constexpr QSize kToolbarFrameSize{2460, 420};
constexpr QPoint kToolbarInFrame{30, 22};
constexpr int kButtonSize = 360;
constexpr int kToolbarHeight = 375;
constexpr int kSeparatorWidth = 120;
constexpr int kIndicatorSize = 270;
constexpr QSize kDigitSize{150, 270};
constexpr QSize kColonSize{75, 270};
constexpr int kIndicatorTop = 45;
// Mouse area of the talk button (toolbar coordinates, exclusive bounds).
constexpr QRect kTalkAreaBounds{QPoint(2040, 15), QPoint(2415, 375)};

constexpr int kBevelPixels = 2;
constexpr QSize kLogoPixels{160, 120};
constexpr QSize kMaxDisplayPixels{640, 480};

// The picture size in pixels, with the outer window size that is set along with it.
struct DisplaySizeCommand {
    QSize pixels;
    QSize windowTwips;
};

// Portrait shows the 320 pixel picture in a window as narrow as Normal's. At 15 twips to a pixel,
// 2865 twips are 191 pixels, so the centred panel runs past both sides and only its middle is
// seen.
DisplaySizeCommand commandFor(DisplaySize size)
{
    switch (size) {
    case DisplaySize::Normal:
        return {{160, 120}, {2865, 3855}};
    case DisplaySize::Portrait:
        return {{320, 240}, {2865, 5670}};
    case DisplaySize::Large:
        return {{320, 240}, {5265, 5670}};
    case DisplaySize::VeryLarge:
        return {{640, 480}, {10530, 11340}};
    }
    // Reached by a value that no case names; it gets Normal's sizes.
    return {{160, 120}, {2865, 3855}};
}

// The rectangle is in twips relative to the parent, which also owns the label.
QLabel* makeIndicator(QWidget* parent, const char* name, QRect twips, const QString& picture)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(twipsToPixels(twips));
    pictures::show(label, picture);
    return label;
}

QString ledPicture(Led state, const char* on, const char* off, const char* absent)
{
    switch (state) {
    case Led::On:
        return on;
    case Led::Off:
        return off;
    case Led::Absent:
        return absent;
    }
    return off;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmMain");
    setWindowTitle(kCaption);
    setWindowIcon(pictures::programIcon());

    tmrSecond_.setObjectName("tmrSecond");
    tmrSecond_.setInterval(1000);
    // The video view follows this timer instead of polling by itself, so while it is stopped a
    // newly drawn picture is not picked up on its own. The constructor only sets the interval and
    // does not start it.
    tmrMain_.setObjectName("tmrMain");
    tmrMain_.setInterval(10);

    auto* client = new QWidget(this);
    client->setObjectName("frmMainClient");
    setCentralWidget(client);

    lineFrame_ = new QFrame(client);
    lineFrame_->setObjectName("LineFrame");
    lineFrame_->setFrameShape(QFrame::HLine);
    lineFrame_->setFrameShadow(QFrame::Sunken);

    // Text link for other programs; never shown.
    auto* txtChatLink = new QLineEdit(client);
    txtChatLink->setObjectName("txtChatLink");
    txtChatLink->hide();

    // Handlers connected in these steps use zoomMenu_ and menuViewSelf_, which buildMenus sets
    // last. They run only on user input, when the menus exist.
    buildVideoArea(client);
    buildReadOut(client);
    buildToolbar(client);
    buildMenus();

    // These calls change labels that buildReadOut creates, so they have to come after it.
    resetCallDuration();
    showMicrophone(Led::Off);
    showCamera(Led::Off);
    showConnection(false);
    showSpeaker(Led::Off);

    // A hidden window gets its resize event only when it is shown, so the layout is also run
    // directly at the end.
    setMinimumSize(twipsToPixels(kDefaultSizeTwips));
    setOuterSizeTwips(kDefaultSizeTwips);
    layOut();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    auto item = [](QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {}) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        return action;
    };
    auto separator = [](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(name); };
    auto menu = [this](const char* name, const QString& caption) {
        QMenu* m = menuBar()->addMenu(caption);
        m->setObjectName(name);
        m->menuAction()->setObjectName(QString(name) + "Menu");
        return m;
    };

    QMenu* file = menu("Menu_File", "&File");
    menuFileCall_ = item(file, "Menu_FileCall", "&Call", QKeySequence("Ctrl+C"));
    menuFileHangup_ = item(file, "Menu_FileHangup", "&Hangup", QKeySequence("Ctrl+H"));
    menuFileHangup_->setEnabled(false);
    separator(file, "Menu_FileSep1");
    QAction* quit = item(file, "Menu_Quit", "&Quit", QKeySequence("Ctrl+Q"));
    connect(menuFileCall_, &QAction::triggered, this, &MainWindow::callWindowRequested);
    connect(menuFileHangup_, &QAction::triggered, this, &MainWindow::hangupRequested);
    // The flag makes closeEvent skip hiding to the tray. close() runs closeEvent before it
    // returns, so the flag can be dropped straight after. It must be: if the guard refuses the
    // quit, a later click on the close box has to hide the window again.
    connect(quit, &QAction::triggered, this, [this] {
        quitting_ = true;
        close();
        quitting_ = false;
    });

    QMenu* view = menu("Menu_View", "&View");
    menuViewSelf_ = item(view, "Menu_ViewSelf", "&Self", QKeySequence("Ctrl+S"));
    menuViewSelf_->setCheckable(true);
    QAction* chat = item(view, "Menu_ViewChat", "&Text Chat", QKeySequence("Ctrl+T"));
    zoomMenu_ = view->addMenu("&Zoom");
    zoomMenu_->setObjectName("Menu_ViewZoom");
    zoomMenu_->menuAction()->setObjectName("Menu_ViewZoomMenu");
    separator(view, "Menu_ViewSep1");
    QAction* log = item(view, "Menu_ViewLog", "&Log");
    QAction* rates = item(view, "Menu_ViewRates", "&Data Rates", QKeySequence("Ctrl+D"));
    separator(view, "Menu_ViewSep2");
    QAction* options = item(view, "Menu_ViewOptions", "&Options...");
    // The menu item passes on its new checked state but does not touch the toolbar button;
    // setSelfViewShown brings the two in line.
    connect(menuViewSelf_, &QAction::triggered, this, &MainWindow::selfViewRequested);
    // The menu item has no checked state and asks for the chat to be shown; the toolbar button
    // passes its own state and can also ask for it to go.
    connect(chat, &QAction::triggered, this, [this] { emit chatRequested(true); });
    connect(log, &QAction::triggered, this, &MainWindow::logRequested);
    connect(rates, &QAction::triggered, this, &MainWindow::ratesRequested);
    connect(options, &QAction::triggered, this, &MainWindow::optionsRequested);

    const std::pair<const char*, const char*> zooms[] = {
        {"Menu_ViewZoomNorm", "&Normal Size"},
        {"Menu_ZoomPort", "&Portrait (160x240)"},
        {"Menu_ViewZoomLarge", "&Large Size (200%)"},
        {"Menu_ZoomVeryLarge", "&Very Large (400%)"},
    };
    // Runs parallel to zooms, entry i giving the size for caption i, so both lists and the loop
    // count must change together. VeryLarge has to stay last, because the last action is the one
    // disabled below.
    const DisplaySize sizes[] = {DisplaySize::Normal, DisplaySize::Portrait, DisplaySize::Large,
                                 DisplaySize::VeryLarge};
    for (int i = 0; i < 4; ++i) {
        QAction* zoom = item(zoomMenu_, zooms[i].first, zooms[i].second);
        // The size is captured by value, since the array is gone by the time the action is
        // triggered.
        connect(zoom, &QAction::triggered, this, [this, size = sizes[i]] { runDisplaySize(size); });
    }
    // The 400% size is never offered.
    zoomMenu_->actions().last()->setEnabled(false);

    // The tools are reached only through a peer's remote control: the menu
    // stays disabled for the whole run.
    QMenu* tools = menu("Menu_Tool", "&Tools");
    QAction* fileTransfer = item(tools, "Menu_ToolFile", "&File Transfer");
    fileTransfer->setEnabled(false);
    QAction* image = item(tools, "Menu_ToolImage", "&Image Capture");
    QAction* remote = item(tools, "Menu_ToolRemote", "&Remote Control");
    tools->menuAction()->setEnabled(false);
    connect(fileTransfer, &QAction::triggered, this, &MainWindow::fileTransferRequested);
    connect(image, &QAction::triggered, this, &MainWindow::imageCaptureRequested);
    connect(remote, &QAction::triggered, this, &MainWindow::remoteControlRequested);

    QMenu* help = menu("Menu_Help", "&Help");
    QAction* contents = item(help, "Menu_HelpContents", "&Contents", QKeySequence(Qt::Key_F1));
    QAction* topics = item(help, "Menu_HelpSearch", "&Help Topics");
    separator(help, "Menu_HelpSep1");
    QAction* about = item(help, "Menu_HelpAbout", "&About...");
    connect(contents, &QAction::triggered, this, [this] { emit helpRequested(HelpWindow::kContents); });
    connect(topics, &QAction::triggered, this, [this] { emit helpRequested(HelpWindow::kFinder); });
    connect(about, &QAction::triggered, this, &MainWindow::aboutRequested);
}

void MainWindow::buildVideoArea(QWidget* client)
{
    pnlVidIn_ = new QFrame(client);
    pnlVidIn_->setObjectName("pnlVidIn");
    pnlVidIn_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlVidIn_->setLineWidth(kBevelPixels);

    // The target is created for the largest display size, so changing the size later only resizes
    // the widget.
    imgVidIn_ = new DrawTargetView(kMaxDisplayPixels.width(), kMaxDisplayPixels.height(), pnlVidIn_);
    imgVidIn_->setObjectName("imgVidIn");
    // The media loop's tick is running anyway: the view looks at its pace.
    imgVidIn_->followTicks(tmrMain_);

    imgZorbiLogo_ = new QLabel(imgVidIn_);
    imgZorbiLogo_->setObjectName("imgZorbiLogo");
    imgZorbiLogo_->resize(kLogoPixels);
    pictures::show(imgZorbiLogo_, "imgZorbiLogo");
    // With this policy the label reports right clicks in its own coordinates, which is why its
    // handler maps them to the screen. The view already reports screen positions.
    imgZorbiLogo_->setContextMenuPolicy(Qt::CustomContextMenu);

    // A right click on the peer video offers the display sizes.
    connect(imgVidIn_, &DrawTargetView::contextMenuRequested, this, [this](QPoint at) { zoomMenu_->popup(at); });
    connect(imgZorbiLogo_, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { zoomMenu_->popup(imgZorbiLogo_->mapToGlobal(at)); });
}

void MainWindow::buildReadOut(QWidget* client)
{
    pnlReadOut_ = new QFrame(client);
    pnlReadOut_->setObjectName("pnlReadOut");
    pnlReadOut_->resize(twipsToPixels(kReadOutSize));
    pnlReadOut_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlReadOut_->setStyleSheet("#pnlReadOut { background: #0f1519; border: 1px solid #3a4650; border-radius: 3px; }");

    // Indicators start 300 twips apart: at 45, 345, 645, 945 and 1245.
    const int step = kIndicatorSize + 30;
    const QSize led{kIndicatorSize, kIndicatorSize};
    int x = 45;
    imgConLED_ = makeIndicator(pnlReadOut_, "imgConLED", {QPoint(x, kIndicatorTop), led}, "imgConnectOff");
    imgLedMic_ = makeIndicator(pnlReadOut_, "imgLedMic", {QPoint(x += step, kIndicatorTop), led}, "imgMicOff");
    imgLedCam_ = makeIndicator(pnlReadOut_, "imgLedCam", {QPoint(x += step, kIndicatorTop), led}, "imgCamOff");
    imgLEDSpeaker_ = makeIndicator(pnlReadOut_, "imgLEDSpeaker", {QPoint(x += step, kIndicatorTop), led}, "imgSpkOff");
    imgLEDRmc_ = makeIndicator(pnlReadOut_, "imgLEDRmc", {QPoint(x += step, kIndicatorTop), led}, "imgRmcLED(0)");
    imgLEDRmc_->hide();  // shown only while a peer's remote control is active
    imgConLED_->setToolTip("Connection (click to hang up)");
    // A label has no click signal, so eventFilter catches the mouse release and turns it into a
    // hang-up request.
    imgConLED_->installEventFilter(this);

    // Readout, right-aligned: mm:ss.
    x = kReadOutSize.width() - 45 - 4 * kDigitSize.width() - kColonSize.width();
    const char* digitNames[] = {"imgNum(0)", "imgNum(1)", "imgNum(2)", "imgNum(3)"};
    for (int i = 0; i < 4; ++i) {
        // The colon goes in before the third digit. The digits start at 1740 and 1890, the colon
        // at 2040, the last digits at 2115 and 2265. The row ends at 2415, 45 twips short of the
        // panel's right edge.
        if (i == 2) {
            imgColon_ = makeIndicator(pnlReadOut_, "imgColon", {QPoint(x, kIndicatorTop), kColonSize}, "imgColonOff");
            x += kColonSize.width();
        }
        imgNum_[i] = makeIndicator(pnlReadOut_, digitNames[i], {QPoint(x, kIndicatorTop), kDigitSize}, "imgNumOff");
        x += kDigitSize.width();
    }
}

void MainWindow::buildToolbar(QWidget* client)
{
    fraToolbar_ = new QFrame(client);
    fraToolbar_->setObjectName("fraToolbar");
    fraToolbar_->resize(twipsToPixels(kToolbarFrameSize));

    toolbar1_ = new QWidget(fraToolbar_);
    toolbar1_->setObjectName("Toolbar1");
    toolbar1_->move(twipsToPixels(kToolbarInFrame));

    struct Button {
        int index;
        const char* tooltip;
        bool checkable;
    };
    // An entry without a tooltip becomes a separator. Numbers 3 and 6 therefore name a line but
    // put no action into buttons_.
    const Button layout[] = {{1, "Call", false},        {2, "HangUp", false},     {3, nullptr, false},
                             {4, "Text Chat", true},    {5, "Self View", true},   {6, nullptr, false},
                             {7, "Toggle Video", true}, {8, "Toggle Audio", true}};
    // Runs along the toolbar in twips: buttons start at 0, 360, 840, 1200, 1680 and 2040,
    // separators at 720 and 1560, and the total is 2400. kTalkAreaBounds is written out by hand to
    // match the last button, so a change of widths or order here must be carried over there.
    int x = 0;
    for (const Button& b : layout) {
        if (!b.tooltip) {
            auto* separator = new QFrame(toolbar1_);
            separator->setObjectName(QString("Toolbar1(%1)").arg(b.index));
            separator->setFrameShape(QFrame::VLine);
            separator->setFrameShadow(QFrame::Sunken);
            separator->setGeometry(twipsToPixels(QRect(x, 30, kSeparatorWidth, kToolbarHeight - 60)));
            x += kSeparatorWidth;
            continue;
        }
        // The name is also the key under which the icon is looked up, so renaming the action
        // changes its picture.
        const QString name = QString("Toolbar1(%1)").arg(b.index);
        auto* action = new QAction(pictures::icon(name), QString(), this);
        action->setObjectName(name);
        action->setToolTip(b.tooltip);
        action->setCheckable(b.checkable);
        buttons_[b.index] = action;

        auto* button = new QToolButton(toolbar1_);
        button->setObjectName(name + "Button");
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setGeometry(twipsToPixels(QRect(x, 0, kButtonSize, kToolbarHeight)));
        button->setIconSize(twipsToPixels(QSize(240, 240)));
        if (b.index == 8)
            talkButton_ = button;
        x += kButtonSize;
    }
    toolbar1_->resize(twipsToPixels(QSize(x, kToolbarHeight)));

    // The toolbar starts as setCallUp(false) leaves it, with no call to hang up.
    buttons_[2]->setEnabled(false);
    buttons_[7]->setChecked(true);

    connect(buttons_[1], &QAction::triggered, this, &MainWindow::onCallButton);
    connect(buttons_[2], &QAction::triggered, this, &MainWindow::hangupRequested);
    connect(buttons_[4], &QAction::triggered, this, &MainWindow::chatRequested);
    // The triggered signal comes from the user and not from setChecked, so ticking the menu item
    // here raises no second request.
    connect(buttons_[5], &QAction::triggered, this, [this](bool pressed) {
        menuViewSelf_->setChecked(pressed);
        emit selfViewRequested(pressed);
    });
    connect(buttons_[7], &QAction::triggered, this, &MainWindow::videoRequested);
    // Talk is worked by the mouse alone: push to talk, or latch with the right button.
    talkButton_->installEventFilter(this);
}

QAction* MainWindow::toolbarButton(int index) const
{
    // Other numbers give null instead of reading outside the array.
    return index >= 1 && index <= 8 ? buttons_[index] : nullptr;
}

QSize MainWindow::decoration() const
{
    // Until the window manager has framed the window both rectangles are the same and the result
    // is zero. A negative difference is raised to zero as well.
    const QSize frame = frameGeometry().size() - geometry().size();
    return frame.expandedTo(QSize(0, 0));
}

QSize MainWindow::outerSizeTwips() const
{
    return pixelsToTwips(size() + decoration(), screen());
}

void MainWindow::setOuterSizeTwips(QSize twips)
{
    // The inverse of outerSizeTwips, using the frame as known now. If the frame changes later,
    // keepOuterSizeAcrossFrameChange corrects the client area.
    resize(twipsToPixels(twips, screen()) - decoration());
}

QPoint MainWindow::positionTwips() const
{
    // The frame's corner, not the client area's, because move() places the frame; a position read
    // here can be handed back to moveToTwips.
    return pixelsToTwips(frameGeometry().topLeft(), screen());
}

void MainWindow::moveToTwips(QPoint twips)
{
    move(twipsToPixels(twips, screen()));
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Checked on moves as well as on resizes, so that a frame that comes with a move alone is
    // noticed too.
    keepOuterSizeAcrossFrameChange();
}

// A window manager adds its frame only after the window was sized and shown;
// the sizes here are outer sizes, so the client area gives the frame its room.
void MainWindow::keepOuterSizeAcrossFrameChange()
{
    const QSize now = decoration();
    if (now == knownDecoration_)
        return;
    // The outer size before the change is what must be kept. A client area of 400x300 without a
    // frame that then gets one of 10x40 is resized to 390x260, so the outer size is still 400x300.
    const QSize outerPixels = size() + knownDecoration_;
    // Stored before the size calls below, which can lead back here through resizeEvent; the
    // comparison above then ends the second pass.
    knownDecoration_ = now;
    // The minimum is an outer size too.
    setMinimumSize(twipsToPixels(kDefaultSizeTwips, screen()) - now);
    // A maximised, full-screen or minimised window keeps the size its state gave it.
    if (windowState() == Qt::WindowNoState)
        resize(outerPixels - now);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (isMinimized())
        return;
    keepOuterSizeAcrossFrameChange();
    // The minimum is an outer size: the frame, once known, comes off it.
    setMinimumSize(twipsToPixels(kDefaultSizeTwips, screen()) - decoration());
    const QSize outer = outerSizeTwips();
    // Only the side that is too small is raised; the other keeps its size.
    if (outer.width() < kDefaultSizeTwips.width() || outer.height() < kDefaultSizeTwips.height()) {
        setOuterSizeTwips(outer.expandedTo(kDefaultSizeTwips));
        return;  // the resize this causes lays the window out
    }
    layOut();
}

void MainWindow::layOut()
{
    const QScreen* s = screen();
    const QSize outer = outerSizeTwips();
    // Reads the widget's current width. For the read-out, 2460 twips wide, in an outer width of
    // 2865 this gives 405 / 2 = 202, less 45, so 157 twips.
    auto centredLeft = [&](QWidget* w) {
        const int widthTwips = pixelsToTwipsX(w->width(), s);
        return twipsToPixelsX((outer.width() - widthTwips) / 2 - kCentreCorrection, s);
    };

    lineFrame_->setGeometry(0, 0, centralWidget()->width(), twipsToPixelsY(30, s));

    imgVidIn_->setGeometry(kBevelPixels, kBevelPixels, displaySize_.width(), displaySize_.height());
    // The logo keeps its size and is centred on the picture: at 0,0 for a 160x120 display, at
    // 80,60 for 320x240.
    imgZorbiLogo_->move((displaySize_.width() - kLogoPixels.width()) / 2,
                        (displaySize_.height() - kLogoPixels.height()) / 2);
    // Resized before it is moved, since centredLeft works from the width the panel has at that
    // moment.
    pnlVidIn_->resize(displaySize_ + QSize(2 * kBevelPixels, 2 * kBevelPixels));
    pnlVidIn_->move(centredLeft(pnlVidIn_), twipsToPixelsY(kVideoTop, s));

    // With Normal's outer height of 3855 the read-out stands at 2145 and the toolbar at 2520. At
    // 15 twips to a pixel the video panel ends at 90 + 124 * 15 = 1950, so it stays clear of them.
    pnlReadOut_->move(centredLeft(pnlReadOut_), twipsToPixelsY(outer.height() - kReadOutFromBottom, s));
    fraToolbar_->move(centredLeft(fraToolbar_), twipsToPixelsY(outer.height() - kToolbarFromBottom, s));
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The state is read after the change, so restoring the window sends nothing.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        emit minimised();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Cleared on any show, whichever way the window comes back.
    inTray_ = false;
}

void MainWindow::showFromTray()
{
    // A plain show() would leave a minimised window minimised. showNormal() also ends a maximised
    // state.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::showStatus(const QString& text)
{
    setWindowTitle(text.isEmpty() ? QString(kCaption) : QStringLiteral("%1 - %2").arg(kCaption, text));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Hiding is tried first, so the guard is not asked when the window only goes to the tray.
    // Either callback may be unset: without the first the window does not hide, without the second
    // nothing holds up the close. closing is sent only once the close has been accepted.
    if (!quitting_ && closeHides_ && closeHides_()) {
        event->ignore();
        hide();
        inTray_ = true;
        return;
    }
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    event->accept();
    emit closing();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == talkButton_)
        return handleTalkButton(event);
    // The release of any mouse button counts, and the request is sent whether or not a call is up.
    if (watched == imgConLED_ && event->type() == QEvent::MouseButtonRelease) {
        emit hangupRequested();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::handleTalkButton(QEvent* event)
{
    const auto type = event->type();
    // Other events go on to the button, so it still paints and shows its tooltip. The mouse events
    // handled below are swallowed, which keeps the button from toggling itself; its checked state
    // changes through setTalkPressed.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // A double click counts as a press, because Qt sends it in place of the second press of a
    // quick pair.
    const bool down = type != QEvent::MouseButtonRelease;
    // The button holds the mouse from the press on, so the release of a
    // push to talk comes here wherever it happens: it always ends the talk.
    if (mouse->button() == Qt::LeftButton && !down && pushToTalk_) {
        pushToTalk_ = false;
        setTalkPressed(false);
        return true;
    }
    if (!talkButton_->isEnabled())
        return true;
    // The position is taken from button to toolbar coordinates, then to twips, the units of the
    // talk area.
    const QPoint inToolbar = talkButton_->mapTo(toolbar1_, mouse->position().toPoint());
    const QPoint twips = pixelsToTwips(inToolbar, screen());
    // Inside means x from 2041 to 2415 and y from 16 to 375.
    const bool inArea = twips.x() > kTalkAreaBounds.left() && twips.x() < kTalkAreaBounds.right() + 1
                        && twips.y() > kTalkAreaBounds.top() && twips.y() < kTalkAreaBounds.bottom() + 1;
    if (!inArea)
        return true;
    if (mouse->button() == Qt::LeftButton) {
        // Remembers that a talk began here, so that its release is honoured above even outside the
        // area. A left press and release also ends a talk latched with the right button.
        pushToTalk_ = down;
        setTalkPressed(down);
    } else if (mouse->button() == Qt::RightButton && down) {
        setTalkPressed(!buttons_[8]->isChecked());
    }
    return true;
}

void MainWindow::setTalkPressed(bool pressed)
{
    // setChecked does not raise triggered, so the request is sent explicitly, even when the state
    // was already the same.
    buttons_[8]->setChecked(pressed);
    emit microphoneRequested(pressed);
}

void MainWindow::onCallButton()
{
    // Without a callback the identity is empty, and the call is refused with the message about the
    // name.
    const Identity who = identity_ ? identity_() : Identity{};
    // The name is checked first, so when both are too short only one message appears. Spaces count
    // towards the length.
    if (who.name.size() < 3) {
        emit messageRequested("You must enter a name of at least 3 Characters in length.  ");
        return;
    }
    if (who.email.size() < 8) {
        emit messageRequested("You must enter an Email Address of at least 8 Characters in length.");
        return;
    }
    emit callWindowRequested();
}

void MainWindow::showConnection(bool on)
{
    pictures::show(imgConLED_, on ? "imgConnectOn" : "imgConnectOff");
}

void MainWindow::showMicrophone(Led state)
{
    pictures::show(imgLedMic_, ledPicture(state, "imgMicOn", "imgMicOff", "imgLEDMicNo"));
}

void MainWindow::showCamera(Led state)
{
    pictures::show(imgLedCam_, ledPicture(state, "imgCamOn", "imgCamOff", "imgLEDCamNo"));
}

void MainWindow::showSpeaker(Led state)
{
    pictures::show(imgLEDSpeaker_, ledPicture(state, "imgSpkOn", "imgSpkOff", "imgLEDSpkNo"));
}

void MainWindow::resetCallDuration()
{
    duration_.reset();
    showReadout();
}

void MainWindow::advanceCallDuration()
{
    duration_.advance();
    showReadout();
}

void MainWindow::showReadout()
{
    const CallDuration::Face& face = duration_.face();
    for (int i = 0; i < 4; ++i) {
        const int digit = face.digits[i];
        // Digit 7 gives imgLEDNum(7), a dark place imgNumOff. A label is touched only when its
        // picture differs, so a tick that alters one digit sets one digit label; the colon is set
        // on each pass.
        const QString picture =
            digit == CallDuration::kDark ? QString("imgNumOff") : QString("imgLEDNum(%1)").arg(digit);
        if (pictures::shownBy(imgNum_[i]) != picture)
            pictures::show(imgNum_[i], picture);
    }
    pictures::show(imgColon_, face.colonOn ? "imgColonOn" : "imgColonOff");
}

void MainWindow::runDisplaySize(DisplaySize command)
{
    // While the received picture is 320 wide, Normal is ignored: the size stays and no signal is
    // sent.
    if (command == DisplaySize::Normal && receivedWidth_ == 320)
        return;
    const DisplaySizeCommand c = commandFor(command);
    // Stored before the resize, because the resize event lays the window out from this value. The
    // layout is run again below, since a window that already has the requested size gets no such
    // event.
    displaySize_ = c.pixels;
    setOuterSizeTwips(c.windowTwips);
    layOut();
    emit displaySizeChanged(displaySize_);
}

void MainWindow::setCapturePresent(bool present)
{
    // Losing the capture device releases the self view and video buttons without sending a
    // request. When it comes back they are enabled but stay released until they are pressed again
    // by the user or through the setters.
    for (int index : {5, 7}) {
        buttons_[index]->setEnabled(present);
        if (!present)
            buttons_[index]->setChecked(false);
    }
    menuViewSelf_->setEnabled(present);
    if (!present)
        menuViewSelf_->setChecked(false);
}

void MainWindow::setSelfViewShown(bool shown)
{
    // Sets both controls without raising selfViewRequested, so it can be called in answer to that
    // request without starting a loop.
    menuViewSelf_->setChecked(shown);
    buttons_[5]->setChecked(shown);
}

void MainWindow::setChatShown(bool shown)
{
    // Only the toolbar button shows this state; the menu item cannot be checked.
    buttons_[4]->setChecked(shown);
}

void MainWindow::setVideoButtonPressed(bool pressed)
{
    buttons_[7]->setChecked(pressed);
}

void MainWindow::setCallUp(bool up)
{
    // Call and hang-up exclude each other, in the toolbar and the menu alike. The connection light
    // and the call timer are not touched here; they have their own calls.
    buttons_[1]->setEnabled(!up);
    buttons_[2]->setEnabled(up);
    menuFileCall_->setEnabled(!up);
    menuFileHangup_->setEnabled(up);
}

}  // namespace zorbi
