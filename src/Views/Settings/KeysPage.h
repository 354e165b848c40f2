#pragma once

#include <QLabel>
#include <QPushButton>
#include <map>
#include <vector>

#include "App/ShowControl/ShowAction.h"
#include "Views/Settings/ControlRows.h"
#include "Views/Settings/SettingsWidgets.h"

namespace brevant {

class ShowHistory;
class KeyMapController;
class SettingsView;

// Computer keys: the nine action keys of this computer (learned here), the open show's cue keys
// and its section keys with their clashes, refreshed in place whenever the key map or the show
// changes.
class KeysPage : public SettingsPage {
    Q_OBJECT
public:
    static inline const QString clearTitle = QStringLiteral("Remove every key assigned to a cue in this show?");

    explicit KeysPage(SettingsView& view, QWidget* parent = nullptr);

    void refresh() override;

    LearnControl* learnControl(ShowAction action) const { return learn_.at(action); }
    MappingRowList* cueRows() const { return cueRows_; }
    MappingRowList* sectionRows() const { return sectionRows_; }
    QLabel* cueEmptyText() const { return cueEmpty_; }
    QLabel* sectionEmptyText() const { return sectionEmpty_; }
    QPushButton* clearAllButton() const { return clearAll_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void confirmClearAll();

    SettingsView& view_;
    KeyMapController& keys_;
    ShowHistory& state_;
    std::map<ShowAction, LearnControl*> learn_;
    QLabel* cueEmpty_;
    MappingRowList* cueRows_;
    QPushButton* clearAll_;
    QLabel* sectionEmpty_;
    MappingRowList* sectionRows_;
};

} // namespace brevant
