/*
 * Draws one lane of a cue as a row and turns mouse input into edits of the show. Painting, hit
 * testing, tooltips and renaming all take their rectangles from one layout function, computed
 * afresh from the model and the widget's size, so they agree on where things are. The model is a
 * copy for display: edits go to the show's history, and setModel brings in new content. Rows share
 * one drag state, which the dragged row sets and the rows it enters use to reorder lanes while the
 * drag is still running.
 */
#include "Views/EditPanelView/Lanes/LaneListView.h"

#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowSelection.h"
#include "Views/EditPanelView/EditPanelHints.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/LaneRoutingWarning/LaneRoutingWarning.h"
#include "Views/ShowListView/ShowListGlyphs.h"
#include "Views/Support/DragSource.h"
#include "Views/Support/Popover.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

constexpr double spacing = 8;
constexpr double sidePadding = 4;
constexpr QSizeF chipFace{20, 15};
// Wider than the painted face, so a click slightly beside the chip still hits it.
constexpr double chipHitWidth = 24;
constexpr double badgeHeight = 14;

// A letter drawn afresh each time: the shared text cache keeps laid-out text whose font engine
// may have been released since.
GlyphPainter letterGlyph(const QString& letter)
{
    return [letter](QPainter& painter, const QRectF& rect, const QColor& colour) {
        painter.save();
        painter.setFont(Font::toggleChip());
        painter.setPen(colour);
        painter.drawText(rect, Qt::AlignCenter, letter);
        painter.restore();
    };
}

const QString& laneMime()
{
    static const QString type = QStringLiteral("application/x-brevant-lane");
    return type;
}

// Kind 0 is the level label, 1 the placement symbol, 2 the fade glyph. The 8 is 4 pixels of
// padding on each side, which paintEvent takes off again when it draws the symbols, so change both
// together.
double badgeWidth(int kind, const QString& label)
{
    if (kind == 0)
        return QFontMetricsF(Font::readoutSmall()).horizontalAdvance(label) + 8;
    if (kind == 1)
        return 8 + 9;
    return 8 + 13;
}

} // namespace

LaneListRow::LaneListRow(ShowHistory& state, PlaybackEngine* engine, std::shared_ptr<LaneDragState> drag,
                         QWidget* parent)
    : QWidget(parent), state_(state), engine_(engine), drag_(std::move(drag))
{
    setAcceptDrops(true);
    setMouseTracking(true);
    setFixedHeight(rowHeight);
    editHints::attach(this, "editLaneList");
    // exec returns only when the drag has ended. beginDrag runs it through a copy of this member.
    runDrag_ = [](QDrag& drag) { drag.exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction); };
}

QSize LaneListRow::sizeHint() const
{
    return {320, rowHeight};
}

QSize LaneListRow::minimumSizeHint() const
{
    return {160, rowHeight};
}

void LaneListRow::setModel(const LaneRowModel& model)
{
    if (model == model_)
        return;
    model_ = model;
    update();
}

// The dragging fact comes from the shared drag state at the time of the call, replacing whatever
// the model's facts hold.
double LaneListRow::opacity() const
{
    lanerules::LaneFacts facts = model_.facts;
    facts.dragging = drag_->draggingLaneID == model_.lane.id;
    return lanerules::rowOpacity(model_.lane, facts);
}

