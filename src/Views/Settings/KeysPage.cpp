/*
 * Shows and edits the key map in three groups: actions, cues and sections. Buttons only send
 * requests to the key map controller, and its signals, together with those of the show and the
 * show lock, lead back to refresh, which redraws the whole page from current state. Cue and
 * section rows are matched by identity strings, so their buttons hold an id and not a position.
 * Removing cue and section keys is barred while the show is locked, whereas action keys ignore the
 * lock.
 */
#include "Views/Settings/KeysPage.h"

#include <QHBoxLayout>
#include <unordered_map>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLock.h"
#include "App/Support/Prompter.h"
#include "App/Settings/ControlPageModel.h"
#include "App/ShowControl/KeyMapController.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Settings/SettingsView.h"

namespace brevant {

// The controller and the history are bound as references here, so both must exist before the page
// is made and outlive it.
KeysPage::KeysPage(SettingsView& view, QWidget* parent)
    : SettingsPage(parent), view_(view), keys_(*view.objects().keys), state_(historyOf(*view.objects().appState))
{
    using namespace ControlPageModel;

    auto* actions = new InspectorGroup(QStringLiteral("Actions"));
    // Each control's callbacks hold their own copy of the action. Learning and clearing change
    // only the controller, and the control shows the outcome once refresh has run.
    for (const ShowAction action : allActions()) {
        auto* control = new LearnControl(
            QStringLiteral("Remove this key"), [this, action] { keys_.beginLearning(KeyMapTarget::forAction(action)); },
            [this, action] { keys_.clear(KeyMapTarget::forAction(action)); });
        // learnControl looks this map up with at(), which throws for an action that was not added
        // here.
        learn_[action] = control;
        actions->addRow(new SettingsRow(actionTitle(action), std::nullopt, control));
    }
    actions->addRow(new SettingsCaption(
        QStringLiteral("Saved on this computer. Space, Escape, Return, Delete, Tab, the arrows and Ctrl, Alt and Meta "
                       "combinations are reserved."),
        QStringLiteral("Actions are learned here and belong to this computer, like the MIDI transport mappings. Space "
                       "(GO), Escape (stop), Return, Delete, Tab and the arrow keys keep their built-in jobs and can't "
                       "be mapped, nor can keys held with Ctrl, Alt or Meta.")));
    addGroup(actions);

    auto* cues = new InspectorGroup(QStringLiteral("Cues"));
    cueEmpty_ = captionLabel(QStringLiteral("No keys assigned to cues. Switch on the key-map toggle in the header, "
                                            "click a cue in the show list, then press "
                                            "any key — a letter, a digit, a keypad key or an F-key."));
    cues->addRow(cueEmpty_);
    // Called with an identity to make the row for it. The text is filled in later by refresh.
    cueRows_ = new MappingRowList([this](const std::string& identity) {
        // Identities are written by refresh with toString, so they parse back to the same cue. A
        // string that does not parse falls back to a default Uuid instead of failing.
        const Uuid cue = Uuid::parse(identity).value_or(Uuid());
        // The lock is tested at the click as well as in refresh, so the key stays even if the
        // button was still enabled.
        return new MappingRow(QStringLiteral("Remove this key"), [this, cue] {
            if (!state_.lock().isShowLocked())
                keys_.clear(KeyMapTarget::forCue(cue));
        });
    });
    cues->addRow(cueRows_);
    clearAll_ = settingsButton(QStringLiteral("Clear All Cue Keys"));
    connect(clearAll_, &QPushButton::clicked, this, &KeysPage::confirmClearAll);
    // The wrapper and its stretch keep the button at its own width on the left. refresh hides the
    // line through the button's parent, so the button has to remain a direct child of this widget.
    auto* clearLine = new QWidget;
    auto* clearLayout = new QHBoxLayout(clearLine);
    clearLayout->setContentsMargins(0, 0, 0, 0);
    clearLayout->addWidget(clearAll_);
    clearLayout->addStretch(1);
    cues->addRow(clearLine);
    cues->addRow(new SettingsCaption(
        QStringLiteral("Saved with the show; a key fires its cue from the in-point."),
        QStringLiteral(
            "Cue keys are saved with the show. A pressed key selects its cue and fires it from the in-point, "
            "in Edit and Show mode. A keypad key with no mapping of its own fires the number-row key's "
            "cue.")));
    addGroup(cues);

    auto* sections = new InspectorGroup(QStringLiteral("Sections"));
    sectionEmpty_ = captionLabel(QStringLiteral(
        "No section has a key. Select a section on the section strip and set its key in the Edit panel."));
    sections->addRow(sectionEmpty_);
    sectionRows_ = new MappingRowList([this](const std::string& identity) {
        const Uuid section = Uuid::parse(identity).value_or(Uuid());
        // Clearing a section key needs the cue as well as the section. If the section no longer
        // has a key in the current show, the loop finds no match and nothing is cleared.
        return new MappingRow(QStringLiteral("Remove this key"), [this, section] {
            if (state_.lock().isShowLocked())
                return;
            // The row names the section; its cue is looked up now, as the show may have moved on.
            for (const auto& row : ControlPageModel::sectionKeyRows(state_.show()))
                if (row.sectionID == section) {
                    keys_.clear(KeyMapTarget::forSection(row.cueID, row.sectionID));
                    return;
                }
        });
    });
    sections->addRow(sectionRows_);
    sections->addRow(new SettingsCaption(
        QStringLiteral("Jumps on the next bar in Show mode; beats a cue or action on the same key while its cue is "
                       "loaded."),
        QStringLiteral("A section key jumps within its own cue, in Show mode, on the next bar. While that cue is "
                       "loaded it wins over a cue or action on the same key.")));
    addGroup(sections);

    // These three signals share one signature, which the braced list requires.
    for (auto signal : {&KeyMapController::learningChanged, &KeyMapController::cueMappingsChanged,
                        &KeyMapController::actionMappingsChanged})
        connect(&keys_, signal, this, &KeysPage::refresh);
    // Cue names and section keys come from the show itself, so an edit there can change rows
    // without any signal from the key map.
    connect(&state_, &ShowHistory::showChanged, this, &KeysPage::refresh);
    connect(&state_.lock(), &ShowLock::isShowLockedChanged, this, &KeysPage::refresh);
    refresh();
}

// Rebuilds everything shown from the controller, the show and the lock. Nothing is carried over
// from the last run except the row widgets held by the two lists.
void KeysPage::refresh()
{
    using namespace ControlPageModel;
    const Show& show = state_.show();
    const TrackNames names(show);
    const bool locked = state_.lock().isShowLocked();
    const QString lockHelp = locked ? ControlRowsText::lockedHelp : QString();

    const auto& learning = keys_.learning();
    for (const auto& [action, control] : learn_) {
        const auto found = keys_.actionMappings().find(action);
        // The cast gives both branches of the conditional one type. An action without a mapping
        // ends up with no key, which also tells its control that there is nothing to remove.
        const std::optional<KeyStroke> key =
            found == keys_.actionMappings().end() ? std::nullopt : std::optional<KeyStroke>(found->second);
        // The kind is tested before the action, so learning a key for a cue or a section lights no
        // action control.
        const bool isLearning = learning && learning->kind == KeyMapTarget::Kind::action && learning->action == action;
        control->setState(keyStatusText(key), isLearning, key.has_value());
    }

    // This one sorted list feeds both the identities and the contents. Row i is filled from
    // cueKeys[i], so the two must stay in the same order: the third identity gets the third cue's
    // name and key.
    const auto cueKeys = sortedCueKeys(keys_.cueMappings());
    std::vector<std::string> identities;
    identities.reserve(cueKeys.size());
    for (const auto& [cue, key] : cueKeys)
        identities.push_back(cue.toString());
    const auto cueRows = cueRows_->sync(identities);
    for (std::size_t i = 0; i < cueRows.size(); ++i) {
        cueRows[i]->setContent(names.name(cueKeys[i].first), QString(), keyText(cueKeys[i].second));
        cueRows[i]->setRemovable(!locked, lockHelp);
    }
    cueEmpty_->setVisible(cueKeys.empty());
    cueRows_->setVisible(!cueKeys.empty());
    // The parent is the wrapper line, so the whole line goes and not just the button in it.
    clearAll_->parentWidget()->setVisible(!cueKeys.empty());
    clearAll_->setEnabled(!locked);
    clearAll_->setToolTip(lockHelp);

    // Clashes are worked out from the section keys in the show against both the cue and the action
    // mappings, so a change to any of the three needs this run again.
    const auto clashes = KeyClash::all(show, keys_.cueMappings(), keys_.actionMappings());
    const auto sectionKeys = sectionKeyRows(show);
    identities.clear();
    for (const auto& row : sectionKeys)
        identities.push_back(row.sectionID.toString());
    // Clashes by section, so that a long show is not searched once per row.
    std::unordered_map<Uuid, const KeyClash*> clashBySection;
    // try_emplace keeps the first clash of a section and ignores later ones, so a section that
    // clashes twice shows one text. The map holds pointers into clashes, which must stay unchanged
    // until the rows are filled.
    for (const KeyClash& clash : clashes)
        clashBySection.try_emplace(clash.sectionID, &clash);
    const auto sectionRows = sectionRows_->sync(identities);
    // Both sizes bound the loop, as the index is used on the rows and on the keys.
    for (std::size_t i = 0; i < sectionRows.size() && i < sectionKeys.size(); ++i) {
        const auto found = clashBySection.find(sectionKeys[i].sectionID);
        const KeyClash* clash = found == clashBySection.end() ? nullptr : found->second;
        sectionRows[i]->setContent(sectionKeys[i].label, clash ? clashText(*clash, names) : QString(),
                                   keyText(sectionKeys[i].key));
        sectionRows[i]->setRemovable(!locked, lockHelp);
    }
    sectionEmpty_->setVisible(sectionKeys.empty());
    sectionRows_->setVisible(!sectionKeys.empty());
}

// Qt can also send a hide event when the window is minimised, so that may end an action learn too.
void KeysPage::hideEvent(QHideEvent* event)
{
    // Leaving the page ends an action learn, map mode or not; cue and section learns stay.
    if (const auto& learning = keys_.learning(); learning && learning->kind == KeyMapTarget::Kind::action)
        keys_.setLearning(std::nullopt);
    SettingsPage::hideEvent(event);
}

// Does nothing without a prompter, because the keys are not to be cleared unasked.
void KeysPage::confirmClearAll()
{
    Prompter* prompter = view_.services().prompter;
    if (!prompter || state_.lock().isShowLocked())
        return;
    const int answer = prompter->alert(
        {clearTitle.toStdString(), std::string(), {"Clear All Cue Keys", "Cancel"}, Prompter::Style::warning});
    // Answer 0 is the first button, "Clear All Cue Keys". The lock is tested again because the
    // show may have been locked while the question was open.
    if (answer == 0 && !state_.lock().isShowLocked())
        keys_.clearAllCueMappings();
}

} // namespace brevant
