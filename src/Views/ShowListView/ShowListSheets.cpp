/*
 * Builds the small windows and panels around the cue list: two dialogs, two empty states, the cue
 * popover and the bar with the running-order menu. File-local helpers make the coloured labels,
 * symbols and buttons they share. The dialogs, the popover and the welcome button hand the user's
 * choice to callbacks given at construction. The header instead reads the application state
 * directly, calls it for most menu choices and redraws its texts when the state signals a change.
 * Widgets get a Qt parent, which owns and deletes them.
 */
#include "Views/ShowListView/ShowListSheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "App/AppState/AppState.h"
#include "App/AppState/NoteBodyChange.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/FormControls/Rows.h"
#include "Views/ShowListView/ShowListGlyphs.h"
#include "Views/Support/WindowHolder.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    // A label draws its text in the WindowText role, so the colour goes into a copy of the palette
    // that is then set back; changing the copy alone has no effect.
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}

QFont sheetSectionFont()
{
    QFont font = Font::sectionLabel();
    // Absolute spacing adds one pixel between letters whatever the font size, where percentage
    // spacing would scale.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

// Cancel (Escape) and the confirming default button (Return), pushed to the trailing edge.
QHBoxLayout* buttonRow(QDialog& dialog, const QString& confirm, QPushButton*& confirmButton)
{
    // The row has no parent until the caller adds it to a layout. Only Cancel is connected here;
    // the caller must connect confirmButton, which is handed back through the reference.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take over
    // Return from the confirming button.
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    confirmButton = new QPushButton(confirm, &dialog);
    confirmButton->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirmButton);
    return row;
}

void sheetChrome(QDialog& dialog, int width)
{
    applySecondaryWindowChrome(dialog, Color::appBackground());
    dialog.setFixedWidth(width);
}

PaintedView* symbolView(const QString& name, int side, const QColor& colour, QWidget* parent)
{
    // The painter runs long after this call returns, so the lambda holds its own copy of the name.
    auto* view =
        new PaintedView([name](QPainter& p, const QRectF& r, const QColor& c) { showlist::paintSymbol(p, name, r, c); },
                        QSize(side, side), parent);
    view->setForeground(colour);
    view->setFixedSize(side, side);
    return view;
}

} // namespace

// Edits a private copy of the name: the text row reads and writes name_ through its binding, and
// the caller learns of the result only when Rename is clicked. The sheet does not reject an empty
// name, so onSave has to cope with one. onSave is called without a check and must hold a function.
SetlistNameSheet::SetlistNameSheet(const QString& name, std::function<void(const std::string&)> onSave, QWidget* parent)
    : QDialog(parent), name_(name)
{
    setObjectName(QStringLiteral("setlistNameSheet"));
    setWindowTitle(QStringLiteral("Rename Setlist"));
    sheetChrome(*this, sheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(12);
    stack->addWidget(label(QStringLiteral("Rename Setlist"), Font::sectionTitle(), Color::primaryLabel(), this));
    auto* row = new TextRow(QStringLiteral("Name"),
                            Binding<QString>([this] { return name_; }, [this](const QString& text) { name_ = text; }),
                            QStringLiteral("Setlist name"), false, this);
    field_ = row->field();
    stack->addWidget(row);
    stack->addLayout(buttonRow(*this, QStringLiteral("Rename"), rename_));
    connect(rename_, &QPushButton::clicked, this, [this, onSave = std::move(onSave)] {
        // Saving comes before accept(), so the new name is already stored when whoever waits for
        // the dialog sees it finish.
        onSave(showlist::trimSpacesAndTabs(name_.toStdString()));
        accept();
    });
}

// Works directly on the caller's count, which is captured by reference and must outlive the
// dialog. Whatever the row writes there stays even after Cancel, so a reopened sheet can start
// from the last number. onAdd is called without a check and must hold a function.
AddMultipleCuesSheet::AddMultipleCuesSheet(std::int64_t& count, std::function<void(int)> onAdd, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("addCuesSheet"));
    setWindowTitle(QStringLiteral("Add Empty Cues"));
    sheetChrome(*this, sheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(label(QStringLiteral("Add Empty Cues"), Font::sectionTitle(), Color::primaryLabel(), this));
    heading->addWidget(label(QStringLiteral("How many empty cues do you want to add?"), Font::caption(),
                             Color::secondaryLabel(), this));
    stack->addLayout(heading);
    row_ = new IntRow(QStringLiteral("Cues"),
                      Binding<std::int64_t>([&count] { return count; }, [&count](const std::int64_t& v) { count = v; }),
                      1, 100, this);
    stack->addWidget(row_);
    QPushButton* add = nullptr;
    stack->addLayout(buttonRow(*this, QStringLiteral("Add"), add));
    connect(add, &QPushButton::clicked, this, [this, &count, onAdd = std::move(onAdd)] {
        // The row is given the range 1 to 100, but count belongs to the caller and may start
        // outside it, so it is clamped again here: 250 is passed on as 100.
        onAdd(showlist::clampedAddCount(count));
        accept();
    });
}

// The placeholder of a setlist without cues: its symbol over the kit's empty state.
QWidget* makeSetlistEmptyState(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("setlistEmptyState"));
    auto* stack = new QVBoxLayout(box);
    // Equal stretches here and at the end keep the symbol and text vertically centred however tall
    // the list area is.
    stack->addStretch(1);
    auto* symbol =
        new PaintedView([](QPainter& p, const QRectF& r,
                           const QColor& c) { showlist::paintSymbol(p, QStringLiteral("list.number"), r, c); },
                        QSize(24, 24), box);
    symbol->setForeground(Color::tertiaryLabel());
    symbol->setFixedSize(24, 24);
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    stack->addWidget(new EmptyStateView(QStringLiteral("This setlist is empty"),
                                        QStringLiteral("Switch to All Cues and right-click a cue to add it here."),
                                        std::nullopt, box));
    stack->addStretch(1);
    return box;
}

