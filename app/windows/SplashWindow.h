// frmSplash: shown while the program starts.
#pragma once

#include <QWidget>

namespace zorbi {

class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);
};

}  // namespace zorbi
