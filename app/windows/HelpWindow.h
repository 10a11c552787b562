// The help window: the program's HTML help, opened at its contents or at
// its topic index.
#pragma once

#include <QWidget>

class QTextBrowser;

namespace zorbi {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // The help-system commands the Help menu uses.
    static constexpr int kContents = 3;
    static constexpr int kFinder = 11;

    explicit HelpWindow(QWidget* parent = nullptr);

    // Names the help file ("zorb.hlp"): its pages are found in the installed
    // help folder, else in the copy built into the program.
    void setHelpFile(const QString& name);
    // Opens the help with a command; unknown commands open the contents.
    void open(int command);

    QString currentPage() const;

private:
    QString helpFile_;
    QTextBrowser* browser_ = nullptr;
};

}  // namespace zorbi
