/*
 * Builds the main window's menu bar and keeps its entries in step with the application's state.
 * Commands made through add() are kept in a table under their first title, and refresh() looks
 * them up there to set what is enabled, checked or worded differently, whenever a connected signal
 * reports a change. A triggered entry calls the shell's commands, its windows or an optional hook.
 * Undo and Redo go first to the focused text field and then to the show, which works only because
 * the application-wide event filter keeps text fields from claiming those keys. The recent shows
 * are rebuilt when their list changes, the open windows each time their menu is about to show.
 */
#include "Views/Shell/ShellMenus.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "App/AppState/AppState.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowLock.h"
#include "App/Shell/ShellCommands.h"
#include "Views/EditPanelView/ItemForms/NoteBodyEdit.h"
#include "Views/Shell/MainWindowState.h"
#include "Views/Shell/ShellWindows.h"

namespace brevant {
namespace {

// What undo and redo of the focused text field would do; none when no text field has focus.
struct TextUndo {
    // The two checks return false once the field has been destroyed. undo and redo dereference it
    // unchecked, so call them only directly after the matching check returned true.
    std::function<bool()> canUndo;
    std::function<bool()> canRedo;
    std::function<void()> undo;
    std::function<void()> redo;
};

std::optional<TextUndo> focusedTextUndo()
{
    // With nothing focused this is null; qobject_cast passes null on, so every test below fails
    // and the result is nullopt.
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        QPointer<QLineEdit> edit(line);
        return TextUndo{[edit] { return edit && !edit->isReadOnly() && edit->isUndoAvailable(); },
                        [edit] { return edit && !edit->isReadOnly() && edit->isRedoAvailable(); },
                        [edit] { edit->undo(); }, [edit] { edit->redo(); }};
    }
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        QPointer<QTextEdit> edit(text);
        // QTextEdit reports no availability itself, so its document is asked.
        return TextUndo{[edit] { return edit && !edit->isReadOnly() && edit->document()->isUndoAvailable(); },
                        [edit] { return edit && !edit->isReadOnly() && edit->document()->isRedoAvailable(); },
                        [edit] { edit->undo(); }, [edit] { edit->redo(); }};
    }
    // Tested ahead of QPlainTextEdit so that a note body is answered through its own undo
    // functions, whatever widget it is built on.
    if (auto* note = qobject_cast<NoteBodyEdit*>(focus)) {
        QPointer<NoteBodyEdit> edit(note);
        return TextUndo{[edit] { return edit && edit->isUndoAvailable(); },
                        [edit] { return edit && edit->isRedoAvailable(); }, [edit] { edit->undo(); },
                        [edit] { edit->redo(); }};
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        QPointer<QPlainTextEdit> edit(plain);
        return TextUndo{[edit] { return edit && !edit->isReadOnly() && edit->document()->isUndoAvailable(); },
                        [edit] { return edit && !edit->isReadOnly() && edit->document()->isRedoAvailable(); },
                        [edit] { edit->undo(); }, [edit] { edit->redo(); }};
    }
    return std::nullopt;
}

// Shared by build() and eventFilter(): the keys held back from text fields must be exactly those
// that trigger the menu entries.
const QKeySequence undoKeys(Qt::CTRL | Qt::Key_Z);
const QKeySequence redoKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);

} // namespace

