/*
 * Lays out, paints and hit-tests a cue row of the show list, and sets up its in-place name editor.
 * TrackRowLayout::of turns a row's inputs and rectangle into element boxes; painting, clicks,
 * tooltips and the editor's position each compute it afresh, so they agree as long as they pass
 * the same rectangle. rowAt fetches the RowInputs from the model first, then paint blits a cached
 * pixmap or calls paintRow. User actions leave through the callbacks in context_, identified by
 * cue id, and nothing here writes to the model itself.
 */
#include "Views/ShowListView/TrackRowDelegate.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

#include "Views/FormControls/Chips.h"
#include "Views/ShowListView/ShowListGlyphs.h"
#include "Views/ShowListView/ShowListModel.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

using showlist::FlagState;
using showlist::RowInputs;

namespace {

// Gap between neighbouring elements on both sides of the name; the three chips sit edge to edge
// without it.
constexpr double spacing = 8;
// Width of a chip's clickable slot. paintRow asks for a face of 24, so 3 units of each slot are
// spare.
constexpr double chipWidth = 27;
constexpr double glyphBox = 12;

QFontMetricsF metrics(const QFont& font)
{
    // Made per use: cheap, and never outliving the application object its font engine belongs to.
    return QFontMetricsF(font);
}

// The 4 extra units leave 2 on either side, because paintMapLabel centres the text in the box.
double badgeWidth(const QString& text)
{
    return metrics(Font::badge()).horizontalAdvance(text) + 4;
}

// A result of 0 means no summary, and the layout then reserves neither box nor gap. A count takes
// its icon, a gap of 3 and the text: a text 20 wide gives 12 + 3 + 20 = 35. paintRow uses the same
// icon size and gap, so the two must change together.
double summaryWidth(const showlist::ContentSummary& s)
{
    switch (s.kind) {
    case showlist::ContentSummary::Kind::none:
        return 0;
    case showlist::ContentSummary::Kind::text:
        return metrics(Font::captionSmall()).horizontalAdvance(s.text);
    case showlist::ContentSummary::Kind::count:
        return glyphBox + 3 + metrics(Font::captionSmall()).horizontalAdvance(s.text);
    }
    return 0;
}

// Keeps the given left edge and width and centres vertically on the content: with a centre at
// 17.5, a height of 14 runs from 10.5 to 24.5.
QRectF centredBox(double left, double width, const QRectF& content, double height)
{
    return QRectF(left, content.center().y() - height / 2, width, height);
}

// Colours for one row, chosen by its selection state: the selected card is solid white, so its
// text turns black and the status colours switch to their on-light variants.
struct Palette {
    QColor strong, muted, lit, warned, dim;
    explicit Palette(bool selected)
        : strong(selected ? QColor(Qt::black) : Color::primaryLabel()),
          muted(selected ? QColor(0, 0, 0, 140) : Color::secondaryLabel()),
          lit(selected ? Color::loopGreenOnLight() : Color::loopGreen()),
          warned(selected ? Color::markerOnLight() : Color::marker()),
          dim(selected ? QColor(0, 0, 0, 56) : QColor(255, 255, 255, 46))
    {}
    // A state that is neither active nor overridden falls through to the dim colour.
    const QColor& status(FlagState state) const
    {
        return state == FlagState::active ? lit : state == FlagState::overridden ? warned : dim;
    }
};

// The index follows the order of TrackRowLayout::chips: 0 loop cue, 1 autoplay, 2 skip. It is not
// range-checked. The table is built on the first call and lives on, so the returned reference
// stays valid.
const GlyphPainter& chipGlyph(int chip)
{
    static const GlyphPainter glyphs[3] = {
        [](QPainter& p, const QRectF& r, const QColor& c) { paintLoopCueGlyph(p, r, c); },
        [](QPainter& p, const QRectF& r, const QColor& c) { paintAutoplayGlyph(p, r, c); },
        symbolGlyph(QStringLiteral("forward.end.fill"), Font::make(8, FontWeight::bold), FontWeight::bold),
    };
    return glyphs[chip];
}

const QColor& cardFill()
{
    // 255 * 0.055 is 14.025, so the card is white at alpha 14.
    static const QColor fill(255, 255, 255, static_cast<int>(std::lround(255 * 0.055)));
    return fill;
}

// The 4-DIP stripe along the card's leading edge, cut by its rounded corners; rows share one
// card size, so the shape is made once.
const QPainterPath& stripePath(const QSizeF& card)
{
    // One remembered size is enough while rows match; a different card size rebuilds the path. The
    // statics are unsynchronised, so this belongs on a single painting thread. The path lies at
    // the origin and the caller translates it to the card.
    static QSizeF size;
    static QPainterPath path;
    if (size != card) {
        size = card;
        QPainterPath stripe;
        stripe.addRect(QRectF(0, 0, 4, card.height()));
        path = paint::roundedRect(QRectF(QPointF(0, 0), card), 6).intersected(stripe);
    }
    return path;
}

// The kit's outlined badge, drawn with plain text: the kit's cached static texts belong to one
// application object, and test programs make several.
void paintPlaylistBadge(QPainter& painter, const QRectF& rect, const QColor& tint, double textOpacity)
{
    paint::strokeRoundedInside(painter, rect, 6, 1, withOpacity(tint, 0.5));
    painter.setFont(Font::badge());
    painter.setPen(withOpacity(tint, textOpacity));
    painter.drawText(rect, Qt::AlignCenter, QStringLiteral("PLAYLIST"));
}

void paintMapLabel(QPainter& painter, const QRectF& rect, const QString& text)
{
    paint::fillRounded(painter, rect, 6, QColor(0, 0, 0, 179));
    painter.setFont(Font::badge());
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, text);
}

} // namespace

