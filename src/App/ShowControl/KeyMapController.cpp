/*
 * Maps keys to show actions and cues, learns new keys and finds clashes with section hotkeys. Each
 * key press enters through received, which binds it while learning, ignores it in map mode and
 * otherwise emits the signal of its target. bind takes a key from its former owners before it
 * gives it to a new one. Action keys are stored in the settings here, while edits to cue and
 * section keys are only sent out as signals for others to keep.
 */
#include "App/ShowControl/KeyMapController.h"

#include <algorithm>
#include <unordered_map>

#include "Platform/Core/Environment.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
// A value given in the options wins over the detected one. Stored action keys are loaded in an
// automated run as well; only saving is switched off.
KeyMapController::KeyMapController(SettingsStore& settings, Options options, QObject* parent)
    : QObject(parent), settings_(settings), automatedRun_(options.automatedRun.value_or(isAutomatedRun()))
{
    loadActions();
}

KeyMapController::~KeyMapController() = default;

void KeyMapController::setMapMode(bool on)
{
    if (mapMode_ != on) {
        mapMode_ = on;
        emit mapModeChanged();
    }
    // Stands outside the change test because learning can be started without map mode. Switching
    // map mode off thus cancels learning even if it was off already.
    if (!on)
        setLearning(std::nullopt);
}

void KeyMapController::setLearning(std::optional<KeyMapTarget> target)
{
    if (learning_ == target)
        return;
    learning_ = std::move(target);
    emit learningChanged();
}

// Replaces the whole map without sending cueMappingsEdited, so code that makes an edit through it
// has to report it, as clearAllCueMappings does. Keys are not compared with the action keys; if
// both hold the same one, target picks the action.
void KeyMapController::setCueMappings(std::map<Uuid, KeyStroke> mappings)
{
    if (cueMappings_ == mappings)
        return;
    cueMappings_ = std::move(mappings);
    emit cueMappingsChanged();
}

// The order of the candidates comes first, then the kind of owner. A cue on the first candidate
// beats an action on the second, and on the same candidate the action wins.
std::optional<KeyMapTarget> KeyMapController::target(const KeyStroke& key) const
{
    for (const auto& candidate : key.candidates()) {
        for (const auto& [action, stroke] : actionMappings_)
            if (stroke == candidate)
                return KeyMapTarget::forAction(action);
        for (const auto& [cue, stroke] : cueMappings_)
            if (stroke == candidate)
                return KeyMapTarget::forCue(cue);
    }
    return std::nullopt;
}

// Asking for the target that is being learned already cancels learning, so the call works as a
// toggle.
void KeyMapController::beginLearning(const KeyMapTarget& target)
{
    setLearning(learning_ == target ? std::nullopt : std::optional<KeyMapTarget>(target));
}

bool KeyMapController::received(const KeyStroke& key)
{
    if (learning_) {
        // A copy is needed, as bind takes a reference and emits signals whose receivers may change
        // learning_ while it runs.
        const KeyMapTarget target = *learning_;
        bind(key, target);
        setLearning(std::nullopt);
        return true;
    }
    // False tells the caller that the key was not used here.
    if (mapMode_)
        return false;
    const auto found = target(key);
    if (!found)
        return false;
    if (found->kind == KeyMapTarget::Kind::action)
        emit actionFired(found->action);
    else
        emit cueFired(found->cueID);
    return true;
}

void KeyMapController::bind(const KeyStroke& key, const KeyMapTarget& target)
{
    switch (target.kind) {
    case KeyMapTarget::Kind::action:
        removeOwners(key);
        actionMappings_.insert_or_assign(target.action, key);
        emit actionMappingsChanged();
        saveActions();
        // Runs for an action as well, because removeOwners may have taken the key from a cue. For
        // the same reason the cue branch saves the actions.
        reportCueMappings();
        break;
    case KeyMapTarget::Kind::cue:
        removeOwners(key);
        cueMappings_.insert_or_assign(target.cueID, key);
        emit cueMappingsChanged();
        saveActions();
        reportCueMappings();
        break;
    case KeyMapTarget::Kind::section:
        // Section keys are not held here, so other owners keep the same key. KeyClash::all is what
        // finds such doubles.
        emit sectionKeyLearned(target.cueID, target.sectionID, key);
        break;
    }
}

// The changed signals are sent only if an entry was erased, but saving and reporting happen in
// either case. For a section, an empty key in the signal stands for removal.
void KeyMapController::clear(const KeyMapTarget& target)
{
    switch (target.kind) {
    case KeyMapTarget::Kind::action:
        if (actionMappings_.erase(target.action) > 0)
            emit actionMappingsChanged();
        saveActions();
        break;
    case KeyMapTarget::Kind::cue:
        if (cueMappings_.erase(target.cueID) > 0)
            emit cueMappingsChanged();
        reportCueMappings();
        break;
    case KeyMapTarget::Kind::section:
        emit sectionKeyLearned(target.cueID, target.sectionID, std::nullopt);
        break;
    }
    if (learning_ == target)
        setLearning(std::nullopt);
}

