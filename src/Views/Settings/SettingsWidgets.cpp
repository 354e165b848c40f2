/*
 * Supplies the small widgets the settings pages are put together from: captions, picker rows,
 * blocks that dim as one, and the page column itself. Pickers hold their values as QVariant and
 * read and write them through a binding, so the widgets keep no setting of their own. The two text
 * helpers at the end translate between an optional string and the plain text a picker option
 * carries, with empty text standing for no value.
 */
#include "Views/Settings/SettingsWidgets.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Views/FormControls/Chips.h"
#include "Views/Theme/Theme.h"

namespace brevant {

SettingsCaption::SettingsCaption(const QString& text, const QString& help, QWidget* parent) : QLabel(parent)
{
    // Plain text keeps characters such as < and & in a caption from being read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(Font::caption());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCaption(text, false);
    if (!help.isEmpty())
        setToolTip(help);
}

void SettingsCaption::setWarning(bool warning)
{
    warning_ = warning;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, warning ? Color::warning() : Color::secondaryLabel());
    setPalette(colours);
}

void SettingsCaption::setCaption(const QString& text, bool warning)
{
    // An unchanged text is not set again, which spares the label a new layout; the colour is
    // applied either way.
    if (this->text() != text)
        setText(text);
    setWarning(warning);
}

IconButton* makeRefreshButton(const QString& help, QWidget* parent)
{
    auto* button = new IconButton(symbolGlyph(QStringLiteral("arrow.clockwise"), Font::controlIcon()), help, parent);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

PickerRow::PickerRow(const QString& title, Binding<QVariant> selection, QWidget* accessory, QWidget* parent)
    : QWidget(parent), row_(new MenuRow(title, std::move(selection), {}, this)), accessory_(accessory)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    row_->menu()->setFixedWidth(SettingsLayout::controlWidth);
    line->addWidget(row_, 1);
    // The column keeps its 24 px even without an accessory, so the 220 px menus line up between
    // rows with and without a button.
    auto* column = new QWidget(this);
    column->setFixedWidth(SettingsLayout::accessoryWidth);
    auto* holder = new QHBoxLayout(column);
    holder->setContentsMargins(0, 0, 0, 0);
    if (accessory)
        holder->addWidget(accessory, 0, Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(column);
}

void PickerRow::setOptions(const SettingsOptions& options)
{
    // Equal options leave the menu's entries alone and only show the bound value again, so this
    // can be called on each refresh without rebuilding the list.
    if (options == options_) {
        refresh();
        return;
    }
    options_ = options;
    std::vector<MenuItem> items;
    items.reserve(options.size());
    for (const SettingsOption& option : options)
        items.push_back({option.label, option.value});
    row_->setItems(items);
}

QStringList PickerRow::labels() const
{
    QStringList list;
    for (int i = 0; i < menu()->count(); ++i)
        list << menu()->itemText(i);
    return list;
}

QString PickerRow::currentLabel() const
{
    // An index below 0 means no option matches the bound value.
    return menu()->currentIndex() < 0 ? QString() : menu()->currentText();
}

GovernedBlock::GovernedBlock(QWidget* parent)
    : QWidget(parent), column_(new QVBoxLayout(this)), effect_(new QGraphicsOpacityEffect(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);
    // QGraphicsOpacityEffect starts at 0.7, so full opacity has to be set explicitly.
    effect_->setOpacity(1.0);
    setGraphicsEffect(effect_);
}

void GovernedBlock::addWidget(QWidget* widget)
{
    column_->addWidget(widget);
}

void GovernedBlock::setGoverned(bool on)
{
    // Disabling the parent disables its children too, while a child that was disabled by itself
    // stays so when the block comes back on.
    setEnabled(on);
    effect_->setOpacity(on ? 1.0 : 0.5);
}

double GovernedBlock::opacity() const
{
    return effect_->opacity();
}

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    // Top alignment keeps the groups together instead of spreading them over a taller page.
    column_->setAlignment(Qt::AlignTop);
}

void SettingsPage::addGroup(QWidget* group)
{
    column_->addWidget(group);
}

QVariant optionalTextValue(const std::optional<std::string>& text)
{
    // A missing value becomes an empty string, so the option that stands for it must carry an
    // empty string as its value to be selected.
    return text ? QString::fromStdString(*text) : QString();
}

Binding<QVariant> optionalTextBinding(std::function<std::optional<std::string>()> get,
                                      std::function<void(std::optional<std::string>)> set)
{
    return Binding<QVariant>([get] { return optionalTextValue(get()); },
                             [set](const QVariant& value) {
                                 // The reverse direction: "A" is stored as "A", while empty text
                                 // is stored as no value, so an empty string is never written.
                                 const QString text = value.toString();
                                 set(text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString()));
                             });
}

} // namespace brevant
