/*
 * Draws the rows of the title list and supplies the editor that renames a title in place.
 * TitleRowLayout::of is the single source of positions: painting, tooltips and the editor's fields
 * each compute it from the same row, rectangle and title column width, so what is drawn and what
 * reacts stay aligned. The shared context carries that width along with the hover position, the
 * blink clock, the title being renamed and the callbacks for the end of a rename. The editor only
 * signals submit or cancel; the delegate passes these on with the title's identifier and writes
 * nothing to the model.
 */
#include "Views/PlaylistEditorView/TitleRowDelegate.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "Views/FormControls/Chips.h"
#include "Views/PlaylistEditorView/PlaylistTitleModel.h"
#include "Views/ShowListView/TrackRowDelegate.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

const QFont& artistFont()
{
    // Built on first use and then shared; fonts need the running application, which does not exist
    // yet when file-level objects are constructed.
    static const QFont font = Font::make(14, 400);
    return font;
}

const QFontMetricsF& readoutMetrics()
{
    static const QFontMetricsF metrics(Font::readout());
    return metrics;
}

const GlyphPainter& skipGlyph()
{
    static const GlyphPainter glyph = symbolGlyph(QStringLiteral("forward.end.fill"), Font::make(8, 700), 700);
    return glyph;
}

const QString skipHelp = QStringLiteral("Skip – leave this title out when the playlist plays through");
const QString missingHelp = QStringLiteral("File not found — it is skipped. Relink it from the show list.");

} // namespace

// Places number and name from the left and chip, duration, gain and warning from the right; the
// artist gets what remains. Example: an item from x = 0 to 800 has content from 26 to 774, the
// number at 26 to 52 and, with a 200 wide column, the name at 60 to 260. The chip starts at 747, a
// 40 wide duration at 699 and a gain at 627, which leaves the artist 285 to 619.
TitleRowLayout TitleRowLayout::of(const TitleRowData& row, const QRectF& item, double titleColumnWidth)
{
    TitleRowLayout l;
    l.background = item.adjusted(10, 0, -10, 0);
    l.content = l.background.adjusted(16, 1.5, -16, -1.5);
    const double top = l.content.top();
    const double height = l.content.height();
    const double midY = l.content.center().y();
    l.number = QRectF(l.content.left(), top, 26, height);
    l.name = QRectF(l.number.right() + 8, top, titleColumnWidth, height);
    l.skipHit = QRectF(l.content.right() - 27, midY - 12, 27, 24);
    l.skipFace = QRectF(l.skipHit.center().x() - 12, midY - 8, 24, 16);
    // Rounded up so that the box is never narrower than the measured text.
    const double durationWidth = std::ceil(readoutMetrics().horizontalAdvance(row.duration));
    l.duration = QRectF(l.skipHit.left() - 8 - durationWidth, top, durationWidth, height);
    // From here on, right is the edge that the next optional cell must end at; an absent cell
    // takes no room.
    double right = l.duration.left() - 8;
    if (row.gain) {
        l.gain = QRectF(right - 64, top, 64, height);
        right = l.gain->left() - 8;
    }
    if (row.fileMissing) {
        const double side = Glyphs::side(Font::glyphSmall());
        l.warning = QRectF(right - side, midY - side / 2, side, side);
        right = l.warning->left() - 8;
    }
    const double artistLeft = l.name.right() + 8 + 9 + 8;
    // In a narrow window the right-hand cells can pass artistLeft; the width then stops at 0, and
    // paintRow leaves the artist out.
    l.artist = QRectF(artistLeft, top, std::max(0.0, right - artistLeft), height);
    return l;
}

// --- Rename editor ---

TitleRenameEditor::TitleRenameEditor(const Uuid& id, QWidget* parent) : QWidget(parent), id_(id)
{
    name_ = new QLineEdit(this);
    artist_ = new QLineEdit(this);
    name_->setFont(Font::rowTitle());
    artist_->setFont(artistFont());
    name_->setPlaceholderText(QStringLiteral("Title"));
    artist_->setPlaceholderText(QStringLiteral("Artist"));
    for (QLineEdit* field : {name_, artist_}) {
        field->setFrame(false);
        field->setAttribute(Qt::WA_MacShowFocusRect, false);
        // The background is transparent because the dark box behind the focused field is painted
        // by the editor underneath it.
        field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: palette(text); }"
                                            "QLineEdit:focus { color: white; }"));
        field->installEventFilter(this);
        connect(field, &QLineEdit::returnPressed, this, &TitleRenameEditor::submitted);
    }
}