void KeyMapController::clearAllCueMappings()
{
    setCueMappings({});
    // Learning for an action or a section goes on, since clearing the cue keys does not touch it.
    if (learning_ && learning_->kind == KeyMapTarget::Kind::cue)
        setLearning(std::nullopt);
    reportCueMappings();
}

void KeyMapController::removeOwners(const KeyStroke& key)
{
    // Both maps are cleaned before the first signal, so a receiver never sees the key gone from
    // one map and still present in the other. Only the exact key is removed, not its other
    // candidates.
    const auto actions = std::erase_if(actionMappings_, [&](const auto& entry) { return entry.second == key; });
    const auto cues = std::erase_if(cueMappings_, [&](const auto& entry) { return entry.second == key; });
    if (actions > 0)
        emit actionMappingsChanged();
    if (cues > 0)
        emit cueMappingsChanged();
}

void KeyMapController::reportCueMappings()
{
    emit cueMappingsEdited(cueMappings_);
}

void KeyMapController::loadActions()
{
    const auto stored = settings_.jsonValue(settingsKey);
    if (!stored || !stored->is_object())
        return;
    // Checking every value first also means that get<std::string> below cannot throw.
    for (const auto& [name, value] : stored->items())
        if (!value.is_string())
            return; // one value that is no text: no action keys at all
    std::map<ShowAction, KeyStroke> loaded;
    for (const auto& [name, value] : stored->items()) {
        const auto action = enumFromName<ShowAction>(name);
        const auto token = KeyStroke::normalizedToken(value.get<std::string>());
        // An unknown action name or a text that is no key drops just that entry; the others still
        // load.
        if (action && token)
            loaded.insert_or_assign(*action, KeyStroke(*token));
    }
    actionMappings_ = std::move(loaded);
}

void KeyMapController::saveActions()
{
    if (automatedRun_)
        return;
    // Built anew each time, so actions without a key vanish from the settings, and so do entries
    // that loadActions skipped.
    SettingsStore::Json stored = SettingsStore::Json::object();
    for (const auto& [action, key] : actionMappings_)
        stored[std::string(enumName(action))] = key.token();
    settings_.setJson(settingsKey, std::move(stored));
}

// Reports at most one clash for each section key. Owners are ordered with actions first and then
// cues by key, and the owner with the lowest index is the one named.
std::vector<KeyClash> KeyClash::all(const Show& show, const std::map<Uuid, KeyStroke>& cueMappings,
                                    const std::map<ShowAction, KeyStroke>& actionMappings)
{
    std::vector<std::pair<KeyStroke, KeyMapTarget>> owners;
    for (const auto& [action, key] : actionMappings)
        owners.emplace_back(key, KeyMapTarget::forAction(action));
    std::vector<std::pair<KeyStroke, KeyMapTarget>> cues;
    for (const auto& [cue, key] : cueMappings)
        cues.emplace_back(key, KeyMapTarget::forCue(cue));
    // The map is ordered by cue id. Sorting by key makes the choice follow the keys, and the
    // stable sort leaves cues with equal keys in id order.
    std::stable_sort(cues.begin(), cues.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    owners.insert(owners.end(), cues.begin(), cues.end());

    // The first owner a key reaches, looked up per section instead of comparing every owner with
    // every section (thousands of each on a long show). An owner clashes with a section key when
    // either is one of the other's candidates.
    std::unordered_map<KeyStroke, std::size_t> firstReaching; // by each candidate of an owner
    std::unordered_map<KeyStroke, std::size_t> firstOwning; // by the owner's own key
    for (std::size_t i = 0; i < owners.size(); ++i) {
        const KeyStroke& ownerKey = owners[i].first;
        // try_emplace keeps an entry that exists, so each key stays with the lowest owner index
        // that reached it.
        firstOwning.try_emplace(ownerKey, i);
        for (const KeyStroke& candidate : ownerKey.candidates())
            firstReaching.try_emplace(candidate, i);
    }
    std::vector<KeyClash> clashes;
    for (const auto& track : show.tracks) {
        for (const auto& section : track.sections) {
            const auto token = KeyStroke::normalizedToken(section.hotkey);
            if (!token)
                continue;
            const KeyStroke sectionKey(*token);
            // The number of owners is no valid index and stands for no clash found.
            std::size_t first = owners.size();
            if (const auto found = firstReaching.find(sectionKey); found != firstReaching.end())
                first = found->second;
            // The other direction: an owner whose own key is a candidate of the section key. If
            // the lookup above gave owner 5 and this one gives 2, the clash names owner 2.
            for (const KeyStroke& candidate : sectionKey.candidates())
                if (const auto found = firstOwning.find(candidate); found != firstOwning.end())
                    first = std::min(first, found->second);
            if (first < owners.size())
                clashes.push_back({sectionKey, track.id, section.id, owners[first].second});
        }
    }
    return clashes;
}

} // namespace brevant
