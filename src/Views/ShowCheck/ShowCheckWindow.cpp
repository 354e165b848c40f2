/*
 * Opens the application's one Show Check window and, apart from any window, runs the same check
 * for its severities alone. Opening wires the long-lived objects and the caller's services into a
 * new view, which either takes the old view's place in a visible window or becomes the content of
 * a new one. The holder behind these functions is shared, so every caller works on the same
 * window.
 */
#include "Views/ShowCheck/ShowCheckWindow.h"

#include <QLayout>

#include "App/AppState/ShowHistory.h"
#include "Views/Shell/SecondaryWindowLooks.h"
#include "Views/ShowCheck/ShowCheckView.h"
#include "Views/Support/WindowHolder.h"

namespace brevant {

namespace ShowCheckWindowController {

namespace {

// Created at the first call and kept until the program ends.
WindowHolder& holder()
{
    static WindowHolder instance;
    return instance;
}

ShowCheckView* makeView(const AppObjects& objects, const ShowCheckWindowServices& services)
{
    ShowCheckContext context;
    context.appState = objects.appState;
    context.engine = objects.engine;
    context.store = objects.waveformStore;
    context.timecode = objects.timecode;
    context.midiOutput = objects.midiOutput;
    context.osc = objects.osc;
    context.sources = services.sources;
    // A source given by the caller wins; the application's own object only fills a gap.
    // evaluateShowCheckSeverities does the same, and the two must stay in step or they may report
    // different findings.
    if (!context.sources.chase)
        context.sources.chase = objects.chase;
    if (!context.sources.keys)
        context.sources.keys = objects.keys;
    if (!context.sources.link)
        context.sources.link = objects.link;
    context.timers = services.timers;
    context.openSettings = services.openSettings;
    context.openBackupPackage = services.openBackupPackage;
    context.settingsAvailable = services.settingsAvailable;
    context.backupPackageAvailable = services.backupPackageAvailable;
    context.watchOpeners = services.watchOpeners;
    context.watchWebRemote = services.watchWebRemote;
    return new ShowCheckView(std::move(context));
}

} // namespace

QWidget* open(const AppObjects& objects, ShowCheckWindowServices services)
{
    if (QWidget* window = holder().visibleWindow()) {
        // A fresh view: the check runs again as it shows.
        ShowCheckView* fresh = makeView(objects, services);
        if (QLayout* layout = window->layout()) {
            if (ShowCheckView* old = window->findChild<ShowCheckView*>()) {
                // Deletes only the layout item that replaceWidget hands back; the old view is
                // dealt with below.
                delete layout->replaceWidget(old, fresh);
                // Out of the window at once; gone once control is back in the event loop.
                old->hide();
                // view() searches the window's children, so the old view must leave them now for
                // the fresh one to be found.
                old->setParent(nullptr);
                old->deleteLater();
            } else {
                layout->addWidget(fresh);
            }
        }
        // A widget added to a window already on screen stays hidden until shown, and it is the
        // show event that runs the check.
        fresh->show();
        holder().frontIfVisible();
        return window;
    }
    // The lambda borrows both arguments by reference, so it is valid only during this call.
    return holder().open(
        secondaryWindowLook(SecondaryWindow::showCheck), [&] { return makeView(objects, services); }, false);
}

QWidget* visibleWindow()
{
    return holder().visibleWindow();
}

ShowCheckView* view()
{
    // Asks for the window whether or not it is visible, so the view of a hidden window is found
    // too; null before the first opening.
    QWidget* window = holder().window();
    return window ? window->findChild<ShowCheckView*>() : nullptr;
}

} // namespace ShowCheckWindowController

// One entry per finding, in the order the check returns them, with repeats kept: two errors and a
// note give three entries. The list is also empty when one of the five required objects is
// missing, as the check cannot run without them.
std::vector<ShowCheck::Severity> evaluateShowCheckSeverities(const AppObjects& objects,
                                                             const ShowCheck::GatherSources& given)
{
    std::vector<ShowCheck::Severity> severities;
    if (!objects.appState || !objects.engine || !objects.timecode || !objects.midiOutput || !objects.osc)
        return severities;
    ShowCheck::GatherSources sources = given;
    if (!sources.chase)
        sources.chase = objects.chase;
    if (!sources.keys)
        sources.keys = objects.keys;
    if (!sources.link)
        sources.link = objects.link;
    const auto env = ShowCheck::gather(historyOf(*objects.appState), *objects.engine, *objects.timecode,
                                       *objects.midiOutput, *objects.osc, sources);
    for (const auto& finding : ShowCheck::evaluate(historyOf(*objects.appState).show(), env))
        severities.push_back(finding.severity);
    return severities;
}

} // namespace brevant