// Places items from the right edge inwards, with right as the remaining limit, and leaves the rest
// to the name. At width 320 the chevron spans 310 to 316, the chips 230 to 302, and badges or
// state text end at 222. The name starts at 16, after the colour bar.
LaneListRow::Layout LaneListRow::layout() const
{
    Layout l;
    const double h = height();
    const double mid = h / 2;
    double right = width() - sidePadding;
    l.chevron = QRectF(right - 6, mid - 5, 6, 10);
    right = l.chevron.left() - spacing;
    // Runs backwards so that index 0, mute, ends up leftmost. The chips touch, leaving no dead gap
    // between their hit areas.
    for (int i = 2; i >= 0; --i) {
        l.chips[i] = QRectF(right - chipHitWidth, mid - 11, chipHitWidth, 22);
        right -= chipHitWidth;
    }
    right -= spacing;
    const Lane& lane = model_.lane;
    // An empty lane gets no badges, even if it still stores a level, trims or fades.
    if (!lane.isEmpty()) {
        std::vector<std::pair<QRectF, int>> badges;
        auto add = [&](int kind, const QString& label) {
            const double w = badgeWidth(kind, label);
            // Inserted at the front, so the list reads left to right although the badges are
            // placed right to left.
            badges.insert(badges.begin(), {QRectF(right - w, mid - badgeHeight / 2, w, badgeHeight), kind});
            right -= w + spacing;
        };
        // Laid out from the right, so the last badge goes first.
        if (lanerules::fadeSummary(lane))
            add(2, {});
        if (lanerules::placementSummary(lane))
            add(1, {});
        if (const auto level = lanerules::levelBadge(lane.volume))
            add(0, *level);
        l.badges = std::move(badges);
    }
    if (const auto text = lanerules::stateText(lane, model_.facts)) {
        const double w = QFontMetricsF(Font::caption()).horizontalAdvance(*text) + 1;
        l.state = QRectF(right - w, 0, w, h);
        right -= w + spacing;
    }
    l.bar = QRectF(sidePadding, mid - 10, 4, 20);
    const double nameLeft = l.bar.right() + spacing;
    const double available = std::max(0.0, right - nameLeft);
    const double full = QFontMetricsF(Font::laneName()).horizontalAdvance(model_.name);
    const QSizeF fullWarning = laneRoutingWarningSize(false);
    // The needed width is rounded up and the available width cut down, so a fraction never counts
    // as fitting: 180.2 needed against 180.9 available compares 181 with 180 and gives the compact
    // layout.
    const bool compact =
        lanerules::nameLayout(int(std::ceil(full + (model_.unrouted ? spacing + fullWarning.width() : 0))),
                              int(available))
        == lanerules::NameLayout::compact;
    const QSizeF warning = laneRoutingWarningSize(compact);
    const double warningWidth = model_.unrouted ? warning.width() + spacing : 0;
    // In the compact layout the name takes what the warning leaves, down to 0. In the full layout
    // it is only as wide as its text, so a click to the right of the name hits the row instead.
    const double nameWidth = compact ? std::max(0.0, available - warningWidth) : full;
    l.name = QRectF(nameLeft, 0, nameWidth, h);
    if (model_.unrouted)
        l.warning = QRectF(l.name.right() + spacing, mid - warning.height() / 2, warning.width(), warning.height());
    return l;
}

QString LaneListRow::shownName() const
{
    return shownName(layout());
}

// Returns the whole name if it fits the given layout, else cuts it in the middle so that both its
// beginning and its end stay readable. Taking the layout as an argument saves paintEvent a second
// computation.
QString LaneListRow::shownName(const Layout& l) const
{
    // Measured in the same fractional metrics the layout used: whole-pixel metrics cut a name
    // that fits by a fraction of a pixel.
    const QFontMetricsF metrics(Font::laneName());
    if (metrics.horizontalAdvance(model_.name) <= l.name.width())
        return model_.name;
    return metrics.elidedText(model_.name, Qt::ElideMiddle, l.name.width());
}

QRectF LaneListRow::nameRect() const
{
    return layout().name;
}

// Hits other than the three chips give an empty rectangle.
QRectF LaneListRow::chipRect(Hit chip) const
{
    const Layout l = layout();
    switch (chip) {
    case Hit::mute:
        return l.chips[0];
    case Hit::solo:
        return l.chips[1];
    case Hit::exclude:
        return l.chips[2];
    default:
        return {};
    }
}

// Tests the specific parts first and the row last, since the row's area contains them all. Badges
// and state text have no hit of their own and count as the row.
LaneListRow::Hit LaneListRow::hitAt(const QPoint& point) const
{
    const Layout l = layout();
    const QPointF p(point);
    if (l.chips[0].contains(p))
        return Hit::mute;
    if (l.chips[1].contains(p))
        return Hit::solo;
    if (l.chips[2].contains(p))
        return Hit::exclude;
    if (model_.unrouted && l.warning.contains(p))
        return Hit::warning;
    if (l.name.contains(p))
        return Hit::name;
    return rect().contains(point) ? Hit::row : Hit::none;
}

