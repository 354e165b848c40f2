/*
 * Builds the forms' rows and the small controls in them. FormRow lays out label, value, unit and
 * trailing columns, and most rows derive from it; SwitchRow lays itself out. The values live
 * outside the rows in bindings: a user's change goes out through set, and refresh reads the value
 * back through get, so a row shows what its source holds. Number rows pair a FormField, which
 * formats and commits text, with a Stepper, which reports only a direction. Signals are blocked
 * while bound values are put back into the widgets, so that a refresh is not taken for an edit.
 */
#include "Views/FormControls/Rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "Views/FormControls/Forms.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), text_(text), mode_(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    // The cached widths belong to the old text; if kept, both the size hints and the shortcut in
    // shownText would go wrong.
    measured_.reset();
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& colour)
{
    // The colour goes into the palette, where paintEvent reads it, so the label dims along with a
    // disabled form.
    setForegroundColor(this, QPalette::WindowText, colour);
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void ElidedLabel::setWrapping(bool on)
{
    wrapping_ = on;
    QSizePolicy policy = sizePolicy();
    // Without this flag a layout would not ask heightForWidth, and wrapped lines would get no
    // height.
    policy.setHeightForWidth(on);
    policy.setVerticalPolicy(on ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const
{
    if (wrapping_)
        return text_;
    // A text narrower than the label by a whole pixel is never cut: shaping it again to find
    // that out made labels a large share of painting a form. ("\x9c" marks length variants,
    // which only the full call handles.)
    if (measured().text < width() && !text_.contains(QChar(0x9c)))
        return text_;
    return fontMetrics().elidedText(text_, mode_, width());
}

// Measures on first use and keeps the result. The returned reference points into that cache, so it
// must not be held across a change of text or font.
const ElidedLabel::Measures& ElidedLabel::measured() const
{
    if (!measured_) {
        const QFontMetrics metrics = fontMetrics();
        measured_ = Measures{metrics.horizontalAdvance(text_), metrics.horizontalAdvance(QStringLiteral("\u2026")),
                             metrics.height()};
    }
    return *measured_;
}

bool ElidedLabel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
        // Dropped before the base class handles the event, so anything it sets off measures with
        // the new font, style or screen.
        measured_.reset();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

int ElidedLabel::heightForWidth(int width) const
{
    if (!wrapping_)
        return QWidget::heightForWidth(width);
    const QFontMetrics metrics = fontMetrics();
    // The width is kept at 1 or more, and the huge height leaves the wrapped text unbounded
    // downwards.
    const int height = metrics
                           .boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20),
                                         static_cast<int>(Qt::TextWordWrap | alignment_), text_)
                           .height();
    // Empty text still gets the height of one line.
    return std::max(height, metrics.height());
}

// With an ellipsis 10 wide and a minimum width of 60, a wrapping text 200 wide asks for 60, while
// one 30 wide asks for just 31.
QSize ElidedLabel::sizeHint() const
{
    // A wrapping text asks for no more than its least width: it takes what its row leaves over
    // and wraps there, rather than squeezing its neighbours (a row's label) to fit on one line.
    if (wrapping_)
        return {std::min(measured().text + 1, std::max(minimumWidth(), measured().ellipsis + 1)), measured().height};
    // The extra pixel makes a label at its hinted width pass the strict test in shownText: text 80
    // wide gets 81 and is drawn without an elision pass.
    return {measured().text + 1, measured().height};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const Measures& m = measured();
    // Text shorter than an ellipsis needs only its own width, so the minimum never exceeds the
    // hint.
    return {std::min(m.ellipsis + 1, m.text + 1), m.height};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int flags = static_cast<int>(alignment_) | (wrapping_ ? static_cast<int>(Qt::TextWordWrap) : 0);
    painter.drawText(rect(), flags, shownText());
}

namespace {

constexpr int rowSpacing = 4;

// A fixed-width column holding a widget (aligned left or right, centred vertically).
QWidget* makeColumn(int width, QWidget* content, bool right, QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setFixedWidth(width);
    column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding the content to the layout makes the column its parent, which is why the number rows
    // look for their stepper inside the trailing column.
    layout->addWidget(content, 0, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return column;
}

} // namespace

FormRow::FormRow(const QString& label, const std::optional<QString>& unit, QWidget* value, QWidget* stepper,
                 QWidget* parent)
    : FormRow(formColumns, label, unit, value, stepper, parent)
{}

// Takes over the value and trailing widgets as children; either may be null. The value is held at
// its own width here, so a subclass that wants it to grow must change the size policy after this
// constructor has run.
FormRow::FormRow(const Columns& columns, const QString& label, const std::optional<QString>& unit, QWidget* value,
                 QWidget* trailing, QWidget* parent)
    : QWidget(parent), label_(new ElidedLabel(label, Qt::ElideRight, this)), value_(value), unitColumn_(nullptr),
      trailingColumn_(nullptr)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rowSpacing);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    // This spacer takes the row's spare width, pushing value, unit and trailing column to the
    // right, and keeps at least 8 between label and value.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    if (value_) {
        value_->setParent(this);
        value_->setSizePolicy(QSizePolicy::Fixed, value_->sizePolicy().verticalPolicy());
        row->addWidget(value_, 0, Qt::AlignVCenter);
    }
    // Most rows leave a column empty: a fixed gap takes its place (with the spacing before it,
    // which the layout gives widgets only), so a form builds and shows fewer widgets. The unit
    // column and the stepper's or accessory's are then none.
    const auto gap = [row](int width) {
        // An absent column of 20 becomes a gap of 24, the same as the column and the spacing
        // before it, so values line up between rows with and without a unit.
        row->addSpacerItem(new QSpacerItem(width + rowSpacing, 0, QSizePolicy::Fixed));
    };
    if (unit) {
        QLabel* unitLabel =
            makeLabel(*unit, columns.captionUnit ? Font::caption() : font(), Color::secondaryLabel(), this);
        unitLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        unitLabel->setFixedWidth(columns.unit);
        row->addWidget(unitLabel, 0, Qt::AlignVCenter);
        unitColumn_ = unitLabel;
    } else {
        gap(columns.unit);
    }
    if (trailing) {
        trailingColumn_ = makeColumn(columns.trailing, trailing, columns.trailingRight, this);
        row->addWidget(trailingColumn_);
    } else {
        gap(columns.trailing);
    }
}

