#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>

#include "App/Shell/AppObjects.h"
#include "App/Tools/BackupPackageRun.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace brevant {

class SwitchRow;

// The Backup Package window's content: "Make a Package" over the application's one run, and
// "This Show" over the open show's package check.
class BackupPackageView : public QWidget {
    Q_OBJECT
public:
    BackupPackageView(AppState& state, BackupPackageRun& run, QWidget* parent = nullptr);

    QPushButton* createButton() const { return create_; }
    QPushButton* checkAgainButton() const { return checkAgain_; }
    QPushButton* revealButton() const { return reveal_; }
    SwitchRow* zipSwitch() const { return zip_; }
    // Every text the status and standing areas show now, top to bottom.
    QStringList statusTexts() const;
    QStringList standingTexts() const;

private:
    void refresh();
    static void clear(QVBoxLayout* layout);
    QLabel* addLine(QVBoxLayout* layout, const QString& text, const QColor& colour, bool elideMiddle = false);

    AppState& state_;
    QPointer<BackupPackageRun> run_;
    SwitchRow* zip_ = nullptr;
    QPushButton* create_ = nullptr;
    QWidget* status_ = nullptr;
    QVBoxLayout* statusLines_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QWidget* standing_ = nullptr;
    QVBoxLayout* standingLines_ = nullptr;
    QProgressBar* checking_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
};

namespace BackupPackageWindowController {

// The one Backup Package window. The run belongs to the controller: one per application, kept
// with the application state, shown by whichever window is open.
QWidget* open(const AppObjects& objects, BackupPackageServices services);
QWidget* window();
BackupPackageView* view();
BackupPackageRun* run();

} // namespace BackupPackageWindowController

} // namespace brevant
