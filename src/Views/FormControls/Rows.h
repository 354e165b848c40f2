#pragma once

#include <QLineEdit>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "App/Support/Binding.h"
#include "Kit/AppNumber.h"

class QCheckBox;
class QComboBox;

namespace brevant {

// One line of text cut with an ellipsis (at the end or in the middle) when it does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    void setColor(const QColor& colour);
    void setAlignment(Qt::Alignment alignment);
    // Wraps at word boundaries onto as many lines as the width needs, instead of cutting.
    void setWrapping(bool on);
    bool wrapping() const { return wrapping_; }
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrapping_; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Measures {
        int text = 0;
        int ellipsis = 0;
        int height = 0;
    };
    // Measured once per text and font: layouts ask for the size hints many times.
    const Measures& measured() const;

    QString text_;
    Qt::TextElideMode mode_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool wrapping_ = false;
    mutable std::optional<Measures> measured_;
};

// The uniform row: label left, then a flexible gap, the value, a fixed unit column and a fixed
// stepper (form) or accessory (settings) column, so that values line up down a form.
class FormRow : public QWidget {
    Q_OBJECT
public:
    struct Columns {
        int unit;
        int trailing;
        bool trailingRight;
        bool captionUnit;
    };
    static constexpr Columns formColumns{20, 20, false, false};
    static constexpr Columns settingsColumns{32, 24, true, true};

    FormRow(const QString& label, const std::optional<QString>& unit, QWidget* value, QWidget* stepper = nullptr,
            QWidget* parent = nullptr);

    ElidedLabel* label() const { return label_; }
    QWidget* value() const { return value_; }
    QWidget* unitColumn() const { return unitColumn_; }
    QWidget* trailingColumn() const { return trailingColumn_; }

    // Shows the bound values again (fields that have focus are left alone).
    void refresh();

protected:
    FormRow(const Columns& columns, const QString& label, const std::optional<QString>& unit, QWidget* value,
            QWidget* trailing, QWidget* parent);
    void setRefresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

private:
    ElidedLabel* label_;
    QWidget* value_;
    QWidget* unitColumn_;
    QWidget* trailingColumn_;
    std::function<void()> refresh_;
};

// The settings window's row: a 32-DIP unit column in the caption font and a 24-DIP accessory
// column at the right end.
class SettingsRow : public FormRow {
    Q_OBJECT
public:
    SettingsRow(const QString& label, const std::optional<QString>& unit, QWidget* control,
                QWidget* accessory = nullptr, QWidget* parent = nullptr);
};

// A numeric text field. Typed text is taken over on Return or focus loss, and only when it was
// edited since the field took focus; text that does not parse writes nothing. Afterwards the
// field shows the bound value again.
class FormField : public QLineEdit {
    Q_OBJECT
public:
    using Formatter = std::function<QString()>;
    // Parses and writes; returns false when the text wrote nothing.
    using Committer = std::function<bool(const QString&)>;

    FormField(Formatter formatted, Committer commit, int width, QWidget* parent = nullptr);

    template <class Base>
    static FormField* create(Binding<typename Base::Value> value, AppNumberFormat<Base> format, int width,
                             QWidget* parent = nullptr)
    {
        return new FormField([value, format] { return format.format(value.get()); },
                             [value, format](const QString& text) {
                                 const auto parsed = format.parse(text);
                                 if (!parsed)
                                     return false;
                                 value.set(*parsed);
                                 return true;
                             },
                             width, parent);
    }

    // Shows the bound value unless the field has focus.
    void refresh();
    // After the row's own stepper wrote: shows the bound value unless text was typed since the
    // field took focus.
    void showUnlessEdited();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void finishEditing();
    void showBound();

    Formatter formatted_;
    Committer commit_;
};

// Two painted arrows: up adds a step, down takes one away.
class Stepper : public QWidget {
    Q_OBJECT
public:
    explicit Stepper(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 22}; }

signals:
    void stepped(int direction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int pressed_ = 0;
};

