#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "App/Settings/NetworkPageText.h"
#include "Views/FormControls/Chips.h"

class QGraphicsOpacityEffect;
class QVBoxLayout;

namespace brevant {

class ElidedLabel;

namespace ControlRowsText {
inline const QString lockedHelp = QStringLiteral("Unlock the show to change its keys.");
} // namespace ControlRowsText

// The "xmark" remove button of learned keys and mappings; dimmed to 30% while unavailable.
class RemoveButton : public IconButton {
    Q_OBJECT
public:
    explicit RemoveButton(const QString& help, QWidget* parent = nullptr);
    // Enabled at full opacity, or disabled at 30%; `help` replaces the tooltip when given.
    void setAvailable(bool available, const QString& help = {});
    double opacity() const;

private:
    QString help_;
    QGraphicsOpacityEffect* effect_;
};

// The learn control of an action: status text, "Learn" / "Press a key…" and the remove button,
// 220 wide. The button never takes the focus, so Space and Return reach the key handler.
class LearnControl : public QWidget {
    Q_OBJECT
public:
    LearnControl(const QString& removeHelp, std::function<void()> learn, std::function<void()> remove,
                 QWidget* parent = nullptr);
    void setState(const QString& status, bool learning, bool removable);

    QLabel* status() const { return status_; }
    QPushButton* learnButton() const { return learn_; }
    RemoveButton* removeButton() const { return remove_; }

private:
    QLabel* status_;
    QPushButton* learn_;
    RemoveButton* remove_;
};

// A learned key or mapping in a list: its label (one line, elided) with an optional warning line
// beneath, the key text and the remove button.
class MappingRow : public QWidget {
    Q_OBJECT
public:
    MappingRow(const QString& removeHelp, std::function<void()> remove, QWidget* parent = nullptr);
    void setContent(const QString& label, const QString& warning, const QString& key);
    void setRemovable(bool removable, const QString& help = {});

    ElidedLabel* label() const { return label_; }
    QLabel* warning() const { return warning_; }
    QLabel* keyText() const { return key_; }
    RemoveButton* removeButton() const { return remove_; }

private:
    ElidedLabel* label_;
    QLabel* warning_;
    QLabel* key_;
    RemoveButton* remove_;
};

// Rows kept per identity inside a column: a refresh makes only the rows that are new, deletes
// only those that went and puts the rest in the given order.
class MappingRowList : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<MappingRow*(const std::string& identity)>;
    explicit MappingRowList(Factory factory, QWidget* parent = nullptr);
    // Returns the rows in `identities` order; the caller fills their content.
    std::vector<MappingRow*> sync(const std::vector<std::string>& identities);
    MappingRow* row(const std::string& identity) const;
    std::size_t size() const { return rows_.size(); }
    // How many rows were ever made (refreshes that keep rows make none).
    std::size_t madeCount() const { return made_; }

private:
    Factory factory_;
    QVBoxLayout* column_;
    std::map<std::string, MappingRow*> rows_;
    std::vector<std::string> order_;
    std::size_t made_ = 0;
};

// A caption or status line in its tone: secondary, warning or the verified green.
void applyTone(QLabel* label, StatusLine::Tone tone);
QLabel* captionLabel(const QString& text = {}, QWidget* parent = nullptr);
QPushButton* settingsButton(const QString& title, QWidget* parent = nullptr);

} // namespace brevant