// The window is the QObject parent and so deletes this object. The commands, windows and window
// state are used by the menu handlers long after construction and must stay alive as long as
// entries can be triggered.
ShellMenus::ShellMenus(QMainWindow& window, AppObjects objects, ShellCommands& commands, ShellWindows& windows,
                       MainWindowState& mainWindow, Hooks hooks)
    : QObject(&window), window_(window), objects_(objects), commands_(commands), windows_(windows),
      mainWindow_(mainWindow), hooks_(std::move(hooks))
{
    // The actions must exist before anything can call refresh(), which finds them by title.
    build();
    if (auto* state = objects_.appState) {
        connectShowChangesButNoteBodies(*state, this, &ShellMenus::refresh);
        // The braced list needs a single pointer type, so only signals with the same signature fit
        // here; others need a connect of their own.
        for (auto signal :
             {&AppState::modeChanged, &AppState::currentFileURLChanged, &AppState::helplineEnabledChanged})
            connect(state, signal, this, &ShellMenus::refresh);
        connect(&state->lock(), &ShowLock::isShowLockedChanged, this, &ShellMenus::refresh);
        connect(state, &AppState::recentShowURLsChanged, this, &ShellMenus::rebuildOpenRecent);
    }
    connect(&mainWindow_, &MainWindowState::isFullScreenChanged, this, &ShellMenus::refresh);
    connect(&windows_, &ShellWindows::openersChanged, this, &ShellMenus::refresh);
    // Installed on the application because the focused text field can sit in any window, not just
    // the main one.
    qApp->installEventFilter(this);
    // Signals report only later changes, so the starting state is applied once by hand.
    refresh();
    rebuildOpenRecent();
}

ShellMenus::~ShellMenus()
{
    // Ends filtering while the members that eventFilter() reads still exist.
    qApp->removeEventFilter(this);
}