// The value one stepper press gives, or none when the press must change nothing: the step is
// clamped into `range`, and a press never moves the value against its direction.
std::optional<double> steppedValue(double value, int direction, double step,
                                   const std::optional<std::pair<double, double>>& range);

// Whole numbers in a closed range: typed numbers are clamped into it, the stepper stays in it.
// A stored value outside the range is shown as stored.
class IntRow : public FormRow {
    Q_OBJECT
public:
    IntRow(const QString& title, Binding<std::int64_t> value, std::int64_t lower, std::int64_t upper,
           QWidget* parent = nullptr);

    // A binding that reads `value` unchanged and writes into it clamped to the range.
    static Binding<std::int64_t> clamping(Binding<std::int64_t> value, std::int64_t lower, std::int64_t upper);

    FormField* field() const { return field_; }
    Stepper* stepper() const { return stepper_; }

private:
    FormField* field_;
    Stepper* stepper_;
};

// Decimal numbers with one fraction digit; the range bounds only the stepper.
class NumberRow : public FormRow {
    Q_OBJECT
public:
    NumberRow(const QString& title, Binding<double> value, const std::optional<QString>& unit,
              const std::optional<std::pair<double, double>>& range, double step, QWidget* parent = nullptr);

    FormField* field() const { return field_; }
    Stepper* stepper() const { return stepper_; }

private:
    FormField* field_;
    Stepper* stepper_;
};

// Seconds: a NumberRow with the unit "s", no range and a step of 0.1.
class SecondsField : public NumberRow {
    Q_OBJECT
public:
    SecondsField(const QString& title, Binding<double> seconds, QWidget* parent = nullptr);
};

// Free text; every keystroke writes the whole text at once.
class TextRow : public FormRow {
    Q_OBJECT
public:
    TextRow(const QString& title, Binding<QString> text, const std::optional<QString>& prompt, bool monospaced,
            QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }

private:
    QLineEdit* field_;
};

// A checkbox with its title; a click writes the negated value.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& title, Binding<bool> isOn, QWidget* parent = nullptr);
    QCheckBox* checkBox() const { return box_; }
    QLabel* titleLabel() const { return title_; }
    void refresh();

private:
    QCheckBox* box_;
    QLabel* title_;
    Binding<bool> isOn_;
};

// One item of a pop-up menu: its label and the tag it stands for.
struct MenuItem {
    QString label;
    QVariant tag;
};

// A choice from a pop-up menu; choosing an item writes its tag at once.
class MenuRow : public FormRow {
    Q_OBJECT
public:
    MenuRow(const QString& title, Binding<QVariant> selection, const std::vector<MenuItem>& items,
            QWidget* parent = nullptr);
    QComboBox* menu() const { return menu_; }
    void setItems(const std::vector<MenuItem>& items);

private:
    QComboBox* menu_;
    Binding<QVariant> selection_;
};

// A binding over QVariant tags for a typed binding.
template <typename T>
Binding<QVariant> variantBinding(Binding<T> binding)
{
    return Binding<QVariant>([binding] { return QVariant::fromValue(binding.get()); },
                             [binding](const QVariant& tag) {
                                 if (tag.canConvert<T>())
                                     binding.set(tag.value<T>());
                             });
}

// A read-only value, cut in the middle when too long; the tooltip shows it whole.
class ReadoutRow : public FormRow {
    Q_OBJECT
public:
    ReadoutRow(const QString& title, const QString& value, QWidget* parent = nullptr);
    void setValue(const QString& value);
    // For a sentence rather than a number: the value takes the row's free width and wraps there.
    void setWrapping();
    ElidedLabel* readout() const { return readout_; }

private:
    ElidedLabel* readout_;
};

// The items of a count-in menu; a value outside the usual four gets an item of its own.
std::vector<MenuItem> countInMenuItems(int current);
// The items of a click-rate menu at a tempo (half, same and double speed).
std::vector<MenuItem> clickRateMenuItems(double bpm);

} // namespace brevant