// A row that has set no refresh function ignores the call.
void FormRow::refresh()
{
    if (refresh_)
        refresh_();
}

SettingsRow::SettingsRow(const QString& label, const std::optional<QString>& unit, QWidget* control, QWidget* accessory,
                         QWidget* parent)
    : FormRow(settingsColumns, label, unit, control, accessory, parent)
{}

// The formatter is called at once to fill the field, so whatever it reads must be ready before the
// field is built.
FormField::FormField(Formatter formatted, Committer commit, int width, QWidget* parent)
    : QLineEdit(parent), formatted_(std::move(formatted)), commit_(std::move(commit))
{
    setFixedWidth(width);
    setFont(Font::fieldNumeric());
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QLineEdit::editingFinished, this, &FormField::finishEditing);
    showBound();
}

// A focused field is left alone so that an outside change does not replace what is being typed.
void FormField::refresh()
{
    if (!hasFocus())
        showBound();
}

// Used after a step. The stepper takes no focus, so the field may still have it: an untouched text
// follows the new value, and a half-typed one stays.
void FormField::showUnlessEdited()
{
    if (!isModified())
        showBound();
}

void FormField::focusInEvent(QFocusEvent* event)
{
    // Only what is typed from here on counts as an edit.
    setModified(false);
    QLineEdit::focusInEvent(event);
}

void FormField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The base class may already have reached finishEditing through editingFinished. A second pass
    // does not commit again, because the first cleared the modified flag; it matters when the base
    // class held the signal back.
    finishEditing();
}

void FormField::finishEditing()
{
    if (isModified())
        commit_(text());
    // Shown again even after a commit, since the source may have stored something other than what
    // was typed, such as a clamped number.
    showBound();
}

void FormField::showBound()
{
    const QSignalBlocker blocker(this);
    const QString text = formatted_();
    // Setting an equal text would still move the cursor and drop the selection, so it is skipped.
    if (text != this->text())
        setText(text);
    // setText clears this flag itself, but the call may have been skipped above, and a flag left
    // set would commit the same text again.
    setModified(false);
}

