#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include "App/ShowControl/KeyMapController.h"
#include "Views/FormControls/Rows.h"

class QPushButton;

namespace brevant {

class IconButton;

// The section's jump key: a button that learns the next key through the key map, and a button
// that clears it. Learning this section stops when the row leaves the screen.
class SectionKeyRow : public FormRow {
    Q_OBJECT
public:
    SectionKeyRow(KeyMapController* keys, const Uuid& cueID, const Uuid& sectionID, QWidget* parent = nullptr);
    ~SectionKeyRow() override;

    // The section's stored key token, as the form last read it.
    void setHotkey(const std::optional<std::string>& hotkey);
    bool learning() const;

    QPushButton* keyButton() const { return key_; }
    IconButton* clearButton() const { return clear_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void showState();
    void leave();
    KeyMapTarget target() const { return KeyMapTarget::forSection(cueID_, sectionID_); }

    QPointer<KeyMapController> keys_;
    Uuid cueID_;
    Uuid sectionID_;
    std::optional<std::string> hotkey_;
    QPushButton* key_;
    IconButton* clear_;
};

} // namespace brevant
