/*
 * Shows the user directory and passes the user's actions to a ConnectController, which decides
 * what happens and reports back through the status panel. Directory updates arrive as signals and
 * refill the user list or the directory box. Each list row carries its entry number, counted from
 * 1, which is how a selection finds its way back to a DirectoryUser. The selection and the address
 * field are kept in step: selecting a row fills the field, and typing in the field drops the
 * selection. Closing only hides the window unless unload() asked for it.
 */
#include "directory/ConnectWindow.h"

#include "directory/DirectoryClient.h"
#include "directory/UserListIcons.h"
#include "windows/Pictures.h"
#include "windows/WindowKeys.h"
#include "windows/WindowPlacement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>

namespace zorbi {

namespace {

// Item data role holding the row's entry number; 0 stands for no entry.
constexpr int kEntryRole = Qt::UserRole;

QLabel* sunkenPanel(const QString& name, QWidget* parent)
{
    auto* panel = new QLabel(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without this QLabel would interpret text that looks like markup instead of showing it as it
    // is.
    panel->setTextFormat(Qt::PlainText);
    return panel;
}

bool isEnter(QEvent* event)
{
    // The type has to be checked before the cast below, since the event filter sees events of many
    // other types.
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Key_Return is the main key, Key_Enter the one on the keypad.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

ConnectWindow::ConnectWindow(DirectoryClient& directory, Settings& settings, const ProgramValues& values,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      directory_(directory),
      controller_(directory, settings, values)
{
    setObjectName("frmConnect");
    setWindowTitle("Zorbi Connection");
    setWindowIcon(pictures::programIcon());

    auto* layout = new QVBoxLayout(this);
    // buildListing() comes before buildCalling(), and both before the layouts below, which place
    // the widgets these two create.
    buildListing();
    layout->addWidget(fraUserListing_, 1);
    buildCalling();

    auto* address = new QHBoxLayout;
    auto* lblConnectID = new QLabel("Email or IP Address:", this);
    lblConnectID->setObjectName("lblConnectID");
    address->addWidget(lblConnectID);
    address->addWidget(txtConnectID_, 1);
    layout->addLayout(address);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {cmdRefresh_, cmdSelfConnect_, cmdConnect_})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose_);
    layout->addLayout(buttons);

    barStatus_ = new QStatusBar(this);
    barStatus_->setObjectName("barStatus");
    barStatus_->setSizeGripEnabled(false);
    const std::array<const char*, 3> panelNames{"barStatusLocalAddress", "barStatusText", "barStatusClock"};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = sunkenPanel(panelNames[std::size_t(i)], barStatus_);
        // Only the middle panel, the status text, stretches; the address and the clock keep the
        // width they need.
        barStatus_->addPermanentWidget(panels_[i], i == 1 ? 1 : 0);
    }
    layout->addWidget(barStatus_);

    connect(&controller_, &ConnectController::statusChanged, panels_[1], &QLabel::setText);
    connect(&directory_, &DirectoryClient::usersReplaced, this, &ConnectWindow::showUsers);
    connect(&directory_, &DirectoryClient::directoriesReplaced, this, &ConnectWindow::showDirectories);
    // The clock runs while the window is shown (showEvent, hideEvent).
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &ConnectWindow::showClock);
    showClock();

    // On load: the own address, the stored directory, the lists so far.
    panels_[0]->setText("Local IP Address: " + values.ownAddress);
    showUsers();
    showDirectories();
    // Must follow showDirectories(): filling an empty combo box selects its first item and would
    // replace this text.
    cboDirectory_->setEditText(settings.DirAddress + ":" + QString::number(settings.DirPort));
    panels_[1]->setText(controller_.status());

