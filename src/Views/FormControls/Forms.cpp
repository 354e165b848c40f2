/*
 * Builds the parts of inspector and edit forms: coloured labels, titled groups of rows, scrolling
 * columns and a selectable card. InspectorForm keeps two columns that sit side by side or one
 * below the other, depending on the viewport width. InspectorGroup lays out its rows with
 * DividedLayout and reads accent and row spacing from inherited settings, again whenever its
 * parent or those settings change, unless it was given its own accent. DividedLayout measures and
 * places rows with the same helpers, so the height it reports is the height it fills.
 */
#include "Views/FormControls/Forms.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "Views/Support/InheritedSettings.h"
#include "Views/Theme/Paint.h"

namespace brevant {

// A palette keeps its colour groups apart, so all three are written. The disabled colour
// multiplies the given alpha by disabledOpacity, which keeps a translucent colour in proportion
// instead of setting a fixed alpha.
void setForegroundColor(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    QColor dimmed = colour;
    dimmed.setAlphaF(static_cast<float>(colour.alphaF() * disabledOpacity));
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
    palette.setColor(QPalette::Disabled, role, dimmed);
    widget->setPalette(palette);
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text, so that markup characters in the text are shown and not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setForegroundColor(label, QPalette::WindowText, colour);
    return label;
}

QFont sectionLabelFont()
{
    QFont font = Font::sectionLabel();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

void setSectionLabel(QLabel* label, const QString& text, Foreground level)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text.toUpper());
    label->setFont(sectionLabelFont());
    setForegroundColor(label, QPalette::WindowText, foregroundColor(level));
}

GroupHeader::GroupHeader(const QString& title, const std::optional<QString>& note, QWidget* parent)
    : QWidget(parent), title_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    setSectionLabel(title_, title, Foreground::secondary);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    // The expanding spacer pushes the note to the far end; without a note it holds the title at
    // the start.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (note) {
        note_ = new QLabel(this);
        setSectionLabel(note_, *note, Foreground::tertiary);
        row->addWidget(note_, 0, Qt::AlignVCenter);
    }
}

GroupRule::GroupRule(const QColor& accent, QWidget* parent) : QWidget(parent), accent_(accent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GroupRule::setAccent(const QColor& accent)
{
    if (accent == accent_)
        return;
    accent_ = accent;
    update();
}

void GroupRule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(accent_, 0.9));
}

DividedLayout::DividedLayout(int rowHeight, int rowSpacing, QWidget* parent)
    : QLayout(parent), rowHeight_(rowHeight), rowSpacing_(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items but not their widgets, which belong to their parent. takeAt(0) returns
// null once the list is empty, and that ends the loop.
DividedLayout::~DividedLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void DividedLayout::setRowSpacing(int spacing)
{
    if (spacing == rowSpacing_)
        return;
    rowSpacing_ = spacing;
    invalidate();
}

void DividedLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
    invalidate();
}

QLayoutItem* DividedLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// Ownership of the item passes to the caller.
QLayoutItem* DividedLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

// Other items get the larger of hint and minimum, capped at the row: in a 200-wide row, a hint of
// 80 with a minimum of 100 gives 100, and a hint of 260 gives 200.
int DividedLayout::itemWidth(QLayoutItem* item, int width)
{
    // Wrapping text reads as a caption of the whole row, not a column as wide as Qt's guess.
    if ((item->expandingDirections() & Qt::Horizontal) || item->hasHeightForWidth())
        return width;
    return std::min(width, std::max(item->sizeHint().width(), item->minimumSize().width()));
}

// rowHeight_ is a floor: with 24, an item that needs 18 gets 24 and one that needs 40 gets 40.
int DividedLayout::frameHeight(QLayoutItem* item, int width) const
{
    // Measured at the width the row gets: a wrapping row narrower than the layout needs more lines.
    const int needed =
        item->hasHeightForWidth() ? item->heightForWidth(itemWidth(item, width)) : item->sizeHint().height();
    return std::max(rowHeight_, needed);
}

// Hidden items count neither as height nor as a gap. Three shown rows of 24 with a spacing of 4
// give 72 + 8 = 80; the max keeps an empty layout at 0.
int DividedLayout::totalHeight(int width) const
{
    int height = 0;
    int shown = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        height += frameHeight(item, width);
        ++shown;
    }
    return height + std::max(shown - 1, 0) * rowSpacing_;
}

QSize DividedLayout::sizeHint() const
{
    int width = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            width = std::max(width, item->sizeHint().width());
    return QSize(width, totalHeight(width));
}

QSize DividedLayout::minimumSize() const
{
    int width = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            width = std::max(width, item->minimumSize().width());
    // The height is taken at the preferred width, not at the minimum one, where wrapping rows
    // would need more lines and raise the minimum height.
    return QSize(width, totalHeight(sizeHint().width()));
}

int DividedLayout::heightForWidth(int width) const
{
    return totalHeight(width);
}

void DividedLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    int y = rect.top();
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const int frame = frameHeight(item, rect.width());
        const int width = itemWidth(item, rect.width());
        const int height =
            std::min(frame, item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height());
        // A row lower than its frame is centred in it: a height of 18 in a frame of 24 starts 3
        // down.
        item->setGeometry(QRect(rect.left(), y + (frame - height) / 2, width, height));
        y += frame + rowSpacing_;
    }
}