// The layout is in the coordinates of the list's viewport, the fields in those of the editor, so
// the item's origin is subtracted. For an item at y = 120 the name's top of 121.5 becomes 1.5,
// then 2.5 with the inset, and is rounded outwards to 2. This holds only while the editor covers
// exactly that item.
void TitleRenameEditor::place(const TitleRowLayout& layout, const QRectF& item)
{
    const QPointF origin = item.topLeft();
    name_->setGeometry(layout.name.translated(-origin).adjusted(0, 1, 0, -1).toAlignedRect());
    artist_->setGeometry(layout.artist.translated(-origin).adjusted(0, 1, 0, -1).toAlignedRect());
}

// Both fields and the editor itself count, so stepping from one field to the other stays inside;
// null is never held.
bool TitleRenameEditor::holds(const QWidget* widget) const
{
    return widget && (widget == name_ || widget == artist_ || widget == this);
}

bool TitleRenameEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        emit cancelled();
        // The key ends here, so the line edit does not get it as well.
        return true;
    }
    // The focus box belongs to the editor, which is not repainted just because a child's focus
    // changed; without this the box would stay behind the field that was left.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QWidget::eventFilter(watched, event);
}

void TitleRenameEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (QLineEdit* field : {name_, artist_}) {
        if (!field->hasFocus())
            continue;
        QPainterPath path;
        // Reaches 4 pixels past the field on each side, which is possible because the editor spans
        // the whole row.
        path.addRoundedRect(QRectF(field->geometry()).adjusted(-4, -1, 4, 1), 6, 6);
        painter.fillPath(path, QColor(0, 0, 0, 199));
    }
}

// --- Delegate ---

TitleRowDelegate::TitleRowDelegate(QObject* parent) : QStyledItemDelegate(parent)
{}

QSize TitleRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), TitleRowLayout::rowHeight};
}

void TitleRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row data is read directly rather than through roles, so an index of another model, a
    // proxy included, draws nothing.
    const auto* model = qobject_cast<const PlaylistTitleModel*>(index.model());
    if (!model)
        return;
    paintRow(*painter, model->row(index.row()), index.row(), QRectF(option.rect));
}

void TitleRowDelegate::paintRow(QPainter& painter, const TitleRowData& row, int index, const QRectF& item) const
{
    const TitleRowLayout l = TitleRowLayout::of(row, item, context_.titleColumnWidth);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Background: the blinking next-up row wins over selected and playing.
    QPainterPath shape;
    shape.addRoundedRect(l.background, 6, 6);
    double fill = 0;
    if (row.next)
        fill = TrackRowDelegate::blinkOpacity(context_.clock ? context_.clock() : 0);
    else if (row.selected || row.playing)
        fill = 0.1;
    // Selected and playing rows get an alpha of 26 (255 * 0.1 = 25.5, rounded); a blink opacity of
    // 0 skips the fill.
    if (fill > 0)
        painter.fillPath(shape, QColor(255, 255, 255, static_cast<int>(std::lround(255 * fill))));
    // The separator is drawn before the opacity is set below, so a skipped row keeps it at full
    // strength.
    painter.fillRect(QRectF(l.background.left() + 12, l.background.bottom() - 1, l.background.width() - 24, 1),
                     QColor(255, 255, 255, 15));

    const QColor primary = foregroundColor(Foreground::primary);
    const QColor secondary = foregroundColor(Foreground::secondary);
    // A skipped title that is playing anyway is shown undimmed and without strikeout.
    const bool dimmed = row.title.skip && !row.playing;
    painter.setOpacity(dimmed ? 0.55 : 1.0);

    // Number cell, or the playing or next-up symbol, right-aligned.
    if (row.playing || row.next) {
        const QString symbol =
            row.playing ? (row.sounding ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.fill"))
                        : QStringLiteral("arrow.turn.down.right");
        const double side = Glyphs::side(Font::readout());
        Glyphs::paint(painter, symbol, QRectF(l.number.right() - side, l.number.center().y() - side / 2, side, side),
                      Color::accent());
    } else {
        painter.setFont(Font::readout());
        painter.setPen(secondary);
        painter.drawText(l.number, Qt::AlignRight | Qt::AlignVCenter, QString::number(index + 1));
    }

    // Name and artist, unless the rename editor stands over them.
    if (context_.renamingID != row.title.id) {
        const QColor text = row.fileMissing ? secondary : primary;
        // These are copies, since the strikeout must not reach the font that artistFont() shares
        // between rows.
        QFont nameFont = Font::rowTitle();
        QFont artistF = artistFont();
        nameFont.setStrikeOut(dimmed);
        artistF.setStrikeOut(dimmed);
        painter.setPen(text);
        painter.setFont(nameFont);
        painter.drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(nameFont).elidedText(row.name, Qt::ElideRight, l.name.width()));
        if (!row.artist.isEmpty() && l.artist.width() > 0) {
            painter.setFont(artistF);
            painter.drawText(l.artist, Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(artistF).elidedText(row.artist, Qt::ElideRight, l.artist.width()));
        }
    }
    if (l.warning)
        Glyphs::paint(painter, QStringLiteral("exclamationmark.triangle.fill"), *l.warning, Color::warning());
    if (l.gain && row.gain) {
        painter.setFont(row.gain->measured ? Font::readout() : Font::captionSmall());
        painter.setPen(row.gain->held ? Color::caution() : secondary);
        painter.drawText(*l.gain, Qt::AlignRight | Qt::AlignVCenter, row.gain->text);
    }
    painter.setFont(Font::readout());
    painter.setPen(secondary);
    painter.drawText(l.duration, Qt::AlignRight | Qt::AlignVCenter, row.duration);

    // The skip chip is never dimmed.
    painter.setOpacity(1.0);
    ToggleChipFace face;
    face.isOn = row.title.skip;
    face.tint = Color::marker();
    face.onForeground = Qt::black;
    face.size = QSizeF(24, 16);
    // hoverPoint has to be in the same coordinates as the item rectangle, those of the viewport.
    face.hovering = context_.hoverRow == index && l.skipHit.contains(context_.hoverPoint);
    paintToggleChipFace(painter, l.skipHit, face, skipGlyph());
    painter.restore();
}

