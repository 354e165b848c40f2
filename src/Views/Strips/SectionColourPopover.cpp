/*
 * Lays out a swatch row, a thin rule and three buttons, and turns a click into one of the
 * callbacks handed over at construction. The buttons pass their callback to closeThen, while a
 * swatch calls its own directly and then hides the panel. The click lambdas read the callbacks
 * from actions_, which the constructor fills before it builds a widget. A caller constructs the
 * panel first and then places it with popUpAt.
 */
#include "Views/Strips/SectionColourPopover.h"

#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include "Views/FormControls/Chips.h"
#include "Views/ShowListView/ShowListGlyphs.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

// The colour goes to the icon and to the palette's ButtonText alike, so a warning-coloured button
// has both parts in the same colour.
QToolButton* panelButton(const QString& text, const QString& symbol, const QColor& colour, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(showlist::symbolIcon(symbol, colour));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFont(Font::bodyText());
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
    return button;
}

} // namespace

SectionColourPopover::SectionColourPopover(const std::optional<std::string>& colourHex, Actions actions,
                                           QWidget* parent)
    : Popover(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("sectionColourPopover"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(8);
    std::optional<QString> current;
    if (colourHex)
        current = QString::fromStdString(*colourHex);
    swatches_ = new ColorSwatchRow(
        current,
        [this](std::optional<QString> hex) {
            // Calling an empty std::function throws, so without onColour a swatch just closes the
            // panel.
            if (actions_.onColour)
                actions_.onColour(hex);
            hide();
        },
        this);
    stack->addWidget(swatches_);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    stack->addWidget(line);
    edit_ =
        panelButton(QStringLiteral("Edit Section"), QStringLiteral("square.and.pencil"), Color::primaryLabel(), this);
    copy_ = panelButton(QStringLiteral("Copy Section"), QStringLiteral("doc.on.doc"), Color::primaryLabel(), this);
    delete_ = panelButton(QStringLiteral("Delete Section"), QStringLiteral("trash"), Color::warning(), this);
    connect(edit_, &QToolButton::clicked, this, [this] { closeThen(actions_.onEdit); });
    connect(copy_, &QToolButton::clicked, this, [this] { closeThen(actions_.onCopy); });
    connect(delete_, &QToolButton::clicked, this, [this] { closeThen(actions_.onDelete); });
    for (QToolButton* button : {edit_, copy_, delete_})
        stack->addWidget(button);
}

void SectionColourPopover::popUpAt(QWidget* anchor, const QPoint& point)
{
    // The size has to be settled first, because the geometry below is built from size(). A point
    // of (30, 10) puts the top-left corner at (30, 11) of the anchor, mapped to the screen.
    adjustSize();
    setGeometry(QRect(anchor->mapToGlobal(point + QPoint(0, 1)), size()));
    show();
}

} // namespace brevant