std::optional<QString> LaneListRow::tooltipAt(const QPoint& point) const
{
    const Lane& lane = model_.lane;
    switch (hitAt(point)) {
    case Hit::mute:
        return lanerules::muteChip(lane, model_.facts).tooltip;
    case Hit::solo:
        return lanerules::soloTooltip(lane);
    case Hit::exclude:
        return lanerules::excludeTooltip(lane);
    case Hit::warning:
        return laneRoutingWarningTooltip(true);
    default:
        break;
    }
    // Badges are not among the hits, so they are searched separately. The level badge has no
    // tooltip.
    for (const auto& [rect, kind] : layout().badges) {
        if (!rect.contains(QPointF(point)))
            continue;
        if (kind == 1)
            return lanerules::placementSummary(lane);
        if (kind == 2)
            return lanerules::fadeSummary(lane);
        return std::nullopt;
    }
    return std::nullopt;
}

void LaneListRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dimmed through the painter: an opacity effect would render every row offscreen.
    painter.setOpacity(opacity());
    const Layout l = layout();
    const Lane& lane = model_.lane;
    if (hovering_)
        paint::fillRounded(painter, QRectF(rect()), 6, QColor(255, 255, 255, 14));

    QLinearGradient gradient(l.bar.topLeft(), l.bar.bottomLeft());
    QColor faded = model_.colour;
    faded.setAlphaF(0.6f);
    gradient.setColorAt(0, model_.colour);
    gradient.setColorAt(1, faded);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(l.bar, 2, 2);

    // While the rename editor is visible the name is left out, or it would show around the editor.
    if (!rename_ || !rename_->isVisible()) {
        painter.setFont(Font::laneName());
        painter.setPen(Color::primaryLabel());
        painter.drawText(l.name, Qt::AlignVCenter | Qt::AlignLeft, shownName(l));
    }
    if (model_.unrouted) {
        // A lane that plays nowhere is worth seeing on a dimmed row too.
        painter.setOpacity(1.0);
        // The layout does not store which warning size it chose, so the compact form is recognised
        // by being narrower than the full one.
        paintLaneRoutingWarning(painter, l.warning, l.warning.width() < laneRoutingWarningSize(false).width());
        // Returns to the row's own dimming for everything drawn after the warning.
        painter.setOpacity(opacity());
    }

    if (const auto text = lanerules::stateText(lane, model_.facts)) {
        painter.setFont(Font::caption());
        painter.setPen(Color::secondaryLabel());
        painter.drawText(l.state, Qt::AlignVCenter | Qt::AlignRight, *text);
    }
    for (const auto& [rect, kind] : l.badges) {
        paint::fillRounded(painter, rect, 6, Color::groupFill());
        if (kind == 0) {
            painter.setFont(Font::readoutSmall());
            painter.setPen(Color::secondaryLabel());
            // Dereferencing is valid because the layout adds a kind 0 badge only when levelBadge
            // returned a label for this same volume.
            painter.drawText(rect, Qt::AlignCenter, *lanerules::levelBadge(lane.volume));
        } else if (kind == 1) {
            const QString symbol = lanerules::placementIsTrimmed(lane) ? QStringLiteral("scissors")
                                                                       : QStringLiteral("arrow.right.to.line");
            // The insets leave a 9 by 9 square of the 17 by 14 badge.
            symbolGlyph(symbol, Font::glyphSmall(), 600)(painter, rect.adjusted(4, 2.5, -4, -2.5),
                                                         Color::secondaryLabel());
        } else {
            // Uses the same 0.001 s limit as fadeSummary, so the glyph shows the fades that the
            // tooltip names.
            paintFadeGlyph(painter, QRectF(rect.left() + 4, rect.center().y() - 4, 13, 8),
                           lane.fade.fadeInSeconds > 0.001, lane.fade.fadeOutSeconds > 0.001, Color::fadeHandle());
        }
    }

    const lanerules::MuteChip mute = lanerules::muteChip(lane, model_.facts);
    struct ChipPaint {
        bool on;
        QColor tint;
        QColor onForeground;
        bool implied;
        GlyphPainter glyph;
    };
    // The order must match the layout's chip indexes: mute 0, solo 1, exclude 2. Only mute can be
    // implied, when the lane is silent for a reason other than its own mute.
    const ChipPaint chips[3] = {
        {lane.muted, Color::laneMute(), Qt::white, mute.outlined, letterGlyph(QStringLiteral("M"))},
        {lane.soloed, Color::laneSolo(), Qt::white, false, letterGlyph(QStringLiteral("S"))},
        {lane.hidden, Color::laneHidden(), Qt::black, false,
         symbolGlyph(lane.hidden ? QStringLiteral("eye.slash.fill") : QStringLiteral("eye.fill"), Font::glyphSmall(),
                     700)},
    };
    for (int i = 0; i < 3; ++i) {
        ToggleChipFace face;
        face.isOn = chips[i].on;
        face.tint = chips[i].tint;
        face.onForeground = chips[i].onForeground;
        face.implied = chips[i].implied;
        face.size = chipFace;
        paintToggleChipFace(painter, l.chips[i], face, chips[i].glyph);
    }
    symbolGlyph(QStringLiteral("chevron.right"), Font::glyphSmall(), 600)(painter, l.chevron, Color::tertiaryLabel());
}