// Places elements from the right edge inwards, then number and icon from the left, and gives the
// name whatever remains. In a 600 by 35 item at the origin, the card spans 6 to 594 and the
// content 18 to 592, with a height of 24 centred on 17.5.
TrackRowLayout TrackRowLayout::of(const RowInputs& row, const QRectF& item)
{
    const Track& cue = row.cue();
    TrackRowLayout l;
    l.card = item.adjusted(6, 1.5, -6, -1.5);
    l.content = item.adjusted(10 + 8, 1.5 + 4, -6 - 2, -1.5 - 4);
    const QRectF& c = l.content;
    double x = c.right();
    // Runs backwards because x moves left: with a right edge at 592 the chips start at 565, 538
    // and 511. All three are placed for playlists too, which keeps the columns aligned between
    // rows.
    for (int i = 2; i >= 0; --i) {
        x -= chipWidth;
        l.chips[static_cast<std::size_t>(i)] = QRectF(x, c.center().y() - 12, chipWidth, 24);
    }
    // From here x is the left edge of the last element placed, so each step subtracts the gap plus
    // the new element's own width: 511 - 22 puts the crossfade at 489, ending 8 short of the
    // chips.
    x -= spacing + 14;
    l.crossfade = centredBox(x, 14, c, 8);
    x -= spacing + glyphBox;
    l.loop = centredBox(x, glyphBox, c, glyphBox);
    x -= spacing + glyphBox;
    l.clock = centredBox(x, glyphBox, c, glyphBox);
    // Measured with the font paintRow draws the length in; a different font there would clip or
    // misplace the text.
    const double lengthWidth = metrics(Font::readout()).horizontalAdvance(row.lengthText);
    x -= spacing + lengthWidth;
    l.length = centredBox(x, lengthWidth, c, c.height());
    // Optional elements move x only when present, so an absent one leaves its rectangle empty and
    // its room goes to the name.
    if (row.mapComputerKey) {
        const double w = badgeWidth(*row.mapComputerKey);
        x -= spacing + w;
        l.keyBadge = centredBox(x, w, c, 14);
    }
    if (row.mapKeyLabel) {
        const double w = badgeWidth(*row.mapKeyLabel);
        x -= spacing + w;
        l.midiBadge = centredBox(x, w, c, 14);
    }
    if (const double w = summaryWidth(row.summary); w > 0) {
        x -= spacing + w;
        l.summary = centredBox(x, w, c, c.height());
    }
    if (showlist::showsFileWarning(row)) {
        x -= spacing + 16;
        l.missing = centredBox(x, 16, c, 16);
    }
    if (cue.isPlaylist()) {
        const double w = outlinedBadgeSize(QStringLiteral("PLAYLIST")).width();
        x -= spacing + w;
        l.badge = centredBox(x, w, c, 14);
    }
    double left = c.left();
    // At least 20 wide, so short numbers share one column; a wider number pushes the icon and name
    // to the right.
    const double numberWidth = std::max(20.0, metrics(Font::readout()).horizontalAdvance(QString::number(row.number)));
    l.number = centredBox(left, numberWidth, c, c.height());
    left += numberWidth + spacing;
    if (cue.isPlaylist()) {
        l.playlistIcon = centredBox(left, glyphBox, c, glyphBox);
        left += glyphBox + spacing;
    }
    const double nameRight = x - spacing;
    // When the right-hand elements use up the row, nameRight - left turns negative; clamping to 0
    // gives an empty box, which paintRow skips and hitRow cannot hit.
    l.name = centredBox(left, std::max(0.0, nameRight - left), c, c.height());
    return l;
}