// Recomputes the row's layout and takes the first area under the pointer. Events other than
// tooltips go to the base class.
bool TitleRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    const auto* model = qobject_cast<const PlaylistTitleModel*>(index.model());
    if (!model || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const TitleRowData& row = model->row(index.row());
    const TitleRowLayout l = TitleRowLayout::of(row, QRectF(option.rect), context_.titleColumnWidth);
    const QPointF p = event->pos();
    QString tip;
    if (l.skipHit.contains(p))
        tip = skipHelp;
    else if (l.warning && l.warning->adjusted(-2, -4, 2, 4).contains(p))
        tip = missingHelp;
    else if (l.gain && row.gain && l.gain->contains(p))
        tip = row.gain->tooltip;
    else if (!row.playing && row.next && l.number.contains(p))
        tip = QStringLiteral("Plays next");
    // Hiding the tip closes one still open from a neighbouring area; returning true marks the
    // event as handled.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

QWidget* TitleRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const auto id = Uuid::parse(index.data(PlaylistTitleModel::IdRole).toString().toStdString());
    auto* editor = new TitleRenameEditor(id.value_or(Uuid()), parent);
    const Uuid titleID = editor->titleID();
    // The identifier is captured by value and the callback looked up when the signal arrives, so
    // neither a moved row nor a callback set later breaks the connection.
    connect(editor, &TitleRenameEditor::submitted, this, [this, titleID] {
        if (context_.onSubmit)
            context_.onSubmit(titleID);
    });
    connect(editor, &TitleRenameEditor::cancelled, this, [this, titleID] {
        if (context_.onCancel)
            context_.onCancel(titleID);
    });
    return editor;
}

// The view also calls this when dataChanged arrives for the row being edited, for instance when
// setFlags marks it as playing.
void TitleRowDelegate::setEditorData(QWidget*, const QModelIndex&) const
{
    // The typed texts are the editor's own until the rename ends: model updates keep them.
}

void TitleRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Renames are written through the application state, never through the model.
}

void TitleRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    // Must come before place(), which positions the fields relative to the top-left corner of this
    // rectangle.
    editor->setGeometry(option.rect);
    const auto* model = qobject_cast<const PlaylistTitleModel*>(index.model());
    // The column width is read from the context at this moment, so an open editor follows a
    // resized column only when the view updates its editor geometries again.
    if (auto* rename = qobject_cast<TitleRenameEditor*>(editor); rename && model)
        rename->place(TitleRowLayout::of(model->row(index.row()), QRectF(option.rect), context_.titleColumnWidth),
                      QRectF(option.rect));
}

} // namespace brevant