Stepper::Stepper(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void Stepper::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int pressed = pressed_;
    const bool enabled = isEnabled();
    // The drawing is cached under a key made from pressed and enabled, so it captures just those
    // two. Anything else that comes to affect the look must also go into the key, or an outdated
    // picture would be reused.
    const auto draw = [pressed, enabled](QPainter& p, const QRectF& area) {
        p.setRenderHint(QPainter::Antialiasing, true);
        // The half-pixel inset puts the 1-wide outline on whole pixels and keeps it inside the
        // area.
        const QRectF box = area.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Color::hairline(), 1));
        p.setBrush(Color::groupFill());
        p.drawRoundedRect(box, 4, 4);
        const double w = box.width();
        const double h = box.height() / 2;
        for (int half = 0; half < 2; ++half) {
            const bool up = half == 0;
            const QRectF arrowArea(box.left(), box.top() + half * h, w, h);
            if (pressed == (up ? 1 : -1))
                p.fillRect(arrowArea, Color::controlPressed());
            // Each arrow is moved half a pixel towards the middle line: the upper one down, the
            // lower one up.
            const QPointF c = arrowArea.center() + QPointF(0, up ? 0.5 : -0.5);
            QPainterPath arrow;
            arrow.moveTo(c.x() - 3, c.y() + (up ? 1.5 : -1.5));
            arrow.lineTo(c.x(), c.y() + (up ? -1.5 : 1.5));
            arrow.lineTo(c.x() + 3, c.y() + (up ? 1.5 : -1.5));
            p.setPen(QPen(enabled ? Color::primaryLabel() : Color::tertiaryLabel(), 1.3, Qt::SolidLine, Qt::RoundCap,
                          Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(arrow);
        }
    };
    // Every numeric row has one: drawn once per look and size.
    paint::cachedShape(painter, QPointF(0, 0), size(), QStringLiteral("stepper:%1%2").arg(pressed).arg(int(enabled)),
                       draw);
}

void Stepper::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // At a height of 20, a press at y 9 steps up and one at y 10 steps down. Each press gives one
    // step, however long it is held.
    pressed_ = event->position().y() < height() / 2.0 ? 1 : -1;
    update();
    emit stepped(pressed_);
}

void Stepper::mouseReleaseEvent(QMouseEvent*)
{
    pressed_ = 0;
    update();
}

// Returns nothing when clamping leaves no movement in the asked direction. With an upper limit of
// 10 and step 1, 9.5 goes up to 10, and 10 gives nothing. A value of 12 also gives nothing
// upwards, rather than jumping back, while a step down brings it to 10. The range's first number
// must not exceed its second, as std::clamp requires.
std::optional<double> steppedValue(double value, int direction, double step,
                                   const std::optional<std::pair<double, double>>& range)
{
    double next = value + direction * step;
    if (range)
        next = std::clamp(next, range->first, range->second);
    if (direction > 0 ? next <= value : next >= value)
        return std::nullopt;
    return next;
}

// Only writes are clamped: with an upper limit of 100, setting 500 stores 100, but a stored value
// already outside the limits is read as it is.
Binding<std::int64_t> IntRow::clamping(Binding<std::int64_t> value, std::int64_t lower, std::int64_t upper)
{
    return Binding<std::int64_t>(
        [value] { return value.get(); },
        [value, lower, upper](const std::int64_t& v) { value.set(std::clamp(v, lower, upper)); });
}

// The casts and the lookup rely on FormRow having already taken in the field and stepper created
// here. The parameter hides the method of the same name, hence this->value().
IntRow::IntRow(const QString& title, Binding<std::int64_t> value, std::int64_t lower, std::int64_t upper,
               QWidget* parent)
    : FormRow(title, std::nullopt,
              FormField::create(clamping(value, lower, upper), AppNumber::integer, Metrics::fieldValue), new Stepper,
              parent),
      field_(static_cast<FormField*>(this->value())), stepper_(trailingColumn()->findChild<Stepper*>())
{
    connect(stepper_, &Stepper::stepped, this, [this, value, lower, upper](int direction) {
        const std::int64_t v = value.get();
        // Without this test, a stored 12 with an upper limit of 10 would fall to 10 on a step up.
        // It also keeps the addition from overflowing, because the value is then still short of
        // its limit.
        if (direction > 0 ? v >= upper : v <= lower)
            return;
        value.set(std::clamp(v + direction, lower, upper));
        field_->showUnlessEdited();
    });
    setRefresh([this] { field_->refresh(); });
}