// Expects a point in the coordinates the layout was built in. The number, the length, the two map
// labels and the gaps between boxes are not tested and give none.
RowHit hitRow(const RowInputs& row, const TrackRowLayout& l, const QPointF& p)
{
    // A playlist has no loop chip painted, though its slot exists, so a point there must not count
    // as a hit.
    if (!row.cue().isPlaylist() && l.chips[0].contains(p))
        return RowHit::chipLoopCue;
    if (l.chips[1].contains(p))
        return RowHit::chipAutoplay;
    if (l.chips[2].contains(p))
        return RowHit::chipSkip;
    if (!l.missing.isEmpty() && l.missing.contains(p))
        return RowHit::missingFile;
    if (!l.summary.isEmpty() && l.summary.contains(p))
        return RowHit::summary;
    if (l.clock.contains(p))
        return RowHit::clock;
    if (l.loop.contains(p))
        return RowHit::loop;
    if (l.crossfade.contains(p))
        return RowHit::crossfade;
    if ((!l.badge.isEmpty() && l.badge.contains(p)) || (!l.playlistIcon.isEmpty() && l.playlistIcon.contains(p)))
        return RowHit::badge;
    if (l.name.contains(p))
        return RowHit::name;
    return RowHit::none;
}

// Elements without a text of their own, such as the name and the loop symbol, reach the default
// and return an empty string, which helpEvent takes as a request to hide the tooltip.
QString rowTooltip(const RowInputs& row, RowHit hit)
{
    const Track& cue = row.cue();
    switch (hit) {
    case RowHit::missingFile:
        return row.fileMissing ? QStringLiteral("File not found – click to re-link a file, or a whole folder")
                               : QStringLiteral("Audio could not be read – click to re-link a file, or a whole folder");
    case RowHit::summary:
        return row.summary.tooltip;
    case RowHit::clock:
        // The clock symbol is not painted for playlists, but hitRow still reports its box, so the
        // hit is silenced here.
        if (cue.isPlaylist())
            return {};
        return showlist::preRollState(cue) == FlagState::overridden
                   ? QStringLiteral("Timecode pre-roll set, but the crossfade overrides it")
                   : QStringLiteral("Timecode pre-roll active");
    case RowHit::crossfade:
        return QStringLiteral("Crossfade in from the previous cue");
    case RowHit::chipLoopCue:
        return QStringLiteral("Loop – repeat the whole cue from out-point to in-point until the loop is left");
    case RowHit::chipAutoplay:
        return QStringLiteral("Autoplay – start automatically when auto-selected");
    case RowHit::chipSkip:
        return QStringLiteral("Skip – skip this song during auto-advance");
    default:
        return {};
    }
}

TrackRowDelegate::TrackRowDelegate(QObject* parent) : QStyledItemDelegate(parent)
{}

double TrackRowDelegate::blinkOpacity(double seconds)
{
    // Numbers the 0.55 s period: 1.2 s gives floor(2.18) = 2, even, so 0.25; 0.6 s gives 1, odd,
    // so 0.06. The result depends on time alone, so rows given the same time blink in step.
    const double phase = std::floor(seconds / 0.55);
    return std::fmod(phase, 2.0) == 0 ? 0.25 : 0.06;
}