ShowListEmptyState::ShowListEmptyState(std::function<void()> showWelcome, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("showListEmptyState"));
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(12);
    stack->addStretch(1);
    stack->addWidget(symbolView(QStringLiteral("square.and.arrow.down"), 24, Color::tertiaryLabel(), this), 0,
                     Qt::AlignHCenter);
    stack->addWidget(label(QStringLiteral("Drop audio files here"), Font::rowTitle(), Color::secondaryLabel(), this), 0,
                     Qt::AlignHCenter);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(4);
    const std::pair<const char*, const char*> table[] = {
        {"square.and.arrow.down", "Add your audio"},
        {"slider.horizontal.below.rectangle", "Shape each cue"},
        {"play.circle", "Run the show"},
    };
    // Numbers the steps from 1; the increment happens as each label is built, giving "1. Add your
    // audio", "2. Shape each cue" and "3. Run the show".
    int number = 1;
    for (const auto& [symbol, title] : table) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(symbolView(QString::fromLatin1(symbol), 11, Color::tertiaryLabel(), this));
        auto* text = label(QString::number(number++) + QStringLiteral(". ") + QString::fromLatin1(title),
                           Font::caption(), Color::tertiaryLabel(), this);
        // Kept in table order so that stepTexts() can read the texts back from the labels
        // themselves.
        steps_.push_back(text);
        line->addWidget(text);
        steps->addLayout(line);
    }
    // Wrapping the lines in a widget lets them be centred as one block while their symbols still
    // share a left edge; centring each line by itself would leave them ragged.
    auto* stepsBox = new QWidget(this);
    stepsBox->setLayout(steps);
    stack->addWidget(stepsBox, 0, Qt::AlignHCenter);
    welcome_ = new QPushButton(QStringLiteral("Show Welcome"), this);
    welcome_->setFont(Font::caption());
    connect(welcome_, &QPushButton::clicked, this, [showWelcome = std::move(showWelcome)] {
        // The callback may be empty, in which case the button does nothing.
        if (showWelcome)
            showWelcome();
    });
    stack->addWidget(welcome_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
}

QStringList ShowListEmptyState::stepTexts() const
{
    QStringList texts;
    for (const QLabel* step : steps_)
        texts << step->text();
    return texts;
}

namespace {

QToolButton* popoverButton(const QString& text, const QString& symbol, const QColor& colour, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    // The icon is rendered in the given colour here, since the palette change below affects only
    // the text.
    button->setIcon(showlist::symbolIcon(symbol, colour));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFont(Font::bodyText());
    // Expanding horizontally makes each button span the popover, so the whole line can be clicked
    // and not just the words.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
    return button;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    // A plain horizontal frame line is drawn in the WindowText role, so the hairline colour is set
    // there.
    palette.setColor(QPalette::WindowText, Color::hairline());
    line->setPalette(palette);
    return line;
}

} // namespace

