#pragma once

#include <QDialog>
#include <QFrame>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "Views/ShowListView/ShowListLogic.h"
#include "Views/Support/Popover.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace brevant {

class AppState;
class ColorSwatchRow;
class IntRow;

// Renames a setlist: "Rename" stores the name trimmed of spaces and tabs; "Cancel" stores nothing.
class SetlistNameSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 340;
    SetlistNameSheet(const QString& name, std::function<void(const std::string&)> onSave, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QPushButton* renameButton() const { return rename_; }

private:
    QString name_;
    QLineEdit* field_;
    QPushButton* rename_;
};

// Asks how many empty cues to add; "Add" passes the count clamped to 1...100.
class AddMultipleCuesSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 320;
    AddMultipleCuesSheet(std::int64_t& count, std::function<void(int)> onAdd, QWidget* parent = nullptr);
    IntRow* countRow() const { return row_; }

private:
    IntRow* row_;
};

// The placeholder of a show without cues.
class ShowListEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit ShowListEmptyState(std::function<void()> showWelcome, QWidget* parent = nullptr);
    QStringList stepTexts() const;
    QPushButton* welcomeButton() const { return welcome_; }

private:
    std::vector<QLabel*> steps_;
    QPushButton* welcome_;
};

// The placeholder of a setlist without cues.
QWidget* makeSetlistEmptyState(QWidget* parent);

// The cue's actions on a right click: colour, Duplicate, setlist memberships, removal.
class TrackColorPopover : public Popover {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(std::optional<QString>)> onColorChange;
        std::function<void()> onDuplicate;
        std::function<void()> onRemove;
        std::function<void(const Uuid&)> onToggleSetlist;
    };
    TrackColorPopover(const std::optional<std::string>& colorHex, bool canRemove, const QString& removeLabel,
                      const std::vector<showlist::SetlistMembership>& setlists, bool locked, Actions actions,
                      QWidget* parent = nullptr);
    // The check marks follow the row after a toggle.
    void setMemberships(const std::vector<showlist::SetlistMembership>& setlists);

    ColorSwatchRow* swatches() const { return swatches_; }
    QToolButton* duplicateButton() const { return duplicate_; }
    QToolButton* removeButton() const { return remove_; }
    const std::vector<QToolButton*>& setlistButtons() const { return setlistButtons_; }
    QLabel* setlistHeading() const { return heading_; }

private:
    Actions actions_;
    ColorSwatchRow* swatches_ = nullptr;
    QToolButton* duplicate_ = nullptr;
    QToolButton* remove_ = nullptr;
    QLabel* heading_ = nullptr;
    std::vector<QToolButton*> setlistButtons_;
    std::vector<showlist::SetlistMembership> memberships_;
};

// The bar above the cue list: the running-order menu and the total.
class SetlistHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 32;
    SetlistHeader(AppState& state, std::function<void(const Setlist&)> rename, QWidget* parent = nullptr);
    void setTotal(const showlist::RunningTotal& total);
    QToolButton* menuButton() const { return menuButton_; }
    QLabel* totalLabel() const { return total_; }
    // The label's text as drawn (upper case).
    QString runningOrderText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void buildMenu();

    AppState& state_;
    std::function<void(const Setlist&)> rename_;
    QToolButton* menuButton_;
    QLabel* total_;
    showlist::RunningTotal totalValue_;
};

} // namespace brevant