bool LaneListRow::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto tip = tooltipAt(help->pos()); tip && !tip->isEmpty())
            QToolTip::showText(help->globalPos(), *tip, this);
        else
            QToolTip::hideText();
        // Counts as handled even without a tip, so the event does not travel on to the parent
        // widget.
        return true;
    }
    return QWidget::event(event);
}

// Reads the lane through the binding instead of from the model, flips one flag and writes the
// whole lane back. Changes made since the last setModel are therefore kept. A hit that is not a
// chip returns before anything is written.
void LaneListRow::toggle(Hit chip)
{
    const Binding<Lane> binding = state_.lanes().laneBinding(model_.cueID, model_.lane.id);
    Lane lane = binding.get();
    if (chip == Hit::mute)
        lane.muted = !lane.muted;
    else if (chip == Hit::solo)
        lane.soloed = !lane.soloed;
    else if (chip == Hit::exclude)
        lane.hidden = !lane.hidden;
    else
        return;
    binding.set(lane);
}

void LaneListRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        openMenu(event->position().toPoint());
        event->accept();
        return;
    }
    // Only remembers where the press began; whether it is a click or a drag is decided in the move
    // and release handlers.
    if (event->button() == Qt::LeftButton)
        pressAt_ = event->position().toPoint();
    event->accept();
}

void LaneListRow::mouseMoveEvent(QMouseEvent* event)
{
    if (pressAt_ && (event->buttons() & Qt::LeftButton)) {
        // Judged at the press point, not the current one: a press on a chip or the warning never
        // becomes a drag, however far the pointer moves.
        const Hit hit = hitAt(*pressAt_);
        const bool onChip = hit == Hit::mute || hit == Hit::solo || hit == Hit::exclude || hit == Hit::warning;
        if (!onChip
            && (event->position().toPoint() - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the drag because beginDrag returns only after it has ended, and a
            // later release must not count as a click.
            pressAt_.reset();
            beginDrag();
            return;
        }
    }
}

void LaneListRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressAt_)
        return;
    const Hit pressed = hitAt(*pressAt_);
    pressAt_.reset();
    // Press and release must hit the same part. Pressing mute and releasing over solo does
    // nothing, which lets the user back out of a click.
    if (hitAt(event->position().toPoint()) != pressed)
        return;
    switch (pressed) {
    case Hit::mute:
    case Hit::solo:
    case Hit::exclude:
        toggle(pressed);
        break;
    case Hit::warning:
        if (openRouting_)
            openRouting_();
        break;
    case Hit::name:
    case Hit::row:
        state_.selection().setSelectedLaneID(model_.lane.id);
        break;
    case Hit::none:
        break;
    }
}

// The first click of the pair has already selected the lane. A double click does not set pressAt_,
// so the release that follows it does nothing.
void LaneListRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && hitAt(event->position().toPoint()) == Hit::name)
        startRename();
}

void LaneListRow::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    update();
}

void LaneListRow::leaveEvent(QEvent*)
{
    hovering_ = false;
    update();
}

void LaneListRow::resizeEvent(QResizeEvent*)
{
    if (rename_)
        rename_->setGeometry(layout().name.toRect().adjusted(0, 2, 0, -2));
}

