/*
 * Gives the shell's own windows a holder each and passes requests for the others to openers
 * registered at run time. The holders build a window's content when it is opened, and the Welcome
 * actions and Toolbox tiles call back into this object. Registering an opener emits a signal that
 * makes an open Toolbox rebuild its tiles; asking for a window with no opener does nothing.
 */
#include "Views/Shell/ShellWindows.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "App/AppState/AppState.h"
#include "App/Build/BuildInfo.h"
#include "App/Shell/ShellCommands.h"
#include "App/Shell/WelcomeRule.h"
#include "Platform/Core/SettingsStore.h"
#include "Views/ShowControl/ShowKeyFilter.h"
#include "Views/Shell/InfoViews.h"
#include "Views/Shell/ToolboxView.h"
#include "Views/Theme/Theme.h"

namespace brevant {

ShellWindows::ShellWindows(AppObjects objects, ShellCommands& commands, SettingsStore& settings, OpenURL openURL,
                           QObject* parent)
    : QObject(parent), objects_(objects), commands_(commands), settings_(settings), openURL_(std::move(openURL))
{}

ShellWindows::~ShellWindows() = default;

void ShellWindows::openAbout()
{
    // The view below is built before the holder is asked for a window, so the visible case leaves
    // first. Otherwise a reused window would leave that view with no parent to delete it.
    if (about_.isVisible()) {
        about_.open({}, {});
        return;
    }
    auto* view = new AboutView;
    // A layout's hint ignores the view's fixed width.
    QSize fitting = view->sizeHint().expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
    // Wrapped text changes height with width, so the height is asked for at the width the view
    // will really have.
    if (view->hasHeightForWidth())
        fitting.setHeight(view->heightForWidth(AboutView::contentWidth));
    // The scroll area keeps the view at its own size: at the hint's height the wrapped notices
    // would be squeezed to a few lines.
    view->resize(fitting);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size =
        aboutContentSize(fitting, screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt);
    WindowLook look = secondaryWindowLook(SecondaryWindow::about);
    look.contentSize = size;
    // The maker captures a bare pointer, so it may run only once: the scroll area takes ownership
    // of the view.
    about_.open(look, [view] {
        // Scrolls when the screen is too short for all of it.
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(view);
        return scroll;
    });
}

void ShellWindows::openChangelog()
{
    changelog_.open(secondaryWindowLook(SecondaryWindow::changelog), [] { return new ChangelogView; });
}

void ShellWindows::openToolbox()
{
    toolbox_.open(secondaryWindowLook(SecondaryWindow::toolbox),
                  [this] { return new ToolboxView(objects_.appState, *this); });
}

void ShellWindows::openWelcome(int chapter)
{
    // The chapter goes to the view's constructor, so a visible window cannot be switched to
    // another. openWelcome(0) raises the visible window as it is, while openWelcome(2) replaces it
    // with one built for 2.
    const bool reuse = chapter == 0;
    QWidget* window = welcome_.open(
        secondaryWindowLook(SecondaryWindow::welcome),
        [this, chapter] {
            WelcomeView::Actions actions;
            actions.dismiss = [this] { welcome_.close(); };
            // The work actions change the show: a locked show keeps the window and
            // does nothing, as "Open Show…" does.
            actions.addAudio = [this] {
                if (commands_.isLocked())
                    return;
                welcome_.close();
                commands_.addTracks();
            };
            actions.openShow = [this] {
                if (commands_.isLocked())
                    return;
                welcome_.close();
                commands_.openShow();
            };
            actions.getDemo = [this] {
                if (openURL_)
                    openURL_(BuildInfo::current().demoAddress);
            };
            actions.openHelp = [this] { open(LaterWindow::help); };
            return new WelcomeView(std::move(actions), chapter);
        },
        reuse);
    // Escape closes it and Return adds audio, before the show keys see them.
    ShowKeyFilter::leaveKeysTo(*window);
}

bool ShellWindows::openWelcomeIfFirstLaunch(bool automatedRun)
{
    // Without an application state there is no show to hand to the rule, so this returns before
    // the settings reach it.
    if (!objects_.appState)
        return false;
    if (!claimFirstLaunchWelcome(automatedRun, settings_, objects_.appState->show()))
        return false;
    openWelcome(0);
    return true;
}

void ShellWindows::registerOpener(LaterWindow window, std::function<void()> open)
{
    // An empty function removes the entry, which makes hasOpener false again. The signal follows
    // in both cases.
    if (open)
        openers_[window] = std::move(open);
    else
        openers_.erase(window);
    emit openersChanged();
}

void ShellWindows::open(LaterWindow window)
{
    if (auto found = openers_.find(window); found != openers_.end())
        found->second();
}

void ShellWindows::openSettings(const std::optional<std::string>& page)
{
    if (page)
        settings_.setString("settingsTab", *page);
    open(LaterWindow::settings);
}

void ShellWindows::setStageDisplayVisible(std::function<bool()> visible, std::function<void()> close)
{
    stageDisplayVisible_ = std::move(visible);
    closeStageDisplay_ = std::move(close);
}

void ShellWindows::toggleStageDisplay()
{
    // Both callbacks may still be empty, hence the tests before each call. A visible display with
    // no close callback falls through to open.
    if (stageDisplayVisible_ && stageDisplayVisible_() && closeStageDisplay_) {
        closeStageDisplay_();
        return;
    }
    open(LaterWindow::stageDisplay);
}

} // namespace brevant