// The range bounds the stepper alone; the field gets the plain binding, so a limit on typed
// numbers has to come from there.
NumberRow::NumberRow(const QString& title, Binding<double> value, const std::optional<QString>& unit,
                     const std::optional<std::pair<double, double>>& range, double step, QWidget* parent)
    : FormRow(title, unit, FormField::create(value, AppNumber::decimal(1), Metrics::fieldValue), new Stepper, parent),
      field_(static_cast<FormField*>(this->value())), stepper_(trailingColumn()->findChild<Stepper*>())
{
    connect(stepper_, &Stepper::stepped, this, [this, value, range, step](int direction) {
        // At a limit there is no next value, so the binding is not written and its source sees no
        // empty change.
        if (const auto next = steppedValue(value.get(), direction, step, range)) {
            value.set(*next);
            field_->showUnlessEdited();
        }
    });
    setRefresh([this] { field_->refresh(); });
}

// No range is passed on, so any limit on the seconds has to come from the binding.
SecondsField::SecondsField(const QString& title, Binding<double> seconds, QWidget* parent)
    : NumberRow(title, std::move(seconds), QStringLiteral("s"), std::nullopt, 0.1, parent)
{}

TextRow::TextRow(const QString& title, Binding<QString> text, const std::optional<QString>& prompt, bool monospaced,
                 QWidget* parent)
    : FormRow(title, std::nullopt, new QLineEdit, nullptr, parent), field_(static_cast<QLineEdit*>(value()))
{
    // Undoes the fixed width FormRow gave the value, so the field can grow beyond its minimum.
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field_->setMinimumWidth(Metrics::fieldValue);
    field_->setPlaceholderText(prompt.value_or(QString()));
    field_->setFont(monospaced ? Font::fieldCode() : Font::make(13, FontWeight::regular));
    field_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field_->setText(text.get());
    // Shown from its start, as a name is read, when the field is narrower than the text.
    field_->setCursorPosition(0);
    // Each keystroke is written at once, unlike in FormField, which waits for the end of the edit.
    // textEdited reports only the user's changes, so setText does not come back through here.
    connect(field_, &QLineEdit::textEdited, this, [text](const QString& typed) { text.set(typed); });
    // The text is replaced only when it differs and the field has no focus, so a refresh caused by
    // typing does not move the cursor.
    setRefresh([this, text] {
        if (field_->hasFocus())
            return;
        const QSignalBlocker blocker(field_);
        if (field_->text() != text.get()) {
            field_->setText(text.get());
            field_->setCursorPosition(0);
        }
    });
}

namespace {

// A checkbox's title that wraps where the box's own text could not, and clicks the box as its
// own text would.
class SwitchTitle : public QLabel {
public:
    SwitchTitle(const QString& title, QCheckBox* box, QWidget* parent) : QLabel(title, parent), box_(box)
    {
        // Keeps a title that contains markup characters from being read as rich text.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only the words take the click, as a checkbox's own text would; not the empty row after them.
        const QRect words = fontMetrics().boundingRect(contentsRect(), Qt::TextWordWrap | int(alignment()), text());
        // click() makes the box emit clicked, so the title and the box share the one handler in
        // SwitchRow.
        if (event->button() == Qt::LeftButton && words.contains(event->position().toPoint()) && isEnabled())
            box_->click();
        QLabel::mouseReleaseEvent(event);
    }

private:
    QCheckBox* box_;
};

} // namespace

// The title receives box_ while the members are being initialised, so box_ must be declared before
// title_ in the class.
SwitchRow::SwitchRow(const QString& title, Binding<bool> isOn, QWidget* parent)
    : QWidget(parent), box_(new QCheckBox(this)), title_(new SwitchTitle(title, box_, this)), isOn_(std::move(isOn))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box_));
    // The box carries no text of its own, so assistive tools would otherwise find it unnamed.
    box_->setAccessibleName(title);
    box_->setFocusPolicy(Qt::NoFocus);
    // The box stands as high as the title's first line, so its indicator centres on that line.
    box_->setFixedHeight(std::max(box_->sizeHint().height(), title_->fontMetrics().height()));
    row->addWidget(box_, 0, Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(title_, 1, Qt::AlignTop);
    connect(box_, &QCheckBox::clicked, this, [this] {
        // The bound value is inverted, not the box's state, which the click has already changed.
        // The refresh then puts the box back if the source did not accept the change.
        isOn_.set(!isOn_.get());
        refresh();
    });
    refresh();
}

