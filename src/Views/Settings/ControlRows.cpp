/*
 * Supplies the small widgets that settings pages use to show learned keys and mappings: a remove
 * button that dims, a learn control, a mapping row and a list that reuses its rows. The widgets
 * hold no mapping data themselves. Clicks go out through callbacks given at construction, and the
 * owner brings the new state back through setState(), setContent() or sync(). Rows are matched by
 * identity string, so a refresh keeps the existing widgets where it can.
 */
#include "Views/Settings/ControlRows.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Settings/SettingsWidgets.h"
#include "Views/Theme/Theme.h"

namespace brevant {

RemoveButton::RemoveButton(const QString& help, QWidget* parent)
    : IconButton(symbolGlyph(QStringLiteral("xmark"), Font::controlIcon(), 700), help, parent), help_(help),
      effect_(new QGraphicsOpacityEffect(this))
{
    setFocusPolicy(Qt::NoFocus);
    effect_->setOpacity(1.0);
    // The widget takes ownership of the effect here; effect_ stays valid only until another
    // graphics effect is set on the button.
    setGraphicsEffect(effect_);
}

void RemoveButton::setAvailable(bool available, const QString& help)
{
    setEnabled(available);
    effect_->setOpacity(available ? 1.0 : 0.3);
    // An empty help brings back the constructor's text, so an earlier explanation for being
    // unavailable doesn't linger.
    setToolTip(help.isEmpty() ? help_ : help);
}

double RemoveButton::opacity() const
{
    return effect_->opacity();
}

LearnControl::LearnControl(const QString& removeHelp, std::function<void()> learn, std::function<void()> remove,
                           QWidget* parent)
    : QWidget(parent), status_(makeLabel(QString(), Font::bodyText(), Color::secondaryLabel(), this)),
      learn_(settingsButton(QStringLiteral("Learn"), this)), remove_(new RemoveButton(removeHelp, this))
{
    setFixedWidth(SettingsLayout::controlWidth);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(status_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addWidget(learn_, 0, Qt::AlignVCenter);
    line->addWidget(remove_, 0, Qt::AlignVCenter);
    // Both callbacks are called untested, so they must not be empty: an empty std::function throws
    // when called. A click changes nothing in the control itself; its text moves on only at the
    // next setState().
    connect(learn_, &QPushButton::clicked, this, [learn = std::move(learn)] { learn(); });
    connect(remove_, &QAbstractButton::clicked, this, [remove = std::move(remove)] { remove(); });
}

void LearnControl::setState(const QString& status, bool learning, bool removable)
{
    if (status_->text() != status)
        status_->setText(status);
    const QString title = learning ? QStringLiteral("Press a key…") : QStringLiteral("Learn");
    if (learn_->text() != title)
        learn_->setText(title);
    remove_->setAvailable(removable);
}

MappingRow::MappingRow(const QString& removeHelp, std::function<void()> remove, QWidget* parent)
    : QWidget(parent), label_(new ElidedLabel(QString(), Qt::ElideRight, this)),
      warning_(makeLabel(QString(), Font::captionSmall(), Color::warning(), this)),
      key_(makeLabel(QString(), Font::readout(), Color::secondaryLabel(), this)),
      remove_(new RemoveButton(removeHelp, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    // Ignoring the label's width hint lets a long name shrink and be elided instead of forcing the
    // row wider.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(label_);
    warning_->setWordWrap(true);
    warning_->hide();
    texts->addWidget(warning_);
    line->addLayout(texts, 1);
    line->addWidget(key_, 0, Qt::AlignVCenter);
    line->addWidget(remove_, 0, Qt::AlignVCenter);
    connect(remove_, &QAbstractButton::clicked, this, [remove = std::move(remove)] { remove(); });
}

void MappingRow::setContent(const QString& label, const QString& warning, const QString& key)
{
    if (label_->text() != label)
        label_->setText(label);
    if (warning_->text() != warning)
        warning_->setText(warning);
    // A hidden label takes no space in the layout, so a row without a warning stays one line high.
    warning_->setVisible(!warning.isEmpty());
    if (key_->text() != key)
        key_->setText(key);
}

void MappingRow::setRemovable(bool removable, const QString& help)
{
    remove_->setAvailable(removable, help);
}

MappingRowList::MappingRowList(Factory factory, QWidget* parent)
    : QWidget(parent), factory_(std::move(factory)), column_(new QVBoxLayout(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);
}

// Moves the rows still wanted from rows_ into kept, so whatever remains in rows_ has gone. With
// rows a, b, c and identities c, a, d, a, it reuses c and a, makes d, skips the second a, deletes
// b and returns c, a, d. Duplicates make the result shorter than the input, so don't pair the two
// by index when identities can repeat.
std::vector<MappingRow*> MappingRowList::sync(const std::vector<std::string>& identities)
{
    std::map<std::string, MappingRow*> kept;
    std::vector<MappingRow*> rows;
    std::vector<std::string> order;
    rows.reserve(identities.size());
    order.reserve(identities.size());
    for (const std::string& identity : identities) {
        if (kept.count(identity))
            continue; // one row per identity
        MappingRow* row = nullptr;
        if (const auto found = rows_.find(identity); found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
        } else {
            // The factory must return a real row, since it is used unchecked. Adding it to the
            // column later makes this list its parent.
            row = factory_(identity);
            ++made_;
        }
        kept.emplace(identity, row);
        rows.push_back(row);
        order.push_back(identity);
    }
    // A row may go from inside its own remove button's click: it is deleted once that returns.
    for (auto& [identity, row] : rows_) {
        column_->removeWidget(row);
        // Deletion waits for the event loop, so the row is hidden now to keep it from showing in
        // the meantime.
        row->hide();
        row->deleteLater();
    }
    // Only after the loop above, which needs the leftovers in rows_.
    rows_ = std::move(kept);
    // Only a changed order is laid out again.
    if (order != order_ || column_->count() != static_cast<int>(rows.size())) {
        // The layout appends at its end, so every row is taken out before being added again in the
        // new order. Going from a, b to b, a rebuilds the column; a, b again leaves it untouched.
        for (MappingRow* row : rows)
            column_->removeWidget(row);
        for (MappingRow* row : rows)
            column_->addWidget(row);
        order_ = std::move(order);
    }
    return rows;
}

MappingRow* MappingRowList::row(const std::string& identity) const
{
    // Null for an unknown identity. A returned row is good only until a sync() that leaves its
    // identity out, so look it up again rather than keeping the pointer.
    const auto found = rows_.find(identity);
    return found == rows_.end() ? nullptr : found->second;
}

void applyTone(QLabel* label, StatusLine::Tone tone)
{
    // Works on a copy of the label's palette and replaces only the text colour, leaving its other
    // colours alone. A tone that is neither warning nor verified gets the secondary colour.
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, tone == StatusLine::Tone::warning    ? Color::warning()
                                           : tone == StatusLine::Tone::verified ? Color::loopGreen()
                                                                                : Color::secondaryLabel());
    label->setPalette(colours);
}

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    QLabel* label = makeLabel(text, Font::caption(), Color::secondaryLabel(), parent);
    // Wrapping lets a long caption grow downwards within the width it is given.
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QPushButton* settingsButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace brevant
