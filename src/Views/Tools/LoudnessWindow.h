#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <memory>

#include "App/Shell/AppObjects.h"
#include "App/Tools/LoudnessMatchModel.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace brevant {

class FormField;
class SettingsStore;
class TimerSource;

// The Match Levels table: one row per cue of the model, five columns.
class LoudnessTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { noteRole = Qt::UserRole + 1, noteWarnsRole };
    explicit LoudnessTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setRows(std::vector<LoudnessRowTexts> rows);
    const std::vector<LoudnessRowTexts>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<LoudnessRowTexts> rows_;
};

// Draws a cue's name on one line with its note beneath.
class LoudnessNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The height of a row whose first column is `width` wide: the note wraps onto as many lines
    // as it needs, and a row without one is as tall as a row with one line of it.
    static int rowHeight(const QFont& bodyFont, const QString& note, int width);
};

// The value columns: the row's background and rule under the value, as the name column has them.
class LoudnessValueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The Match Levels window's content.
class LoudnessMatchView : public QWidget {
    Q_OBJECT
public:
    LoudnessMatchView(const AppObjects& objects, SettingsStore& settings, std::shared_ptr<TimerSource> timers,
                      std::unique_ptr<LoudnessStore> store, QWidget* parent = nullptr);
    ~LoudnessMatchView() override;

    LoudnessMatchModel& model() const { return *model_; }
    LoudnessTableModel& table() const { return *table_; }
    QTableView* tableView() const { return view_; }
    FormField* targetField() const { return target_; }
    QComboBox* scopePicker() const { return scope_; }
    QLabel* explanationLabel() const { return explanation_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* remeasureButton() const { return remeasure_; }
    QPushButton* applySelectionButton() const { return applySelection_; }
    QPushButton* applyAllButton() const { return applyAll_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void fitRowHeights();

    AppObjects objects_;
    std::unique_ptr<LoudnessStore> store_;
    std::unique_ptr<LoudnessMatchModel> model_;
    LoudnessTableModel* table_ = nullptr;
    QTableView* view_ = nullptr;
    FormField* target_ = nullptr;
    QComboBox* scope_ = nullptr;
    QLabel* scopeLabel_ = nullptr;
    QLabel* explanation_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* remeasure_ = nullptr;
    QPushButton* applySelection_ = nullptr;
    QPushButton* applyAll_ = nullptr;
    bool started_ = false;
    bool filling_ = false;
};

namespace LoudnessWindowController {

// The one Match Levels window: a visible one comes to the front, otherwise a new one is made.
// `store` null: the application's waveform store.
QWidget* open(const AppObjects& objects, SettingsStore& settings, std::shared_ptr<TimerSource> timers = nullptr,
              std::unique_ptr<LoudnessStore> store = nullptr);
QWidget* window();
LoudnessMatchView* view();

} // namespace LoudnessWindowController

} // namespace brevant