InspectorGroup::InspectorGroup(const QString& title, const std::optional<QString>& note,
                               const std::optional<QColor>& accentOverride, QWidget* parent)
    : QWidget(parent), header_(new GroupHeader(title, note, this)), rule_(new GroupRule(Color::accent(), this)),
      rows_(nullptr), accentOverride_(accentOverride)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    stack->addWidget(header_);
    stack->addWidget(rule_);
    auto* body = new QWidget(this);
    // The spacing of 0 is a placeholder until refresh() sets the inherited one, which is why
    // refresh() comes last, once rule_ and rows_ both exist.
    rows_ = new DividedLayout(24, 0, body);
    stack->addSpacing(2);
    stack->addWidget(body);
    refresh();
}

void InspectorGroup::addRow(QWidget* row)
{
    rows_->addWidget(row);
}

QColor InspectorGroup::accent() const
{
    return accentOverride_ ? *accentOverride_ : inherited::inspectorAccent(this);
}

void InspectorGroup::refresh()
{
    rule_->setAccent(accent());
    rows_->setRowSpacing(static_cast<int>(std::lround(inherited::inspectorRowSpacing(this))));
}

// A new parent can change what the inherited lookups return, so it triggers the same refresh as a
// settings change. The event still goes on to QWidget.
bool InspectorGroup::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange || event->type() == inherited::changeEventType())
        refresh();
    return QWidget::event(event);
}

namespace {

QWidget* makeColumn(QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // Ignored keeps the contents' width hints out of the sharing, so the columns follow the width
    // of the form.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return column;
}

} // namespace

InspectorForm::InspectorForm(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // With the bar always on, the viewport width does not change with the content's height, so the
    // column choice does not flip as rows appear.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    primary_ = makeColumn(content);
    secondary_ = makeColumn(content);
    outer_ = new QBoxLayout(QBoxLayout::TopToBottom, content);
    outer_->setContentsMargins(12, 12, 12, 12);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    viewport()->installEventFilter(this);
    setWide(false);
}

void InspectorForm::addPrimary(QWidget* widget)
{
    primary_->layout()->addWidget(widget);
}

void InspectorForm::addSecondary(QWidget* widget)
{
    secondary_->layout()->addWidget(widget);
}

bool InspectorForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Resize)
        setWide(viewport()->width() >= wideWidth);
    return QScrollArea::eventFilter(watched, event);
}

// placed_ lets the first call through: wide_ may already equal the argument while the columns are
// not yet in the layout. Later calls without a change return early, which matters because every
// viewport resize comes here.
void InspectorForm::setWide(bool wide)
{
    if (placed_ && wide == wide_)
        return;
    placed_ = true;
    wide_ = wide;
    while (QLayoutItem* item = outer_->takeAt(0))
        delete item; // the columns stay: only their layout items go
    if (wide) {
        outer_->setDirection(QBoxLayout::LeftToRight);
        outer_->setSpacing(24);
        // Equal stretch shares the width: in a 700-wide content, 676 remain inside the margins,
        // and after the gap of 24 each column gets 326. AlignTop keeps the shorter column from
        // being stretched down.
        outer_->addWidget(primary_, 1, Qt::AlignTop);
        outer_->addWidget(secondary_, 1, Qt::AlignTop);
    } else {
        outer_->setDirection(QBoxLayout::TopToBottom);
        outer_->setSpacing(16);
        outer_->addWidget(primary_);
        outer_->addWidget(secondary_);
        outer_->addStretch(1);
    }
}

EditForm::EditForm(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(12, 12, 12, 12);
    column_->setSpacing(12);
    column_->addStretch(1);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
}

void EditForm::addItem(QWidget* widget)
{
    // The constructor's stretch stays last, so each new widget goes just before it: with two
    // widgets present the count is 3 and the third goes in at index 2.
    column_->insertWidget(column_->count() - 1, widget);
}

void paintPresetCard(QPainter& painter, const QRectF& rect, bool active)
{
    paint::fillRounded(painter, rect, 6, QColor::fromRgbF(1, 1, 1, active ? 0.12f : 0.04f));
    paint::strokeRoundedInside(painter, rect, 6, 1, active ? withOpacity(Color::accent(), 0.6) : Color::hairline());
}

PresetCard::PresetCard(const QString& title, const QString& detail, bool active, QWidget* parent)
    : QAbstractButton(parent), active_(active)
{
    setFocusPolicy(Qt::NoFocus);
    setToolTip(detail);
    // Cards side by side share the row's width equally, whatever their texts measure.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    // The detail text wraps, so the card's height depends on the width it gets.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(4, 8, 4, 8);
    stack->setSpacing(2);
    stack->addStretch(1);
    QLabel* titleLabel = makeLabel(title, Font::rowTitle(), Color::primaryLabel(), this);
    titleLabel->setAlignment(Qt::AlignHCenter);
    QLabel* detailLabel = makeLabel(detail, Font::captionSmall(), Color::secondaryLabel(), this);
    detailLabel->setAlignment(Qt::AlignHCenter);
    detailLabel->setWordWrap(true);
    for (QLabel* label : {titleLabel, detailLabel}) {
        // Without this the labels would be the targets of the mouse instead of the button beneath
        // them.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        stack->addWidget(label);
    }
    stack->addStretch(1);
}

void PresetCard::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    update();
}

void PresetCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPresetCard(painter, QRectF(rect()), active_);
}

} // namespace brevant
