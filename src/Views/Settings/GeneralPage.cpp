/*
 * Builds the general settings page as a column of groups whose controls read and write the show
 * history, the updater and the callbacks in the view's services. Edits go straight to those
 * objects, and the history's and updater's change signals lead back to refresh, which redraws the
 * controls from current state. The render usage and crash report count are different: recount
 * reads them from disk when the page is shown and keeps them in members, and refresh only displays
 * those members. Removing renders updates the stored usage itself before it refreshes.
 */
#include "Views/Settings/GeneralPage.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "App/AppState/ShowRenders.h"
#include "App/Build/BuildChannel.h"
#include "App/Crash/CrashReporting.h"
#include "App/Support/Prompter.h"
#include "App/Settings/GeneralPageText.h"
#include "App/Update/UpdaterController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Crash/CrashReports.h"
#include "Views/FormControls/Forms.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

// Several items side by side, vertically centred, 8 apart.
QWidget* itemsRow(std::initializer_list<QWidget*> items)
{
    // The row starts without a parent, so the caller has to hand it to a settings row. Adding the
    // items to its layout makes them children of the row, even those first created with the page
    // as parent.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (QWidget* item : items)
        line->addWidget(item, 0, Qt::AlignVCenter);
    return row;
}

QLabel* valueText(QWidget* parent)
{
    return makeLabel(QString(), Font::bodyText(), Color::secondaryLabel(), parent);
}