// The title serves as object name and as lookup key, and both stay as they are when refresh()
// changes the visible text. Titles must be unique across all menus: a second action with the same
// title would take over the entry in the table and the first could no longer be found.
QAction* ShellMenus::add(QMenu* menu, const QString& title, std::function<void()> run, const QList<QKeySequence>& keys)
{
    auto* action = menu->addAction(title);
    action->setObjectName(title);
    if (!keys.isEmpty()) {
        action->setShortcuts(keys);
        // Lets the shortcut work while another window of the application is active, such as a tool
        // window.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (run)
        connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_[title] = action;
    return action;
}

void ShellMenus::build()
{
    QMenuBar* bar = window_.menuBar();
    auto makeMenu = [&](const QString& title) {
        QMenu* menu = bar->addMenu(title);
        menu->setObjectName(title);
        // Stored without the mnemonic mark: "&File" is found as "File", while the object name
        // keeps the ampersand.
        menus_[QString(title).remove(QLatin1Char('&'))] = menu;
        return menu;
    };
    // Lambdas capturing these references by reference are bound to the objects themselves, not to
    // the local names, so they remain valid after build() returns.
    auto& c = commands_;
    auto& w = windows_;

    QMenu* file = makeMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("New Show"), [&c] { c.newShow(); }, {QKeySequence(Qt::CTRL | Qt::Key_N)});
    add(file, QStringLiteral("Open Show…"), [&c] { c.openShow(); }, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    // Made directly rather than with makeMenu(), so menu() does not find it; its contents come
    // from rebuildOpenRecent().
    openRecent_ = file->addMenu(QStringLiteral("Open Recent"));
    openRecent_->setObjectName(QStringLiteral("Open Recent"));
    file->addSeparator();
    add(file, QStringLiteral("Add Track(s)…"), [&c] { c.addTracks(); }, {QKeySequence(Qt::CTRL | Qt::Key_I)});
    add(file, QStringLiteral("New Empty Cue"), [&c] { c.newEmptyCue(); },
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)});
    add(file, QStringLiteral("New Playlist Cue"), [&c] { c.newPlaylistCue(); });
    file->addSeparator();
    add(file, QStringLiteral("Show Check…"), [&w] { w.open(LaterWindow::showCheck); },
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)});
    add(file, QStringLiteral("Match Levels…"), [&w] { w.open(LaterWindow::matchLevels); });
    file->addSeparator();
    add(file, QStringLiteral("Save Show"), [&c] { c.saveShow(); }, {QKeySequence(Qt::CTRL | Qt::Key_S)});
    add(file, QStringLiteral("Save Show As…"), [&c] { c.saveShowAs(false); },
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    add(file, QStringLiteral("Save Show as Project…"), [&c] { c.saveShowAs(true); });
    add(file, QStringLiteral("Export Cue Sheet…"), [&w] { w.open(LaterWindow::cueSheet); });
    add(file, QStringLiteral("Create Backup Package…"), [&w] { w.open(LaterWindow::backupPackage); });
    file->addSeparator();
    // The path is looked up at the click, since the show may have been saved elsewhere after the
    // menu was built.
    add(file, QStringLiteral("Reveal Show in File Manager"), [this] {
        if (objects_.appState && objects_.appState->currentFileURL() && hooks_.reveal)
            hooks_.reveal(*objects_.appState->currentFileURL());
    });
    file->addSeparator();
    auto* quit = add(file, QStringLiteral("Quit"),
                     [this] {
                         if (hooks_.quit)
                             hooks_.quit();
                     },
                     {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    // On macOS, Qt uses the role to place the entry in the application menu.
    quit->setMenuRole(QAction::QuitRole);

    QMenu* edit = makeMenu(QStringLiteral("&Edit"));
    add(edit, QStringLiteral("Undo"), [this] { undo(); }, {undoKeys});
    add(edit, QStringLiteral("Redo"), [this] { redo(); }, {redoKeys});
    edit->addSeparator();
    add(edit, QStringLiteral("Settings…"), [&w] { w.openSettings(); }, {QKeySequence(Qt::CTRL | Qt::Key_Comma)});

    QMenu* view = makeMenu(QStringLiteral("&View"));
    add(view, QStringLiteral("Enter Full Screen"), [this] { toggleFullScreen(); }, {QKeySequence(Qt::Key_F11)});
    view->addSeparator();
    // "+" needs Shift on most layouts: "=" on the same key zooms in too.
    add(view, QStringLiteral("Zoom In"), [&c] { c.zoomIn(); },
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    add(view, QStringLiteral("Zoom Out"), [&c] { c.zoomOut(); }, {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    add(view, QStringLiteral("Zoom to Fit"), [&c] { c.zoomToFit(); }, {QKeySequence(Qt::CTRL | Qt::Key_0)});
    view->addSeparator();
    add(view, QStringLiteral("Stage Display"), [&w] { w.toggleStageDisplay(); },
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)});
    add(view, QStringLiteral("Stage Display Settings…"), [&w] { w.open(LaterWindow::stageDisplaySettings); });

    QMenu* transport = makeMenu(QStringLiteral("&Transport"));
    add(transport, QStringLiteral("Panic — Stop Everything"), [&c] { c.panic(); },
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Period)});
    transport->addSeparator();
    // Ctrl+Alt+L and Super+L lock the screen on common desktops.
    add(transport, QStringLiteral("Lock Show"), [&c] { c.toggleLock(); },
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)});

    windowMenu_ = makeMenu(QStringLiteral("&Window"));
    add(windowMenu_, QStringLiteral("Brevant Toolbox"), [&w] { w.openToolbox(); },
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)});
    add(windowMenu_, QStringLiteral("Web Remote"), [&w] { w.open(LaterWindow::webRemote); });
    // Marks the end of the fixed entries. rebuildWindowList() removes whatever follows, so a new
    // permanent entry has to be added above this separator.
    windowListStart_ = windowMenu_->addSeparator();
    connect(windowMenu_, &QMenu::aboutToShow, this, &ShellMenus::rebuildWindowList);

    QMenu* help = makeMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("Brevant Help"), [&w] { w.open(LaterWindow::help); });
    add(help, QStringLiteral("Welcome to Brevant"), [&w] { w.openWelcome(0); });
    add(help, QStringLiteral("What's New"), [&w] { w.openChangelog(); });
    add(help, QStringLiteral("Send Crash Report…"), [this] {
        if (hooks_.sendCrashReport)
            hooks_.sendCrashReport();
    });
    help->addSeparator();
    auto* helpline = add(help, QStringLiteral("Brevant Helpline"), [&c] { c.toggleHelpline(); });
    // A click flips the mark by itself; refresh() then sets it from the state. setChecked() does
    // not emit triggered, so that cannot toggle the helpline again.
    helpline->setCheckable(true);
    help->addSeparator();
    auto* about = add(help, QStringLiteral("About Brevant"), [&w] { w.openAbout(); });
    about->setMenuRole(QAction::AboutRole);
}