    resize(520, 420);
    centreOnScreen(this);
}

void ConnectWindow::buildListing()
{
    fraUserListing_ = new QGroupBox("User Listing", this);
    fraUserListing_->setObjectName("fraUserListing");
    auto* grid = new QGridLayout(fraUserListing_);

    auto* lblDirectory = new QLabel("Directory:", fraUserListing_);
    lblDirectory->setObjectName("lblDirectory");
    cboDirectory_ = new QComboBox(fraUserListing_);
    cboDirectory_->setObjectName("cboDirectory");
    cboDirectory_->setEditable(true);
    // A typed directory is tried but does not become an item of the list.
    cboDirectory_->setInsertPolicy(QComboBox::NoInsert);
    // The filter sits on the inner line edit because that is where the typed Enter arrives.
    cboDirectory_->lineEdit()->installEventFilter(this);
    connect(cboDirectory_, &QComboBox::activated, this,
            [this](int index) { controller_.chooseDirectory(cboDirectory_->itemText(index)); });
    lblDirectory->setBuddy(cboDirectory_);

    pnlOnline_ = sunkenPanel("pnlOnline", fraUserListing_);
    pnlListed_ = sunkenPanel("pnlListed", fraUserListing_);

    listView1_ = new QTreeWidget(fraUserListing_);
    listView1_->setObjectName("ListView1");
    listView1_->setHeaderLabels({"Name", "Location", "Comment"});
    listView1_->setRootIsDecorated(false);
    listView1_->setUniformRowHeights(true);
    listView1_->setIconSize(QSize(16, 16));
    listView1_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView1_->setTextElideMode(Qt::ElideRight);
    listView1_->header()->setStretchLastSection(true);
    listView1_->installEventFilter(this);
    connect(listView1_, &QTreeWidget::itemSelectionChanged, this, &ConnectWindow::copySelectedAddress);
    // Calls the row's own address and port, whatever the address field says.
    connect(listView1_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { controller_.callEntry(item->data(0, kEntryRole).toInt()); });

    grid->addWidget(lblDirectory, 0, 0);
    grid->addWidget(cboDirectory_, 0, 1, 1, 2);
    grid->addWidget(pnlOnline_, 1, 1);
    grid->addWidget(pnlListed_, 1, 2);
    grid->addWidget(listView1_, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
}

void ConnectWindow::buildCalling()
{
    txtConnectID_ = new QLineEdit(this);
    txtConnectID_->setObjectName("txtConnectID");
    // textEdited comes from typing only, not from setText(), so copySelectedAddress() can fill the
    // field without losing the selection. Typing must drop it: otherwise "Call" would pair the new
    // target with the port of the entry selected before, say 2002 instead of 2000.
    connect(txtConnectID_, &QLineEdit::textEdited, this, [this] {
        listView1_->clearSelection();
        listView1_->setCurrentItem(nullptr);
    });
    // Enter in the field bypasses the selection and places the call as a typed target, with no
    // list entry.
    connect(txtConnectID_, &QLineEdit::returnPressed, this, [this] { controller_.callTyped(txtConnectID_->text()); });

    cmdRefresh_ = new QPushButton("Refresh", this);
    cmdRefresh_->setObjectName("cmdRefresh");
    cmdSelfConnect_ = new QPushButton("Self", this);
    cmdSelfConnect_->setObjectName("cmdSelfConnect");
    cmdConnect_ = new QPushButton("Call", this);
    cmdConnect_->setObjectName("cmdConnect");
    cmdClose_ = new QPushButton("Close", this);
    cmdClose_->setObjectName("cmdClose");
    for (QPushButton* button : {cmdRefresh_, cmdSelfConnect_, cmdConnect_, cmdClose_})
        button->setAutoDefault(false);

    connect(cmdRefresh_, &QPushButton::clicked, &controller_, &ConnectController::refresh);
    connect(cmdSelfConnect_, &QPushButton::clicked, &controller_, &ConnectController::callSelf);
    connect(cmdConnect_, &QPushButton::clicked, this,
            [this] { controller_.callButton(selectedEntry(), txtConnectID_->text()); });
    // Hides directly, with the same result as the close box, which closeEvent() turns into a hide.
    connect(cmdClose_, &QPushButton::clicked, this, &QWidget::hide);
    escapeClicks(*this, *cmdClose_);
}

void ConnectWindow::showUsers()
{
    // Drops the selection along with the rows, so after a refill no entry is selected; the text in
    // the address field stays.
    listView1_->clear();
    pnlOnline_->setText(onlineText(directory_.counts()));
    pnlListed_->setText(listedText(directory_.counts()));
    // Filled as needed, so that users with the same icon number share one icon. The number is used
    // as an index and must be from 0 to 9.
    std::array<QIcon, 10> icons;
    QList<QTreeWidgetItem*> items;
    int entry = 0;
    for (const DirectoryUser& user : directory_.users()) {
        auto* item = new QTreeWidgetItem(QStringList{user.name, user.location, user.comment});
        const int icon = user.icon();
        if (icons[std::size_t(icon)].isNull())
            icons[std::size_t(icon)] = userListIcon(icon);
        item->setIcon(0, icons[std::size_t(icon)]);
        // Incremented before use: the first user becomes entry 1, as directory_.user() counts
        // them.
        item->setData(0, kEntryRole, ++entry);
        items.append(item);
    }
    listView1_->addTopLevelItems(items);
}

void ConnectWindow::showDirectories()
{
    // Clearing the box empties its edit field and the first added item then fills it, so the text
    // is saved here and put back at the end. A half-typed directory thus survives an update.
    const QString text = cboDirectory_->currentText();
    cboDirectory_->clear();
    for (const DirectoryEntry& entry : directory_.directories())
        cboDirectory_->addItem(entry.text());
    cboDirectory_->setEditText(text);
}

void ConnectWindow::copySelectedAddress()
{
    const QList<QTreeWidgetItem*> selected = listView1_->selectedItems();
    // Dropping the selection comes through here too; leaving the field alone keeps what the user
    // is typing.
    if (selected.isEmpty())
        return;
    if (const DirectoryUser* user = directory_.user(selected.first()->data(0, kEntryRole).toInt()))
        txtConnectID_->setText(user->address);
}

void ConnectWindow::showClock()
{
    panels_[2]->setText(QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat));
}

// Panels count from 1 here: 1 is the local address, 2 the status, 3 the clock. Other numbers give
// an empty string.
QString ConnectWindow::statusPanelText(int panel) const
{
    return panel >= 1 && panel <= 3 ? panels_[panel - 1]->text() : QString();
}

int ConnectWindow::selectedEntry() const
{
    const QList<QTreeWidgetItem*> selected = listView1_->selectedItems();
    // 0 is what callButton() takes as no list entry, which makes it use the typed-target port.
    return selected.isEmpty() ? 0 : selected.first()->data(0, kEntryRole).toInt();
}

void ConnectWindow::unload()
{
    // Set before close(), because closeEvent() runs inside that call and would otherwise just hide
    // the window.
    unloading_ = true;
    close();
}

bool ConnectWindow::event(QEvent* event)
{
    // The base class goes first, so the window has finished its own activation before the
    // controller possibly starts a connection attempt.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate)
        controller_.windowActivated();
    return handled;
}

void ConnectWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Brings the time up to date at once; it stood still while the window was hidden, and the
    // first tick is a second away.
    showClock();
    clock_.start();
    // A spontaneous show comes from the window system, for example on restoring a minimised
    // window. It does not lift the block after a failed attempt; only a show by the program does.
    if (!event->spontaneous())
        controller_.windowShown();
}

void ConnectWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    clock_.stop();
}

void ConnectWindow::closeEvent(QCloseEvent* event)
{
    if (unloading_) {
        event->accept();
        return;
    }
    // The close box keeps the window and its contents for the next showing.
    event->ignore();
    hide();
}

bool ConnectWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cboDirectory_->lineEdit() && isEnter(event)) {
        controller_.chooseDirectory(cboDirectory_->currentText());
        // Swallowing the key keeps the combo box from also emitting activated() for a matching
        // item, which would choose the directory a second time.
        return true;
    }
    if (watched == listView1_ && isEnter(event)) {
        // Without a selection nothing is called, but Enter is still swallowed.
        if (const int entry = selectedEntry())
            controller_.callEntry(entry);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zorbi