// The button takes no keyboard focus from a click or from Tab, so a field being edited keeps it.
QPushButton* pushButton(const QString& title)
{
    auto* button = new QPushButton(title);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// Builds the groups from top to bottom, then connects the change signals, then fills the controls
// once. The final refresh touches nearly every member widget, so all of them have to exist before
// it runs.
GeneralPage::GeneralPage(SettingsView& view, QWidget* parent) : SettingsPage(parent), view_(view)
{
    // The bindings below capture this pointer by value, so the history has to outlive the page's
    // controls.
    ShowHistory* state = &historyOf(*view.objects().appState);

    auto* saving = new InspectorGroup(QStringLiteral("Saving"));
    autosave_ =
        new PickerRow(QStringLiteral("Autosave Every"),
                      Binding<QVariant>([state] { return QVariant(state->autosaveInterval()); },
                                        [state](const QVariant& v) { state->setAutosaveInterval(v.toDouble()); }));
    // The second value of each option is the interval in seconds and is what the binding stores:
    // choosing "1 min" calls setAutosaveInterval(60.0).
    autosave_->setOptions({{QStringLiteral("10 s"), 10.0},
                           {QStringLiteral("30 s"), 30.0},
                           {QStringLiteral("1 min"), 60.0},
                           {QStringLiteral("2 min"), 120.0}});
    saving->addRow(autosave_);
    saving->addRow(
        new SettingsCaption(QStringLiteral("Crash recovery only — the show file changes when you save."),
                            QStringLiteral("Unsaved changes are snapshotted for crash recovery at this interval.")));
    openLast_ = new SwitchRow(QStringLiteral("Open Last Show at Launch"),
                              Binding<bool>([state] { return state->openLastShowOnLaunch(); },
                                            [state](const bool& on) { state->setOpenLastShowOnLaunch(on); }));
    saving->addRow(openLast_);
    clearRecent_ = pushButton(QStringLiteral("Clear"));
    // Nothing is refreshed here. The button greys out when recentShowURLsChanged brings refresh
    // round with an empty list.
    connect(clearRecent_, &QPushButton::clicked, this, [state] { state->clearRecentShows(); });
    saving->addRow(new SettingsRow(QStringLiteral("Recent Shows"), std::nullopt, itemsRow({clearRecent_})));
    addGroup(saving);

    auto* rendered = new InspectorGroup(QStringLiteral("Rendered Audio"));
    usage_ = valueText(this);
    removeRenders_ = pushButton(QStringLiteral("Remove Unused…"));
    // The prompter is looked up at the click, and without one nothing is removed, since the
    // question could not be asked.
    connect(removeRenders_, &QPushButton::clicked, this, [this] {
        Prompter* prompter = view_.services().prompter;
        if (!prompter)
            return;
        const int answer = prompter->alert(
            {"Remove rendered audio no open or recent show uses?",
             "Renders used by the open show and your recent shows are kept. Any other show renders its click and "
             "guide again when it is next opened.",
             {"Remove Unused", "Cancel"},
             Prompter::Style::warning});
        // The answer is the position in the button list: 0 is "Remove Unused" and 1 is "Cancel".
        // Reordering that list means changing this test too.
        if (answer == 0)
            removeUnusedRenders();
    });
    rendered->addRow(
        new SettingsRow(QStringLiteral("Rendered Clicks & Guides"), std::nullopt, itemsRow({usage_, removeRenders_})));
    rendered->addRow(new SettingsCaption(
        QStringLiteral("Only shows without a project folder; projects tidy their own."),
        QStringLiteral("Clicks and guides rendered for shows without a project folder. Projects keep theirs in their "
                       "own Media folder, tidied on every save.")));
    addGroup(rendered);

    auto* waveform = new InspectorGroup(QStringLiteral("Waveform"));
    spectral_ = new SwitchRow(QStringLiteral("Spectral Coloring"),
                              Binding<bool>([state] { return state->spectralColoringEnabled(); },
                                            [state](const bool& on) { state->setSpectralColoringEnabled(on); }));
    waveform->addRow(spectral_);
    waveform->addRow(new SettingsCaption(
        QStringLiteral("Lows red, mids green, highs blue."),
        QStringLiteral("Tints the waveform by frequency content — low frequencies red, mids green, highs blue.")));
    addGroup(waveform);

    auto* crashes = new InspectorGroup(QStringLiteral("Crash Reports"));
    reports_ = valueText(this);
    sendReport_ = pushButton(QStringLiteral("Send Crash Report…"));
    // The callback may be empty, and calling an empty std::function throws, so it is tested at
    // each click.
    connect(sendReport_, &QPushButton::clicked, this, [this] {
        if (view_.services().sendCrashReport)
            view_.services().sendCrashReport();
    });
    revealReports_ = pushButton(QStringLiteral("Show in File Manager"));
    connect(revealReports_, &QPushButton::clicked, this, [this] {
        if (view_.services().revealCrashReports)
            view_.services().revealCrashReports();
    });
    crashes->addRow(
        new SettingsRow(QStringLiteral("Reports"), std::nullopt, itemsRow({reports_, sendReport_, revealReports_})));
    const QString appName = BuildChannel::isBeta() ? QStringLiteral("Brevant Beta") : QStringLiteral("Brevant");
    crashCaption_ = new SettingsCaption(GeneralPageText::crashCaption(), GeneralPageText::crashHelp(appName));
    crashes->addRow(crashCaption_);
    addGroup(crashes);

    auto* updates = new InspectorGroup(QStringLiteral("Software Update"));
    checkUpdates_ = pushButton(QStringLiteral("Check for Updates…"));
    // The updater is optional. The click handler keeps this pointer, while refresh asks the
    // services for it again.
    UpdaterController* updater = view.services().updater;
    connect(checkUpdates_, &QPushButton::clicked, this, [updater] {
        if (updater)
            updater->checkForUpdates();
    });
    if (updater)
        connect(updater, &UpdaterController::canCheckForUpdatesChanged, this, [this] { refresh(); });
    updates->addRow(new SettingsRow(QStringLiteral("Updates"), std::nullopt, itemsRow({checkUpdates_})));
    updates->addRow(new SettingsCaption(
        QStringLiteral("Checked once at launch; only updates within this major version are offered.")));
    addGroup(updates);

    // The braced list needs one common type, so a signal can join it only if its signature matches
    // the others. One with other parameters needs a connect of its own.
    for (auto signal : {&ShowHistory::autosaveIntervalChanged, &ShowHistory::openLastShowOnLaunchChanged,
                        &ShowHistory::recentShowURLsChanged, &ShowHistory::spectralColoringEnabledChanged})
        connect(state, signal, this, [this] { refresh(); });
    // The disk has not been read yet, so the report count shown here is still 0. The first
    // showEvent replaces it.
    refresh();
}

void GeneralPage::showEvent(QShowEvent* event)
{
    SettingsPage::showEvent(event);
    recount();
}

// Reads both folders again and stores the results before refreshing. Keeping the disk work here
// lets refresh run on every settings change without scanning folders.
void GeneralPage::recount()
{
    // The folder name has to match the one in removeUnusedRenders, or the usage shown would belong
    // to another folder than the one being tidied.
    renderUsage_ = ShowRenders::renderedAudioUsage(*view_.services().supportDirectory / "Generated");
    crashReportCount_ =
        static_cast<std::int64_t>(CrashReports::reportURLs(*view_.services().crashReportsFolder).size());
    refresh();
}

// Deletes without asking, because the question belongs to the button's click handler. A direct
// caller has to confirm first.
void GeneralPage::removeUnusedRenders()
{
    ShowHistory* state = &historyOf(*view_.objects().appState);
    const auto folder = *view_.services().supportDirectory / "Generated";
    const auto removed = state->renders().removeUnusedSharedRenders(folder);
    // Usage is measured again from the folder instead of subtracting what was removed, so it also
    // takes in files that came or went since the last count.
    renderUsage_ = ShowRenders::renderedAudioUsage(folder);
    // The notice needs an engine. Without one the removal still counts and only the message is
    // dropped.
    if (PlaybackEngine* engine = view_.objects().engine)
        engine->setNotice(GeneralPageText::removalNotice(removed.files, removed.bytes).toStdString());
    refresh();
}

// Copies current state into the controls and changes no setting. It can run at any time after
// construction.
void GeneralPage::refresh()
{
    const ShowHistory* state = &historyOf(*view_.objects().appState);
    autosave_->refresh();
    openLast_->refresh();
    spectral_->refresh();
    clearRecent_->setEnabled(!state->recentShowURLs().empty());
    usage_->setText(GeneralPageText::usageText(renderUsage_.files, renderUsage_.bytes));
    // Needs something to remove and a prompter to ask with: 3 files and no prompter leaves the
    // button grey, as a click would do nothing.
    removeRenders_->setEnabled(renderUsage_.files > 0 && view_.services().prompter != nullptr);
    reports_->setText(GeneralPageText::reportCountText(crashReportCount_));
    sendReport_->setEnabled(crashReportCount_ > 0 && static_cast<bool>(view_.services().sendCrashReport));
    UpdaterController* updater = view_.services().updater;
    // No updater gives false, so the button is grey instead of dead.
    checkUpdates_->setEnabled(updater && updater->canCheckForUpdates());
}

} // namespace brevant
