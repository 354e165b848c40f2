#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>

#include "App/Shell/AppObjects.h"

class QMainWindow;

namespace brevant {

class MainWindowState;
class ShellCommands;
class ShellWindows;

// The menu bar: File, Edit, View, Transport, Window and Help with their Ctrl chords. Titles,
// enabled states and "Open Recent" follow the application state's signals at once, since chords
// fire with the menus closed. Chords work from every window of the application.
class ShellMenus : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> quit;
        std::function<void(const std::filesystem::path&)> reveal;
        std::function<void()> sendCrashReport;
    };

    ShellMenus(QMainWindow& window, AppObjects objects, ShellCommands& commands, ShellWindows& windows,
               MainWindowState& mainWindow, Hooks hooks);
    ~ShellMenus() override;

    // By the item's title ("Lock Show" and "Unlock Show…" are one item under either title).
    QAction* action(const QString& title) const;
    QMenu* menu(const QString& title) const;
    QMenu* openRecentMenu() const { return openRecent_; }
    QMenu* windowMenu() const { return windowMenu_; }
    // Every item with an action of its own, for tests that fire them all.
    QList<QAction*> commandActions() const;

    // Undo and Redo: typing in the focused text field first, then the show's history.
    void undo();
    void redo();
    void toggleFullScreen();

    void refresh();
    void rebuildOpenRecent();
    void rebuildWindowList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* add(QMenu* menu, const QString& title, std::function<void()> run, const QList<QKeySequence>& keys = {});
    void build();

    QMainWindow& window_;
    AppObjects objects_;
    ShellCommands& commands_;
    ShellWindows& windows_;
    MainWindowState& mainWindow_;
    Hooks hooks_;
    std::map<QString, QPointer<QAction>> actions_;
    std::map<QString, QPointer<QMenu>> menus_;
    QPointer<QMenu> openRecent_;
    QPointer<QMenu> windowMenu_;
    QPointer<QAction> windowListStart_;
};

} // namespace brevant