// Lays out the sections from top to bottom according to what applies to the cue. canRemove governs
// both Duplicate and the removal button, and the heading exists only when there are setlists; the
// accessors return null for parts left out. locked disables the swatches and the setlist buttons
// but leaves Duplicate and removal enabled.
TrackColorPopover::TrackColorPopover(const std::optional<std::string>& colorHex, bool canRemove,
                                     const QString& removeLabel,
                                     const std::vector<showlist::SetlistMembership>& setlists, bool locked,
                                     Actions actions, QWidget* parent)
    : Popover(parent), actions_(std::move(actions)), memberships_(setlists)
{
    setObjectName(QStringLiteral("trackColorPopover"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(8);
    // Without a colour on the cue this stays empty, which the swatch row receives as the current
    // choice.
    std::optional<QString> current;
    if (colorHex)
        current = QString::fromStdString(*colorHex);
    swatches_ = new ColorSwatchRow(
        current,
        [this](std::optional<QString> hex) {
            // The callback is optional, but picking a swatch closes the popover either way.
            if (actions_.onColorChange)
                actions_.onColorChange(hex);
            hide();
        },
        this);
    swatches_->setEnabled(!locked);
    stack->addWidget(swatches_);
    if (canRemove) {
        stack->addWidget(divider(this));
        duplicate_ = popoverButton(QStringLiteral("Duplicate"), QStringLiteral("plus.square.on.square"),
                                   Color::primaryLabel(), this);
        connect(duplicate_, &QToolButton::clicked, this, [this] { closeThen(actions_.onDuplicate); });
        stack->addWidget(duplicate_);
    }
    if (!setlists.empty()) {
        stack->addWidget(divider(this));
        heading_ = label(QStringLiteral("SETLISTS"), sheetSectionFont(), Color::secondaryLabel(), this);
        stack->addWidget(heading_);
        for (const auto& membership : setlists) {
            auto* button =
                popoverButton(membership.name,
                              membership.contains ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                              Color::primaryLabel(), this);
            button->setEnabled(!locked);
            // Copied because membership refers to an element of the caller's vector, which may be
            // gone by the time the button is clicked.
            const Uuid id = membership.id;
            // Unlike a colour choice, a toggle does not hide the popover, so several setlists can
            // be changed in a row; setMemberships() then brings the check marks up to date.
            connect(button, &QToolButton::clicked, this, [this, id] {
                if (actions_.onToggleSetlist)
                    actions_.onToggleSetlist(id);
            });
            setlistButtons_.push_back(button);
            stack->addWidget(button);
        }
    }
    if (canRemove) {
        // The icon is chosen by the label's exact wording. "Remove from Show" gives the trash and
        // other labels, such as "Remove from Setlist", the minus sign, so this text must stay the
        // same as the one set in ShowListModel::buildRows().
        const QString symbol = removeLabel == QStringLiteral("Remove from Show") ? QStringLiteral("trash")
                                                                                 : QStringLiteral("minus.circle");
        remove_ = popoverButton(removeLabel, symbol, Color::warning(), this);
        // An icon cannot tell which symbol it was made from, so the name is kept as a property
        // that can be read back.
        remove_->setProperty("symbol", symbol);
        connect(remove_, &QToolButton::clicked, this, [this] { closeThen(actions_.onRemove); });
        stack->addWidget(remove_);
    }
}

void TrackColorPopover::setMemberships(const std::vector<showlist::SetlistMembership>& setlists)
{
    // The buttons are created once, in the constructor. A popover opened with two setlists
    // therefore ignores a list of three and keeps what it shows. Equal lists return early as well,
    // which avoids rendering the icons again.
    if (setlists == memberships_ || setlists.size() != setlistButtons_.size())
        return;
    memberships_ = setlists;
    // Buttons and setlists are paired by position, and each click handler keeps the id it was
    // built with, so the caller must pass the setlists in their original order.
    for (std::size_t i = 0; i < setlists.size(); ++i) {
        setlistButtons_[i]->setText(setlists[i].name);
        setlistButtons_[i]->setIcon(showlist::symbolIcon(setlists[i].contains ? QStringLiteral("checkmark.square.fill")
                                                                              : QStringLiteral("square"),
                                                         Color::primaryLabel()));
        setlistButtons_[i]->setProperty("contains", setlists[i].contains);
    }
}

SetlistHeader::SetlistHeader(AppState& state, std::function<void(const Setlist&)> rename, QWidget* parent)
    : QWidget(parent), state_(state), rename_(std::move(rename))
{
    setObjectName(QStringLiteral("setlistHeader"));
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(2);
    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("runningOrderMenu"));
    // A click opens the menu at once, as the button has no action of its own.
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setAutoRaise(true);
    menuButton_->setFont(sheetSectionFont());
    // Hides the style's own menu arrow, because the chevron icon set below takes its place.
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    menuButton_->setToolTip(QStringLiteral("Choose the running order: every cue, or one of the show's setlists"));
    QPalette palette = menuButton_->palette();
    palette.setColor(QPalette::ButtonText, Color::secondaryLabel());
    menuButton_->setPalette(palette);
    menuButton_->setIcon(showlist::symbolIcon(QStringLiteral("chevron.down"), Color::secondaryLabel(), 9));
    menuButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    menuButton_->setLayoutDirection(Qt::RightToLeft); // the chevron after the name
    auto* menu = new QMenu(menuButton_);
    // The entries are built each time the menu opens, so changes to the show need no upkeep of the
    // menu in between.
    connect(menu, &QMenu::aboutToShow, this, &SetlistHeader::buildMenu);
    menuButton_->setMenu(menu);
    row->addWidget(menuButton_);
    row->addStretch(1);
    total_ = label(QString(), Font::readout(), Color::secondaryLabel(), this);
    total_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(total_);
    // Edits that touch only a note's body cannot alter the name or the total, so they are filtered
    // out before refresh().
    connectShowChangesButNoteBodies(state_, this, &SetlistHeader::refresh);
    connect(&state_, &AppState::modeChanged, this, &SetlistHeader::refresh);
    // Has to come last: refresh() writes to both menuButton_ and total_, which must exist by then.
    refresh();
}

QString SetlistHeader::runningOrderText() const
{
    return menuButton_->text();
}

void SetlistHeader::setTotal(const showlist::RunningTotal& total)
{
    // Stored because refresh() also runs on show and mode changes, when no new total is supplied
    // and the last one has to be formatted again.
    totalValue_ = total;
    refresh();
}

void SetlistHeader::refresh()
{
    const Show& show = state_.show();
    const QString name = showlist::runningOrderName(show).toUpper();
    // Setting a label or button text can trigger a new layout and repaint, so unchanged texts are
    // left alone; this runs on nearly every show change.
    if (menuButton_->text() != name)
        menuButton_->setText(name);
    const QString total = showlist::totalText(totalValue_, show.activeSetlist().has_value());
    if (total_->text() != total)
        total_->setText(total);
}

void SetlistHeader::buildMenu()
{
    QMenu* menu = menuButton_->menu();
    // Clearing also deletes the actions the menu owns, and their connections go with them, so
    // handlers do not pile up from one opening to the next.
    menu->clear();
    using Kind = showlist::SetlistMenuEntry::Kind;
    for (const auto& entry : showlist::setlistMenu(state_.show(), state_.mode())) {
        if (entry.kind == Kind::divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.title);
        // Only the current entry is made checkable. Clicking it would toggle the mark off, but
        // that does not last, since the actions are rebuilt at the next opening.
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // Copied for the handlers below, which run after entry has gone out of scope.
        const auto id = entry.id;
        switch (entry.kind) {
        case Kind::allCues:
            // An empty id stands for the running order of all cues, with no setlist active.
            connect(action, &QAction::triggered, this, [this] { state_.activateSetlist(std::nullopt); });
            break;
        case Kind::setlist:
            connect(action, &QAction::triggered, this, [this, id] { state_.activateSetlist(id); });
            break;
        case Kind::newSetlist:
            connect(action, &QAction::triggered, this, [this] { state_.createSetlist(std::nullopt); });
            break;
        case Kind::rename:
            // Looks up the active setlist at the time of the click instead of using the entry's
            // id, because the callback needs the whole setlist. Nothing happens if none is active
            // or no callback was given.
            connect(action, &QAction::triggered, this, [this] {
                if (const auto active = state_.show().activeSetlist(); active && rename_)
                    rename_(*active);
            });
            break;
        case Kind::duplicate:
            // The id is dereferenced without a check here and for removal, so setlistMenu() must
            // supply one with both kinds of entry.
            connect(action, &QAction::triggered, this, [this, id] { state_.duplicateSetlist(*id); });
            break;
        case Kind::remove:
            connect(action, &QAction::triggered, this, [this, id] { state_.deleteSetlist(*id); });
            break;
        // Dividers were already handled before the action was created; the case is listed so that
        // the switch names this kind too.
        case Kind::divider:
            break;
        }
    }
}

void SetlistHeader::paintEvent(QPaintEvent*)
{
    // Fills the whole bar before the child widgets paint themselves on top.
    QPainter painter(this);
    painter.fillRect(rect(), Color::appBar());
}

} // namespace brevant