// Accepts the alternative wordings that refresh() puts on two entries, so "Unlock Show…" and "Lock
// Show" give the same action. An unknown title gives null.
QAction* ShellMenus::action(const QString& title) const
{
    if (title == QStringLiteral("Unlock Show…"))
        return action(QStringLiteral("Lock Show"));
    if (title == QStringLiteral("Exit Full Screen"))
        return action(QStringLiteral("Enter Full Screen"));
    auto found = actions_.find(title);
    return found == actions_.end() ? nullptr : found->second.data();
}

QMenu* ShellMenus::menu(const QString& title) const
{
    auto found = menus_.find(title);
    return found == menus_.end() ? nullptr : found->second.data();
}

// Covers what add() registered; recent shows, listed windows and separators are not included.
QList<QAction*> ShellMenus::commandActions() const
{
    QList<QAction*> list;
    for (const auto& [title, action] : actions_) {
        if (action)
            list << action;
    }
    return list;
}

// Recomputes everything from the current state instead of tracking what changed, so it can run at
// any time and any number of times. Without an AppState the entries that depend on a show are
// disabled.
void ShellMenus::refresh()
{
    const AppState* state = objects_.appState;
    const bool showMode = state && state->mode() == AppMode::show;
    const bool hasCues = state && state->show().tracks.size() > 0;
    const bool locked = state && state->lock().isShowLocked();
    auto enable = [this](const QString& title, bool on) {
        if (QAction* a = action(title))
            a->setEnabled(on);
    };
    // Depends on the mode alone, not on whether there is anything to undo. eventFilter() reads
    // this flag: in show mode the entry is disabled and a text field keeps Ctrl+Z for itself.
    enable(QStringLiteral("Undo"), state && !showMode);
    enable(QStringLiteral("Redo"), state && !showMode);
    // Entries for windows without a registered opener stay disabled; openersChanged brings the
    // call back here when that changes.
    enable(QStringLiteral("Settings…"), windows_.hasOpener(LaterWindow::settings));
    enable(QStringLiteral("Show Check…"), windows_.hasOpener(LaterWindow::showCheck));
    enable(QStringLiteral("Match Levels…"), hasCues && windows_.hasOpener(LaterWindow::matchLevels));
    enable(QStringLiteral("Export Cue Sheet…"), hasCues && windows_.hasOpener(LaterWindow::cueSheet));
    enable(QStringLiteral("Create Backup Package…"), windows_.hasOpener(LaterWindow::backupPackage));
    enable(QStringLiteral("Reveal Show in File Manager"), state && state->currentFileURL().has_value());
    enable(QStringLiteral("Stage Display"), windows_.hasOpener(LaterWindow::stageDisplay));
    enable(QStringLiteral("Stage Display Settings…"), windows_.hasOpener(LaterWindow::stageDisplaySettings));
    enable(QStringLiteral("Web Remote"), windows_.hasOpener(LaterWindow::webRemote));
    enable(QStringLiteral("Brevant Help"), windows_.hasOpener(LaterWindow::help));
    enable(QStringLiteral("Send Crash Report…"), static_cast<bool>(hooks_.sendCrashReport));
    // Only the text changes; the action is still looked up as "Lock Show".
    if (QAction* lock = action(QStringLiteral("Lock Show")))
        lock->setText(locked ? QStringLiteral("Unlock Show…") : QStringLiteral("Lock Show"));
    if (QAction* full = action(QStringLiteral("Enter Full Screen")))
        full->setText(mainWindow_.isFullScreen() ? QStringLiteral("Exit Full Screen")
                                                 : QStringLiteral("Enter Full Screen"));
    if (QAction* helpline = action(QStringLiteral("Brevant Helpline")))
        helpline->setChecked(state && state->helplineEnabled());
}