void LaneListRow::startRename()
{
    // The name belongs to the show-wide slot, so without one there is nothing to rename.
    if (!model_.slot)
        return;
    if (!rename_) {
        rename_ = new QLineEdit(this);
        rename_->setPlaceholderText(QStringLiteral("Lane name"));
        rename_->setFrame(false);
        // Return and focus loss both end here; the second call finds nothing left to do.
        connect(rename_, &QLineEdit::editingFinished, this, &LaneListRow::commitRename);
    }
    rename_->setText(model_.name);
    QRect area = layout().name.toRect();
    // A short name still gets an editor wide enough to type in.
    area.setWidth(std::max(area.width(), 120));
    rename_->setGeometry(area.adjusted(0, 2, 0, -2));
    rename_->show();
    rename_->selectAll();
    rename_->setFocus(Qt::OtherFocusReason);
    update();
}

void LaneListRow::commitRename()
{
    if (!rename_ || !rename_->isVisible())
        return;
    // Taken before hiding: hiding the focused editor can end the editing again and re-enter this
    // method, which then returns at the visibility check.
    const std::string text = rename_->text().toStdString();
    rename_->hide();
    update();
    // Looked up again: the layout may have moved since renaming began.
    if (const auto slot = state_.lanes().laneIndex(model_.lane.id))
        state_.lanes().setLaneName(std::int64_t(*slot), text);
}

// Builds a popover at the pressed point. Colour, rename and delete act on the show-wide slot and
// need one to exist; reset and remove act on this cue's lane alone and appear only if it has
// audio.
void LaneListRow::openMenu(const QPoint& at)
{
    if (menu_)
        menu_->close();
    // A 1 x 1 anchor at the pressed point; the popover opens below it.
    auto* anchor = new QWidget(this);
    anchor->setGeometry(at.x(), at.y(), 1, 1);
    // Keeps the anchor from taking clicks meant for the row beneath it.
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    anchor->show();
    auto* menu = new Popover(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The anchor is a child of the row, so without this each opened menu would leave one behind.
    connect(menu, &QObject::destroyed, anchor, &QObject::deleteLater);
    menu_ = menu;
    auto* column = new QVBoxLayout(menu);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    // Copies for the menu's actions, which can run after this row has taken another model or been
    // deleted. That is why they capture IDs and the state pointer, and reach the row only through
    // a QPointer.
    const Uuid cueID = model_.cueID;
    const Uuid laneID = model_.lane.id;
    ShowHistory* state = &state_;
    PlaybackEngine* engine = engine_;
    QPointer<LaneListRow> self(this);
    const auto slot = model_.slot;
    if (slot) {
        column->addWidget(new ColorSwatchRow(
            [&]() -> std::optional<QString> {
                const auto hex = state_.lanes().laneColorHex(*slot);
                return hex ? std::optional<QString>(QString::fromStdString(*hex)) : std::nullopt;
            }(),
            [menu, state, laneID](std::optional<QString> hex) {
                // The slot index is looked up by lane ID when the action runs, because reordering
                // or deleting lanes shifts indexes. If the lane has gone, nothing happens.
                menu->closeThen([state, laneID, hex] {
                    if (const auto index = state->lanes().laneIndex(laneID))
                        state->lanes().setLaneColor(
                            std::int64_t(*index), hex ? std::optional<std::string>(hex->toStdString()) : std::nullopt);
                });
            },
            menu));
        auto* divider = new QWidget(menu);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, Color::hairline());
        divider->setPalette(palette);
        column->addWidget(divider);
    }
    // Captures by reference, so it may only be called within this function. The click handler
    // inside copies the menu pointer and the action, since it outlives the call.
    auto entry = [&](const QString& title, const QString& symbol, const QString& objectName,
                     std::function<void()> action, std::optional<QColor> tint = std::nullopt) {
        auto* button = new QPushButton(title, menu);
        button->setObjectName(objectName);
        button->setIcon(showlist::symbolIcon(symbol, tint.value_or(Color::primaryLabel())));
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 4px;"));
        if (tint)
            setForegroundColor(button, QPalette::ButtonText, *tint);
        connect(button, &QPushButton::clicked, menu, [menu, action] { menu->closeThen(action); });
        column->addWidget(button);
    };
    // A lane without a slot can be renamed, recoloured or deleted in no other slot's place.
    if (slot)
        entry(QStringLiteral("Rename"), QStringLiteral("pencil"), QStringLiteral("rename"), [self] {
            if (self)
                self->startRename();
        });
    if (!model_.lane.isEmpty()) {
        // The doubled ampersand shows as one; a single one would be taken as a shortcut marker.
        entry(QStringLiteral("Reset Placement && Level"), QStringLiteral("arrow.counterclockwise"),
              QStringLiteral("reset"), [state, cueID, laneID] { state->lanes().resetLanes(cueID, {laneID}); });
        entry(
            QStringLiteral("Remove Audio"), QStringLiteral("xmark.circle"), QStringLiteral("removeAudio"),
            [state, cueID, laneID, engine] { state->lanes().unlinkLane(cueID, laneID, engine); }, Color::warning());
    }
    if (slot)
        entry(
            QStringLiteral("Delete Lane"), QStringLiteral("trash"), QStringLiteral("deleteLane"),
            [state, laneID] {
                if (const auto index = state->lanes().laneIndex(laneID))
                    state->lanes().confirmDeleteLaneSlot(std::int64_t(*index));
            },
            Color::warning());
    menu->popUp(anchor);
}

