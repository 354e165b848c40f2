/*
 * Shows a section's jump key and lets the user learn or clear it through the key map. The row
 * stores no key itself: clicks go to the key map with this section as the target, and the form
 * hands the stored key back through setHotkey(). Title, tooltip and clear button are all derived
 * in showState() from that key and from whether the key map is learning this section.
 */
#include "Views/EditPanelView/ItemForms/SectionKeyRow.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPushButton>

#include "Views/EditPanelView/ItemForms/ItemFormLogic.h"
#include "Views/FormControls/Chips.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

QFont clearGlyphFont()
{
    QFont font = Font::make(9, 700);
    return font;
}

} // namespace

SectionKeyRow::SectionKeyRow(KeyMapController* keys, const Uuid& cueID, const Uuid& sectionID, QWidget* parent)
    : FormRow(QStringLiteral("Key"), std::nullopt, new QWidget, nullptr, parent), keys_(keys), cueID_(cueID),
      sectionID_(sectionID), key_(new QPushButton(value())),
      clear_(new IconButton(symbolGlyph(QStringLiteral("xmark"), clearGlyphFont()),
                            QStringLiteral("Remove this section\u2019s key"), value()))
{
    value()->setFixedWidth(Metrics::fieldValue);
    auto* buttons = new QHBoxLayout(value());
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    buttons->addStretch(1);
    // The key goes to the key map, never to the button.
    key_->setFocusPolicy(Qt::NoFocus);
    key_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    buttons->addWidget(key_, 0, Qt::AlignVCenter);
    buttons->addWidget(clear_, 0, Qt::AlignVCenter);
    // The key map is held weakly and may be gone by the time of a click, so it is checked then and
    // not only here.
    connect(key_, &QPushButton::clicked, this, [this] {
        if (keys_)
            keys_->beginLearning(target());
    });
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        if (keys_)
            keys_->clear(target());
    });
    if (keys_)
        connect(keys_, &KeyMapController::learningChanged, this, &SectionKeyRow::showState);
    key_->setEnabled(keys_ != nullptr);
    setRefresh([this] { showState(); });
    showState();
}

SectionKeyRow::~SectionKeyRow()
{
    // Disconnected first, so that a learningChanged raised by leave() cannot call showState() on a
    // row being destroyed.
    if (keys_)
        disconnect(keys_, nullptr, this, nullptr);
    leave();
}

bool SectionKeyRow::learning() const
{
    // True only for this very section. Another section's learning does not count, so leave()
    // cannot cancel it.
    return keys_ && keys_->learning() == std::optional<KeyMapTarget>(target());
}

void SectionKeyRow::setHotkey(const std::optional<std::string>& hotkey)
{
    // An equal key changes nothing on screen, so repeated form refreshes stop here.
    if (hotkey == hotkey_)
        return;
    hotkey_ = hotkey;
    showState();
}

void SectionKeyRow::showState()
{
    const auto state = itemforms::keyRowState(learning(), hotkey_);
    if (key_->text() != state.title)
        key_->setText(state.title);
    key_->setToolTip(state.help);
    clear_->setVisible(state.clearShown && keys_);
}

void SectionKeyRow::hideEvent(QHideEvent* event)
{
    FormRow::hideEvent(event);
    // A minimised window is not the row leaving.
    if (!event->spontaneous())
        leave();
}

void SectionKeyRow::leave()
{
    if (learning())
        keys_->setLearning(std::nullopt);
}

} // namespace brevant
