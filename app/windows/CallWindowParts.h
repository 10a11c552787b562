// Pieces shared by the call windows: the caller panels and their placing.
#pragma once

#include <QGridLayout>
#include <QString>

class QLabel;
class QWidget;

namespace zorbi {

// Who a call is with: the rows "Name:" and "From:", each a caption and a
// sunken panel beside it (pnlUserName, pnlUserLocation). The window's layout
// takes it in.
class CallerPanel : public QGridLayout {
public:
    CallerPanel();

    void setCaller(const QString& name, const QString& location);
    QString name() const;
    QString location() const;

private:
    QLabel* name_ = nullptr;
    QLabel* location_ = nullptr;
};

// Puts the window's outer frame in the top right corner of its screen.
void placeTopRight(QWidget* window);

}  // namespace zorbi