// Returns null for another model class, such as a proxy, or for an index outside the rows, and
// callers must check. The pointer refers to the model's own row, so do not keep it past a change
// to the model.
const RowInputs* TrackRowDelegate::rowAt(const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ShowListModel*>(index.model());
    if (!model || !index.isValid() || index.row() >= model->rowCount())
        return nullptr;
    return &model->row(index.row());
}

QSize TrackRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The width falls back to 300 while the view has not supplied a rectangle yet.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 300, static_cast<int>(TrackRowLayout::rowHeight));
}

void TrackRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const RowInputs* row = rowAt(index);
    if (!row)
        return;
    const bool hovering = context_.hoverRow == index.row();
    // These looks depend on the pointer, the clock or the open editor rather than on the row's
    // version alone, so they bypass the cache and leave any stored pixmap as it is.
    if (hovering || row->isPreselected || row->isEditing) {
        paintRow(*painter, *row, QRectF(option.rect), hovering, context_.hoverPoint);
        return;
    }
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize size = option.rect.size();
    // A cue seen for the first time gets an empty entry here, whose null pixmap fails the size
    // comparison below and so gets painted.
    auto& cached = cache_[row->cue().id];
    // The pixmap is reused only if version, size and pixel ratio all match. Sizes are compared
    // after rounding: at ratio 1.25 a height of 35 is stored as 44 pixels, which reads back as
    // 35.2 and rounds to 35.
    if (cached.version != row->version || cached.pixmap.deviceIndependentSize().toSize() != size
        || cached.pixmap.devicePixelRatio() != ratio) {
        if (cache_.size() > 400) {
            // Bounded: a long scroll keeps what is near the view, not the whole show.
            const Uuid keep = row->cue().id;
            // Clearing destroys the entry that cached refers to, so that reference must not be
            // used again on this path; fresh is looked up anew below.
            cache_.clear();
            cache_[keep];
        }
        auto& fresh = cache_[row->cue().id];
        fresh.version = row->version;
        fresh.pixmap = QPixmap(size * ratio);
        fresh.pixmap.setDevicePixelRatio(ratio);
        // A new pixmap has undefined contents, and the strips around the card are not painted, so
        // they must start out transparent.
        fresh.pixmap.fill(Qt::transparent);
        QPainter rowPainter(&fresh.pixmap);
        // Painted at the origin, since the pixmap is blitted to the row's place later. Hovering is
        // false, so the empty hover point is not consulted.
        paintRow(rowPainter, *row, QRectF(QPointF(0, 0), QSizeF(size)), false, {});
        // Painting on the pixmap has to end before it is drawn from.
        rowPainter.end();
        painter->drawPixmap(option.rect.topLeft(), fresh.pixmap);
        return;
    }
    painter->drawPixmap(option.rect.topLeft(), cached.pixmap);
}

