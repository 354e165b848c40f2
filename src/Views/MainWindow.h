#pragma once

#include <QMainWindow>

namespace brevant {

// The one main window of the application.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace brevant