// Starts a drag of this lane and stays here until it ends. The shared state names the lane
// meanwhile, which dims its row and lets other rows accept it.
void LaneListRow::beginDrag()
{
    const DragSource source = DragSource::lane(model_.lane.id);
    DragSource::begin(source);
    // The page may be replaced while the drag runs: the drag is the window's.
    QDrag* drag = newDrag(this);
    std::unique_ptr<QMimeData> mime = source.mimeData();
    // The extra format marks the drag as a lane row's own; draggedLane looks for it.
    mime->setData(laneMime(), QByteArray::fromStdString(model_.lane.id.toString()));
    // QDrag takes ownership of the mime data, hence the release.
    drag->setMimeData(mime.release());
    const Uuid id = model_.lane.id;
    // Shared, not borrowed: the page may be replaced while the drag runs.
    const std::shared_ptr<LaneDragState> shared = drag_;
    shared->set(id);
    const DragRunner run = runDrag_;
    QPointer<QDrag> running(drag);
    // Every row the lane passes moves it: the whole drag is one step to undo.
    const MergeHold oneStep(state_);
    // This row may be deleted before the call returns, so everything below uses local copies and
    // touches no member.
    run(*drag);
    // A drag that ends anywhere but on a row must not leave its row dimmed.
    if (shared->draggingLaneID == id)
        shared->set(std::nullopt);
    // Qt may already have deleted the drag; the QPointer is null in that case.
    if (running)
        running->deleteLater();
}

// The mime format serves only as a marker. The ID comes from the current DragSource, which must be
// a lane, so files and text dragged over the row give none.
std::optional<Uuid> LaneListRow::draggedLane(const QMimeData* mime) const
{
    if (!mime || !mime->hasFormat(laneMime()))
        return std::nullopt;
    const auto& current = DragSource::current();
    if (!current || current->kind != DragSource::Kind::lane)
        return std::nullopt;
    return current->id;
}

void LaneListRow::dragEnterEvent(QDragEnterEvent* event)
{
    // The delegate lives for this event only and refers to the ID inside the shared drag state. It
    // refuses a lane that is not the one recorded there.
    LaneReorderDropDelegate delegate(model_.lane.id, drag_->draggingLaneID,
                                     [this](const Uuid& lane, const Uuid& to) { state_.lanes().moveLane(lane, to); });
    const auto dragged = draggedLane(event->mimeData());
    if (!delegate.accepts(dragged)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The reorder happens here, on entry, not on the drop.
    delegate.entered(dragged);
}

// Only keeps the drop permitted. Moving within a row causes no further reordering.
void LaneListRow::dragMoveEvent(QDragMoveEvent* event)
{
    if (draggedLane(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LaneListRow::dropEvent(QDropEvent* event)
{
    if (!draggedLane(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The lanes are already in their new order, so the drop just ends the drag state. When
    // beginDrag resumes, its own check finds the ID cleared and leaves the state alone.
    drag_->set(std::nullopt);
}

} // namespace brevant