// The rectangle may lie anywhere, but hoverPoint must share its coordinates. The painter's state
// is saved and restored, so callers get back their own font, pen and render hints.
void TrackRowDelegate::paintRow(QPainter& painter, const RowInputs& row, const QRectF& rect, bool hovering,
                                const QPointF& hoverPoint) const
{
    const Track& cue = row.cue();
    const bool selected = row.isSelected;
    const Palette colours(selected);
    const TrackRowLayout l = TrackRowLayout::of(row, rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Card: filled shapes instead of a clip, which costs more than the whole row.
    const QPainterPath shape = paint::roundedRect(l.card, 6);
    // Selected wins over preselected, which wins over the normal fill. The colour wash is added to
    // the normal card alone, while the leading stripe below is painted in all three cases.
    if (selected) {
        painter.fillPath(shape, Qt::white);
    } else if (row.isPreselected) {
        // Without a clock the time stays 0, an even period, so the card holds at alpha 64 (255 *
        // 0.25, rounded) and does not blink.
        const double t = context_.clock ? context_.clock() : 0;
        painter.fillPath(shape, QColor(255, 255, 255, static_cast<int>(std::lround(255 * blinkOpacity(t)))));
    } else {
        painter.fillPath(shape, cardFill());
        if (row.tint) {
            QLinearGradient gradient(l.card.topLeft(), l.card.topRight());
            gradient.setColorAt(0, withOpacity(*row.tint, 0.18));
            gradient.setColorAt(0.6, withOpacity(*row.tint, 0.08));
            gradient.setColorAt(1, withOpacity(*row.tint, 0.03));
            painter.fillPath(shape, gradient);
        }
    }
    if (row.tint)
        painter.fillPath(stripePath(l.card.size()).translated(l.card.topLeft()), *row.tint);

    // Adds white at alpha 11 over the same area as the card, as 10 - 4 equals the card's inset of
    // 6. On a selected card, already white, it would not show.
    if (hovering && !selected) {
        const QRectF padded = rect.adjusted(10 - 4, 1.5, -6, -1.5);
        paint::fillRounded(painter, padded, 6, QColor(255, 255, 255, static_cast<int>(std::lround(255 * 0.045))));
    }

    // Number.
    painter.setFont(Font::readout());
    painter.setPen(colours.muted);
    painter.drawText(l.number, Qt::AlignCenter, QString::number(row.number));

    if (cue.isPlaylist()) {
        showlist::paintSymbol(painter, QStringLiteral("music.note.list"), l.playlistIcon,
                              selected ? QColor(Qt::black) : Color::playlist());
        paintPlaylistBadge(painter, l.badge, selected ? QColor(Qt::black) : Color::playlist(), selected ? 0.7 : 1.0);
    }

    // Name (the rename field covers it while editing).
    if (!row.isEditing && l.name.width() > 0) {
        QFont font = Font::rowTitle();
        // A skipped cue is struck through and muted; a cue with an empty name is muted as well,
        // and displayName supplies the text shown.
        font.setStrikeOut(cue.skip);
        painter.setFont(font);
        painter.setPen(cue.name.empty() || cue.skip ? colours.muted : colours.strong);
        const QString shown = metrics(Font::rowTitle()).elidedText(row.displayName, Qt::ElideRight, l.name.width());
        painter.drawText(l.name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    }

    if (showlist::showsFileWarning(row))
        showlist::paintSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"),
                              l.missing.adjusted(2, 2, -2, -2), Color::warning());

    // Content summary.
    if (row.summary.kind == showlist::ContentSummary::Kind::text) {
        painter.setFont(Font::captionSmall());
        painter.setPen(colours.muted);
        painter.drawText(l.summary, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, row.summary.text);
    } else if (row.summary.kind == showlist::ContentSummary::Kind::count) {
        // The icon fills the first 12 units of the summary box and the text starts 3 further on,
        // matching summaryWidth.
        const QRectF icon(l.summary.left(), l.summary.center().y() - glyphBox / 2, glyphBox, glyphBox);
        showlist::paintSymbol(painter, row.summary.symbol, icon, colours.muted);
        painter.setFont(Font::captionSmall());
        painter.setPen(colours.muted);
        painter.drawText(l.summary.adjusted(glyphBox + 3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, row.summary.text);
    }

    if (row.mapKeyLabel)
        paintMapLabel(painter, l.midiBadge, *row.mapKeyLabel);
    if (row.mapComputerKey)
        paintMapLabel(painter, l.keyBadge, *row.mapComputerKey);

    painter.setFont(Font::readout());
    painter.setPen(colours.muted);
    painter.drawText(l.length, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, row.lengthText);

    if (!cue.isPlaylist())
        showlist::paintSymbol(painter, QStringLiteral("clock"), l.clock, colours.status(showlist::preRollState(cue)));
    showlist::paintSymbol(painter, QStringLiteral("repeat"), l.loop,
                          showlist::loopLit(cue) ? colours.lit : colours.dim);
    // Lit only when the crossfade is enabled and longer than zero; enabled with 0 seconds stays
    // dim.
    paintCrossfadeGlyph(painter, l.crossfade,
                        cue.crossfadeEnabled && cue.crossfadeInSeconds > 0 ? colours.lit : colours.dim);

    // Flag chips.
    const bool flags[3] = {cue.loopCue, cue.autoplay, cue.skip};
    for (int i = 0; i < 3; ++i) {
        if (i == 0 && cue.isPlaylist())
            continue;
        ToggleChipFace face;
        face.isOn = flags[i];
        face.tint = i == 2 ? Color::marker() : Color::loopGreen();
        face.onForeground = Qt::black;
        face.onLight = selected;
        // The row must be hovered as well, since hoverPoint has no meaning for other rows.
        face.hovering = hovering && l.chips[static_cast<std::size_t>(i)].contains(hoverPoint);
        face.size = QSizeF(24, 16);
        paintToggleChipFace(painter, l.chips[static_cast<std::size_t>(i)], face, chipGlyph(i));
    }
    painter.restore();
}

// Handles left-button events on the chips and the missing-file symbol. Other events return false,
// which leaves them to the view, for instance for selecting the row.
bool TrackRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const RowInputs* row = rowAt(index);
    if (!row)
        return false;
    const RowHit hit = hitRow(*row, TrackRowLayout::of(*row, QRectF(option.rect)), mouse->position());
    const bool chip = hit == RowHit::chipLoopCue || hit == RowHit::chipAutoplay || hit == RowHit::chipSkip;
    if (!chip && hit != RowHit::missingFile)
        return false;
    // Presses and double-clicks are swallowed but trigger nothing; the callback fires on release.
    // While the show is locked the event still counts as handled, so the view does not treat it as
    // a click on the row.
    if (type == QEvent::MouseButtonRelease && !(context_.locked && context_.locked())) {
        // Copied before the callback, which may change the rows and leave the row pointer
        // dangling.
        const Uuid id = row->cue().id;
        if (chip && context_.onChip)
            context_.onChip(id, hit);
        else if (hit == RowHit::missingFile && context_.onRelink)
            context_.onRelink(id);
    }
    return true;
}

bool TrackRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const RowInputs* row = rowAt(index);
    const QString text =
        row ? rowTooltip(*row, hitRow(*row, TrackRowLayout::of(*row, QRectF(option.rect)), event->pos())) : QString();
    // Hiding explicitly removes a tooltip still showing from a neighbouring element.
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view);
    return true;
}