void SwitchRow::refresh()
{
    const QSignalBlocker blocker(box_);
    box_->setChecked(isOn_.get());
}

MenuRow::MenuRow(const QString& title, Binding<QVariant> selection, const std::vector<MenuItem>& items, QWidget* parent)
    : FormRow(title, std::nullopt, new QComboBox, nullptr, parent), menu_(static_cast<QComboBox*>(value())),
      selection_(std::move(selection))
{
    menu_->setFixedWidth(Metrics::fieldValue);
    menu_->setFocusPolicy(Qt::NoFocus);
    layout()->setContentsMargins(0, 2, 0, 2);
    // activated comes only from a user's choice, so selecting an entry in code does not write to
    // the binding.
    connect(menu_, &QComboBox::activated, this, [this](int index) {
        selection_.set(menu_->itemData(index));
        refresh();
    });
    setRefresh([this] {
        const QSignalBlocker blocker(menu_);
        // findData gives -1 when no item carries the bound value, and the menu then shows no
        // selection.
        menu_->setCurrentIndex(menu_->findData(selection_.get()));
    });
    // Must follow setRefresh, because setItems ends with a refresh that selects the bound entry.
    setItems(items);
}

void MenuRow::setItems(const std::vector<MenuItem>& items)
{
    {
        // Clearing and filling move the current index, which listeners must not take for a choice.
        const QSignalBlocker blocker(menu_);
        menu_->clear();
        for (const MenuItem& item : items)
            menu_->addItem(item.label, item.tag);
    }
    refresh();
}

ReadoutRow::ReadoutRow(const QString& title, const QString& value, QWidget* parent)
    : FormRow(title, std::nullopt, new ElidedLabel(value, Qt::ElideMiddle), nullptr, parent),
      readout_(static_cast<ElidedLabel*>(this->value()))
{
    readout_->setFixedWidth(Metrics::fieldValue);
    readout_->setFont(Font::fieldNumeric());
    readout_->setColor(Color::secondaryLabel());
    readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The full text stays readable here when the label cuts its middle.
    readout_->setToolTip(value);
}

// Lifts the fixed width set in the constructor: that width becomes the minimum, and the readout
// may take the row's spare room. The policy is read after the label's own setWrapping so that its
// height-for-width flag is kept.
void ReadoutRow::setWrapping()
{
    readout_->setMinimumWidth(Metrics::fieldValue);
    readout_->setMaximumWidth(QWIDGETSIZE_MAX);
    readout_->setWrapping(true);
    QSizePolicy policy = readout_->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    readout_->setSizePolicy(policy);
}

void ReadoutRow::setValue(const QString& value)
{
    readout_->setText(value);
    readout_->setToolTip(value);
}

// A current value outside the standard choices gets its own entry, or the menu would have nothing
// to select: 3 adds "3 Bars" at the end.
std::vector<MenuItem> countInMenuItems(int current)
{
    std::vector<MenuItem> items{{QStringLiteral("Off"), 0},
                                {QStringLiteral("1 Bar"), 1},
                                {QStringLiteral("2 Bars"), 2},
                                {QStringLiteral("4 Bars"), 4}};
    if (current != 0 && current != 1 && current != 2 && current != 4) {
        if (current == -1)
            items.push_back({QStringLiteral("Pre-Roll Length"), -1});
        else
            items.push_back({QString::number(current) + QStringLiteral(" Bars"), current});
    }
    return items;
}

// At 120 bpm the labels end in 60, 120 and 240. Each tag is the multiplier, not the resulting
// rate, so a selection stays valid when the tempo changes; rounding affects the label alone.
std::vector<MenuItem> clickRateMenuItems(double bpm)
{
    std::vector<MenuItem> items;
    for (const double multiplier : {0.5, 1.0, 2.0}) {
        // The whole-number format cannot show 0.5, so that factor has its own sign.
        const QString factor = multiplier == 0.5 ? QStringLiteral("\u00BD") : QString::asprintf("%.0f", multiplier);
        items.push_back(
            {factor + QStringLiteral("\u00D7 \u00B7 ") + QString::asprintf("%.0f", bpm * multiplier), multiplier});
    }
    return items;
}

} // namespace brevant
