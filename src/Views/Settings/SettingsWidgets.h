#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

#include "App/Support/Binding.h"
#include "App/Settings/SettingsOption.h"
#include "Views/FormControls/Rows.h"

class QComboBox;
class QGraphicsOpacityEffect;
class QVBoxLayout;

namespace brevant {

class IconButton;

namespace SettingsLayout {
// Pickers of the settings pages are this wide.
inline constexpr int controlWidth = 220;
inline constexpr int accessoryWidth = 24;
} // namespace SettingsLayout

// A caption under rows: plain text in the caption font, wrapping, its longer help as tooltip.
class SettingsCaption : public QLabel {
    Q_OBJECT
public:
    explicit SettingsCaption(const QString& text, const QString& help = {}, QWidget* parent = nullptr);
    // Trouble shows in the warning colour.
    void setWarning(bool warning);
    bool isWarning() const { return warning_; }
    void setCaption(const QString& text, bool warning);

private:
    bool warning_ = false;
};

// The refresh button of a row: "arrow.clockwise" with a tooltip naming what it refreshes.
IconButton* makeRefreshButton(const QString& help, QWidget* parent = nullptr);

// A picker row of the settings: the kit's menu row (its value the option's data; no entry
// selected when nothing matches) with an optional accessory at the right end.
class PickerRow : public QWidget {
    Q_OBJECT
public:
    PickerRow(const QString& title, Binding<QVariant> selection, QWidget* accessory = nullptr,
              QWidget* parent = nullptr);

    MenuRow* row() const { return row_; }
    QComboBox* menu() const { return row_->menu(); }
    QWidget* accessory() const { return accessory_; }
    // Replaces the options and shows the bound value again.
    void setOptions(const SettingsOptions& options);
    void refresh() { row_->refresh(); }
    // The labels as listed.
    QStringList labels() const;
    // The label of the selected entry; empty when none is selected.
    QString currentLabel() const;

private:
    MenuRow* row_;
    QWidget* accessory_;
    SettingsOptions options_;
};

// Rows that an on/off setting governs: disabled and drawn at half opacity while it is off,
// keeping their values.
class GovernedBlock : public QWidget {
    Q_OBJECT
public:
    explicit GovernedBlock(QWidget* parent = nullptr);
    void addWidget(QWidget* widget);
    void setGoverned(bool on);
    double opacity() const;

private:
    QVBoxLayout* column_;
    QGraphicsOpacityEffect* effect_;
};

// A page of the settings: groups in a column. Refreshes in place from its controllers.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);
    void addGroup(QWidget* group);
    virtual void refresh() {}

protected:
    QVBoxLayout* column_;
};

// Binding helpers for optional texts and rates held as QVariant option values.
Binding<QVariant> optionalTextBinding(std::function<std::optional<std::string>()> get,
                                      std::function<void(std::optional<std::string>)> set);
QVariant optionalTextValue(const std::optional<std::string>& text);

} // namespace brevant