QWidget* TrackRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("cueNameField"));
    field->setFrame(false);
    field->setPlaceholderText(QStringLiteral("Name"));
    field->setFont(Font::rowTitle());
    // The rename runs on the selected row, whose card is white.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 110));
    field->setPalette(palette);
    // Set before the connections exist; besides, textEdited reports typing and not setText, so
    // filling the field does not call onNameEdited.
    field->setText(index.data(Qt::EditRole).toString());
    const auto id = Uuid::parse(index.data(ShowListModel::IdRole).toString().toStdString());
    if (id) {
        // The callbacks hold the cue's id rather than the index, so edits still reach the right
        // cue if rows move meanwhile. If the id does not parse, the field opens without callbacks.
        const Uuid cue = *id;
        // The field is the connection's context object, so the lambda goes away with it; the
        // delegate captured as this must outlive the field.
        connect(field, &QLineEdit::textEdited, field, [this, cue](const QString& text) {
            if (context_.onNameEdited)
                context_.onNameEdited(cue, text);
        });
        // Qt emits this on Return and on loss of focus, so onCommit can run more than once for one
        // rename.
        connect(field, &QLineEdit::editingFinished, field, [this, cue] {
            if (context_.onCommit)
                context_.onCommit(cue);
        });
    }
    return field;
}

void TrackRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* field = qobject_cast<QLineEdit*>(editor);
    // Each edit may come back as a model change. Refilling a focused field would move the cursor
    // while the user types, so it is left alone.
    if (!field || field->hasFocus())
        return;
    const QString text = index.data(Qt::EditRole).toString();
    if (field->text() != text)
        field->setText(text);
}

void TrackRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Every keystroke is already written through the cue binding.
}

void TrackRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    const RowInputs* row = rowAt(index);
    if (!row)
        return;
    // Rounds outwards to whole pixels: a name box from 5.5 to 29.5 becomes an editor from 5 to 30.
    editor->setGeometry(TrackRowLayout::of(*row, QRectF(option.rect)).name.toAlignedRect());
}

} // namespace brevant
