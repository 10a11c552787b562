// frmAbout: version, product line and where to get support.
#pragma once

#include <QWidget>

namespace zorbi {

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);
};

}  // namespace zorbi