void ShellMenus::rebuildOpenRecent()
{
    if (!openRecent_)
        return;
    openRecent_->clear();
    const AppState* state = objects_.appState;
    if (!state || state->recentShowURLs().empty()) {
        // A disabled placeholder, so the submenu never opens empty.
        openRecent_->addAction(QStringLiteral("No Recent Shows"))->setEnabled(false);
        return;
    }
    for (const auto& file : state->recentShowURLs()) {
        auto* entry = openRecent_->addAction(QString::fromStdString(recentShowTitle(file)));
        entry->setData(QString::fromStdString(file.string()));
        // The path is captured by value because the list it comes from can be replaced while the
        // entry still exists.
        connect(entry, &QAction::triggered, this, [this, file] { commands_.openRecent(file); });
    }
    openRecent_->addSeparator();
    connect(openRecent_->addAction(QStringLiteral("Clear Menu")), &QAction::triggered, this,
            [this] { commands_.clearRecent(); });
}

void ShellMenus::rebuildWindowList()
{
    if (!windowMenu_)
        return;
    // A copy of the list, as the loop removes actions from the menu while walking it.
    const auto entries = windowMenu_->actions();
    bool past = false;
    for (QAction* entry : entries) {
        // Checked before the separator test, so the separator itself survives. With Toolbox, Web
        // Remote, separator, A, B, the flag turns true at the separator and only A and B go.
        // removeAction() does not delete, hence deleteLater().
        if (past)
            windowMenu_->removeAction(entry), entry->deleteLater();
        if (entry == windowListStart_)
            past = true;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Open menus are top-level widgets too and would otherwise list themselves.
        if (!top->isVisible() || top->windowTitle().isEmpty() || qobject_cast<QMenu*>(top))
            continue;
        // The window may be destroyed between the listing and the click; the pointer is then null
        // and the entry does nothing.
        QPointer<QWidget> target(top);
        // As the title bar shows it: without the edited-mark placeholder.
        auto* entry = windowMenu_->addAction(QString(top->windowTitle()).remove(QStringLiteral("[*]")));
        entry->setCheckable(true);
        entry->setChecked(top->isActiveWindow());
        connect(entry, &QAction::triggered, this, [target] {
            if (!target)
                return;
            // Raising and activating alone would not bring a minimized window back.
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
}

// With two steps left in the focused field, the first two calls undo those and the third reaches
// the show's history. A read-only field reports nothing to undo, so the show is next at once.
void ShellMenus::undo()
{
    if (auto text = focusedTextUndo(); text && text->canUndo()) {
        text->undo();
        return;
    }
    if (objects_.appState)
        objects_.appState->undo();
}

void ShellMenus::redo()
{
    if (auto text = focusedTextUndo(); text && text->canRedo()) {
        text->redo();
        return;
    }
    if (objects_.appState)
        objects_.appState->redo();
}

void ShellMenus::toggleFullScreen()
{
    // The active window when it can go full screen, else the main window.
    QWidget* target = QApplication::activeWindow();
    // Other windows opt in through the dynamic property "fullScreenPrimary". Where it is not set
    // the value converts to false, and the main window is switched instead.
    if (!target || !(target == mainWindow_.window() || target->property("fullScreenPrimary").toBool()))
        target = mainWindow_.window();
    if (!target)
        return;
    if (target->isFullScreen())
        target->showNormal();
    else
        target->showFullScreen();
}

// Qt sends ShortcutOverride to the focused widget before it matches shortcuts; a widget that
// accepts it gets the key as ordinary input. Returning true here keeps the field from seeing the
// event, so it stays unaccepted and the menu shortcut fires, leading to undo() or redo().
bool ShellMenus::eventFilter(QObject* watched, QEvent* event)
{
    // Text fields claim Ctrl+Z for themselves; the menu's Undo and Redo take it so that the
    // show's history is reached once the field has nothing left to undo.
    if (event->type() == QEvent::ShortcutOverride && watched == QApplication::focusWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        const bool isUndo = pressed == undoKeys;
        const bool isRedo = pressed == redoKeys;
        // Asks only whether a text field has focus, not whether it can undo: a field with an empty
        // history must be held back too, or the key would never reach the show.
        if ((isUndo || isRedo) && focusedTextUndo()) {
            QAction* a = action(isUndo ? QStringLiteral("Undo") : QStringLiteral("Redo"));
            // With the menu entry disabled no shortcut would fire, so the field is left to handle
            // the key.
            if (a && a->isEnabled())
                return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace brevant
