/*
 * Shows how loud each cue of the open show measures against a target level and lets the user apply
 * the matching changes. A LoudnessMatchModel does the measuring and arithmetic; the view passes it
 * the target, the scope and the button clicks, and redraws itself from it in one refresh whenever
 * it reports a change. Rows travel as ready-made texts into a table model, and two delegates paint
 * them. Notes wrap under the cue names, so row heights are computed here and must be fitted again
 * after new rows or a new name column width. Measuring starts when the view is first shown, not
 * when it is built. A single window holder keeps the window for the controller functions at the
 * end.
 */
#include "Views/Tools/LoudnessWindow.h"
#include "App/AppState/ShowLoudness.h"
#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowSelection.h"

#include <QComboBox>
#include <QFontMetrics>
#include <cmath>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "App/Support/TimerSource.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Kit/AppNumber.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Shell/SecondaryWindowLooks.h"
#include "Views/Support/WindowHolder.h"
#include "Views/Theme/Theme.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {

namespace {

// Room for a value's text. The column is made 8 wider, 84 in all, and the value delegate takes
// rowPadding (8) off the right, which leaves these 76.
constexpr int valueWidth = 76;

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // Without this the frame would not fill itself with the palette's Window colour and the line
    // would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Color::hairline());
    line->setPalette(palette);
    return line;
}

void paintBar(QWidget* widget)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Color::appBar());
    widget->setPalette(palette);
}

} // namespace

// --- LoudnessTableModel ---

void LoudnessTableModel::setRows(std::vector<LoudnessRowTexts> rows)
{
    // An equal row count is reported as changed data, which keeps the view's rows and their
    // heights; only a different count costs a reset. Identical rows, two empty lists included,
    // emit nothing.
    if (rows.size() == rows_.size()) {
        if (rows == rows_)
            return;
        rows_ = std::move(rows);
        // No roles are named, so views take every role as changed: a new note or selection
        // background repaints just as a new text does. Column 4 is the last of the five.
        if (!rows_.empty())
            emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 4));
        return;
    }
    // The rows must be swapped between the two reset calls, since views ask for the new row count
    // as soon as the reset ends. A reset also drops the row heights set on the view, so
    // fitRowHeights has to follow.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int LoudnessTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int LoudnessTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant LoudnessTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const auto& row = rows_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return QString::fromStdString(row.name);
        case 1:
            return QString::fromStdString(row.loudness);
        case 2:
            return QString::fromStdString(row.truePeak);
        case 3:
            return QString::fromStdString(row.change);
        case 4:
            return QString::fromStdString(row.newPeak);
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::FontRole:
        return index.column() == 0 ? QVariant() : QVariant(Font::readout());
    case Qt::BackgroundRole:
        // The highlight comes from the row's own flag, not from the view, whose selection is
        // switched off.
        return row.selected ? QVariant(withOpacity(Qt::white, 0.06)) : QVariant();
    case noteRole:
        // A row without a note gives an invalid variant, which the delegate and fitRowHeights read
        // as an empty string.
        return row.note ? QVariant(QString::fromStdString(*row.note)) : QVariant();
    case noteWarnsRole:
        return row.noteWarns;
    default:
        return {};
    }
}

QVariant LoudnessTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        static const char* const titles[] = {"CUE", "LOUDNESS", "TRUE PEAK", "CHANGE", "NEW PEAK"};
        return section >= 0 && section < 5 ? QString::fromLatin1(titles[section]) : QString();
    }
    // Titles are aligned as data() aligns the cells beneath them: the first to the left, the rest
    // to the right.
    if (role == Qt::TextAlignmentRole)
        return section == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::FontRole)
        return sectionLabelFont();
    return {};
}

// --- LoudnessNameDelegate ---

namespace {

// Used above and below the name column's text, and to the right of the values.
constexpr int rowPadding = 8;
constexpr int nameInsetLeft = 12;
constexpr int nameInsetRight = 4;

// Paints what every cell of a row has: the selected cue's background and the rule beneath.
void paintCellBack(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // The delegates never call the base class paint, so the model's background appears only
    // because it is filled here.
    if (const auto background = index.data(Qt::BackgroundRole); background.isValid())
        painter->fillRect(option.rect, background.value<QColor>());
    // QRect::bottom() is the last row of pixels inside the cell, so the rule stays within it. It
    // is drawn after the fill, which would otherwise cover it.
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), Color::hairline());
}

int noteHeight(const QString& note, int width)
{
    const QFontMetrics small(Font::captionSmall());
    // An empty note still counts as one line, which gives rows with and without a short note the
    // same height.
    if (note.isEmpty())
        return small.height();
    // The box is practically unlimited in height, so only the width makes the text wrap. A column
    // narrower than its insets would give a negative width, hence the minimum of 1.
    return small.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, note).height();
}

} // namespace

void LoudnessNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    paintCellBack(painter, option, index);
    // These insets must match what rowHeight subtracts, or the note would wrap at another width
    // than the one its height was measured for.
    const QRect area = option.rect.adjusted(nameInsetLeft, rowPadding, -nameInsetRight, -rowPadding);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString note = index.data(LoudnessTableModel::noteRole).toString();
    const QFont& bodyFont = option.font;
    const QFontMetrics body(bodyFont);
    // A height in pixels, not a number of lines.
    const int noteLines = note.isEmpty() ? 0 : noteHeight(note, area.width());
    const int total = body.height() + (note.isEmpty() ? 0 : 2 + noteLines);
    // Centres the name and note as one block. With a 16 pixel name and a 12 pixel caption line, an
    // unwrapped row has 30 pixels between its paddings: a name with a note fills them and starts
    // at the top, a name alone starts 7 lower.
    int y = area.top() + (area.height() - total) / 2;
    painter->setFont(bodyFont);
    painter->setPen(Color::primaryLabel());
    painter->drawText(QRect(area.left(), y, area.width(), body.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      body.elidedText(name, Qt::ElideRight, area.width()));
    if (!note.isEmpty()) {
        y += body.height() + 2;
        painter->setFont(Font::captionSmall());
        painter->setPen(index.data(LoudnessTableModel::noteWarnsRole).toBool() ? Color::marker()
                                                                               : Color::secondaryLabel());
        painter->drawText(QRect(area.left(), y, area.width(), noteLines),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, note);
    }
    painter->restore();
}

QSize LoudnessNameDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // An invalid index is measured as a row without a note.
    const QString note = index.isValid() ? index.data(LoudnessTableModel::noteRole).toString() : QString();
    return {200, rowHeight(option.font, note, option.rect.width())};
}

int LoudnessNameDelegate::rowHeight(const QFont& bodyFont, const QString& note, int width)
{
    // Name, a gap of 2, the note and the padding at both ends: 16 + 2 + 12 + 16 = 46 for a 16
    // pixel name and one 12 pixel note line. The gap is the same 2 that paint leaves.
    return QFontMetrics(bodyFont).height() + 2 + noteHeight(note, width - nameInsetLeft - nameInsetRight)
           + 2 * rowPadding;
}

void LoudnessValueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    paintCellBack(painter, option, index);
    const QVariant font = index.data(Qt::FontRole);
    painter->setFont(font.isValid() ? font.value<QFont>() : option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    // The alignment is fixed here and the model's alignment role is not read, so a change there
    // would not move the values.
    painter->drawText(option.rect.adjusted(0, 0, -rowPadding, 0), Qt::AlignRight | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

// --- LoudnessMatchView ---

LoudnessMatchView::LoudnessMatchView(const AppObjects& objects, SettingsStore& settings,
                                     std::shared_ptr<TimerSource> timers, std::unique_ptr<LoudnessStore> store,
                                     QWidget* parent)
    : QWidget(parent), objects_(objects), store_(std::move(store))
{
    // The notice callback keeps this plain pointer, so the engine has to outlive the model. With
    // no engine, notices are dropped.
    PlaybackEngine* engine = objects_.engine;
    // The model works on *store_, which the initializer list has already filled. store_ is
    // declared before model_, so it is also destroyed after it; keep that order.
    model_ = std::make_unique<LoudnessMatchModel>(historyOf(*objects_.appState), *store_, settings, std::move(timers),
                                                  [engine](const std::string& text) {
                                                      if (engine)
                                                          engine->setNotice(text);
                                                  });
    setMinimumSize(560, 320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    paintBar(header);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(12, 12, 12, 12);
    headerColumn->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makeLabel(QStringLiteral("Match Levels"), Font::sectionTitle(), Color::primaryLabel(), header));
    explanation_ = makeLabel(QString(), Font::caption(), Color::secondaryLabel(), header);
    explanation_->setWordWrap(true);
    titles->addWidget(explanation_);
    top->addLayout(titles, 1);
    auto* targetRow = new QHBoxLayout;
    targetRow->setSpacing(4);
    targetRow->addWidget(makeLabel(QStringLiteral("Target"), Font::bodyText(), Color::secondaryLabel(), header));
    const DecimalFormat format{1, 1};
    target_ = new FormField([this, format] { return format.format(model_->targetLufs()); },
                            [this](const QString& text) {
                                QString typed = text.trimmed();
                                // A decimal comma is accepted as well: " -16,5 " is trimmed,
                                // becomes "-16.5" and sets a target of -16.5.
                                typed.replace(QLatin1Char(','), QLatin1Char('.'));
                                const auto value = DecimalFormat{1, 1}.parse(typed);
                                // Text that is no number, or not a finite one, is refused and
                                // leaves the model's target as it was.
                                if (!value || !std::isfinite(*value))
                                    return false;
                                model_->setTarget(*value);
                                return true;
                            },
                            Metrics::fieldDecimal, header);
    target_->setAlignment(Qt::AlignRight);
    target_->setFont(Font::fieldNumeric());
    targetRow->addWidget(target_);
    targetRow->addWidget(makeLabel(QStringLiteral("LUFS"), Font::bodyText(), Color::secondaryLabel(), header));
    top->addLayout(targetRow);
    headerColumn->addLayout(top);
    scope_ = new QComboBox(header);
    // The items arrive later, in refresh, so the box has to follow its contents rather than keep
    // its first width.
    scope_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* scopeRow = new QHBoxLayout;
    scopeLabel_ = makeLabel(QStringLiteral("Match"), Font::bodyText(), Color::secondaryLabel(), header);
    scopeRow->addWidget(scopeLabel_);
    scopeRow->addWidget(scope_);
    scopeRow->addStretch(1);
    headerColumn->addLayout(scopeRow);
    // activated fires only for a choice by the user. refresh also fills the box and sets its
    // index, and a signal that reported those changes would feed them back into the model.
    connect(scope_, &QComboBox::activated, this, [this](int index) {
        const QString id = scope_->itemData(index).toString();
        // An empty id marks the "Cues" item; lanes carry their slot's id. An id that does not
        // parse leaves the scope alone.
        if (id.isEmpty())
            model_->setScope(ShowLoudness::LoudnessScope::cues());
        else if (const auto uuid = Uuid::parse(id.toStdString()))
            model_->setScope(ShowLoudness::LoudnessScope::lane(*uuid));
    });
    column->addWidget(header);
    column->addWidget(divider(this));

    table_ = new LoudnessTableModel(this);
    view_ = new QTableView(this);
    view_->setModel(table_);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setShowGrid(false);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setWordWrap(false);
    view_->verticalHeader()->hide();
    // The name column stretches, so a scroll bar that came and went would change its width, rewrap
    // the notes and alter the row heights again.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every column is painted by a delegate of ours: a style sheet's item rule paints over the
    // background the model gives a selected cue.
    view_->setItemDelegateForColumn(0, new LoudnessNameDelegate(view_));
    // Serves the columns without a delegate of their own, so column 0 keeps the one set above. A
    // view does not own its delegates; the parent given here frees them.
    view_->setItemDelegate(new LoudnessValueDelegate(view_));
    auto* horizontal = view_->horizontalHeader();
    // The first title lines up with the names beneath it.
    horizontal->setStyleSheet(QStringLiteral("QHeaderView::section:first { padding-left: 12px; }"));
    horizontal->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 5; ++c) {
        horizontal->setSectionResizeMode(c, QHeaderView::Fixed);
        horizontal->resizeSection(c, valueWidth + 8);
    }
    // Fixed keeps the user and the contents from resizing rows, while setRowHeight in
    // fitRowHeights still works.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The 200 has no effect here: for an empty note the width is not used.
    view_->verticalHeader()->setDefaultSectionSize(LoudnessNameDelegate::rowHeight(view_->font(), QString(), 200));
    // A note wraps at the name column's width: the rows follow it when the window is resized.
    connect(horizontal, &QHeaderView::sectionResized, this, [this](int section) {
        // Only the name column holds wrapped text. Fitting changes row heights, not this header's
        // sections, so it does not call itself again through this signal.
        if (section == 0)
            fitRowHeights();
    });
    column->addWidget(view_, 1);
    column->addWidget(divider(this));

    auto* footer = new QWidget(this);
    paintBar(footer);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 12, 12, 12);
    footerRow->setSpacing(8);
    progress_ = new QProgressBar(footer);
    progress_->setFixedWidth(120);
    progress_->setTextVisible(false);
    footerRow->addWidget(progress_);
    status_ = makeLabel(QString(), Font::caption(), Color::secondaryLabel(), footer);
    status_->setWordWrap(true);
    footerRow->addWidget(status_, 1);
    remeasure_ = new QPushButton(QStringLiteral("Re-measure"), footer);
    applySelection_ = new QPushButton(QStringLiteral("Apply to Selection"), footer);
    applyAll_ = new QPushButton(QStringLiteral("Apply to All"), footer);
    applyAll_->setDefault(true);
    footerRow->addWidget(remeasure_);
    footerRow->addWidget(applySelection_);
    footerRow->addWidget(applyAll_);
    column->addWidget(footer);
    connect(remeasure_, &QPushButton::clicked, this, [this] { model_->remeasure(); });
    // The selection is read at the click, so it is the current one even if it changed after the
    // last refresh.
    connect(applySelection_, &QPushButton::clicked, this,
            [this] { model_->apply(historyOf(*objects_.appState).selection().selectedTrackIDs()); });
    connect(applyAll_, &QPushButton::clicked, this, [this] { model_->apply(model_->allRowIDs()); });

    connect(model_.get(), &LoudnessMatchModel::changed, this, &LoudnessMatchView::refresh);
    // Only the waveform-backed store has this signal to connect. With another store passed in, the
    // view hears of changes through the model alone.
    if (auto* waveform = dynamic_cast<WaveformLoudnessStore*>(store_.get()))
        connect(&waveform->store(), &WaveformStore::loudnessCacheChanged, model_.get(),
                &LoudnessMatchModel::storeChanged);
    // Fills the widgets once now, since no change signal has arrived yet.
    refresh();
}

LoudnessMatchView::~LoudnessMatchView() = default;

void LoudnessMatchView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever a hidden window reappears; the flag keeps the model from
    // being started twice.
    if (started_)
        return;
    started_ = true;
    model_->start();
}

void LoudnessMatchView::refresh()
{
    const LoudnessMatchModel& m = *model_;
    explanation_->setText(QString::fromStdString(m.explanation()));
    // Makes the field read the target back from the model through the getter it was built with.
    target_->refresh();

    // The scope picker: "Cues", then every lane slot that has a file somewhere.
    const auto offered = m.matchableSlots();
    std::vector<std::pair<QString, QString>> items{{QStringLiteral("Cues"), QString()}};
    for (const auto& slot : offered)
        items.emplace_back(QStringLiteral("Lane: ") + QString::fromStdString(slot.slot.displayName(slot.index)),
                           QString::fromStdString(slot.slot.id.toString()));
    // The box is rebuilt only when a text or id differs, because this runs on every model change
    // and clearing would disturb a list the user has open.
    bool same = scope_->count() == int(items.size());
    for (int i = 0; same && i < scope_->count(); ++i)
        same = scope_->itemText(i) == items[std::size_t(i)].first
               && scope_->itemData(i).toString() == items[std::size_t(i)].second;
    if (!same) {
        scope_->clear();
        for (const auto& [text, id] : items)
            scope_->addItem(text, id);
    }
    const QString current = m.scope().slotID ? QString::fromStdString(m.scope().slotID->toString()) : QString();
    // findData returns -1 for a lane that is no longer offered; the box then falls back to item 0,
    // "Cues".
    scope_->setCurrentIndex(std::max(0, scope_->findData(current)));
    scope_->setVisible(!offered.empty());
    scopeLabel_->setVisible(!offered.empty());

    // The rows go in before the heights are fitted, because fitRowHeights reads the notes back
    // from the table.
    table_->setRows(m.rowTexts());
    fitRowHeights();

    const auto& progress = historyOf(*objects_.appState).loudness().loudnessProgress();
    progress_->setVisible(progress.has_value());
    if (progress) {
        // A range of 0 to 0 turns a QProgressBar into a busy animation, so a total of 0 is shown
        // as 1.
        progress_->setRange(0, std::max(progress->total, std::int64_t{1}));
        progress_->setValue(int(progress->done));
    }
    status_->setText(QString::fromStdString(m.statusText()));

    const bool measuring = m.isMeasuring();
    // One measured cue is enough to enable both apply buttons, but not while measuring is under
    // way.
    const bool anyMeasured = !m.measurements().empty();
    remeasure_->setEnabled(!measuring);
    // Offered from two selected tracks up; with none or one the button is hidden altogether.
    applySelection_->setVisible(historyOf(*objects_.appState).selection().selectedTrackIDs().size() >= 2);
    applySelection_->setEnabled(!measuring && anyMeasured);
    applyAll_->setEnabled(!measuring && anyMeasured);
}

void LoudnessMatchView::fitRowHeights()
{
    const int width = view_->columnWidth(0);
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QString note = table_->index(row, 0).data(LoudnessTableModel::noteRole).toString();
        // Must be the font the name is painted in: paint uses the option's font, which comes from
        // the view because the model gives column 0 none.
        const int height = LoudnessNameDelegate::rowHeight(view_->font(), note, width);
        // Setting a height makes the view lay itself out again, so rows that already fit are
        // skipped.
        if (view_->rowHeight(row) != height)
            view_->setRowHeight(row, height);
    }
}

namespace LoudnessWindowController {

namespace {

WindowHolder& holder()
{
    // Made on first use and shared by open, window and view, which is what keeps them to one
    // window.
    static WindowHolder instance;
    return instance;
}

} // namespace

QWidget* open(const AppObjects& objects, SettingsStore& settings, std::shared_ptr<TimerSource> timers,
              std::unique_ptr<LoudnessStore> store)
{
    // Returns null without application state, or when there is neither a store from the caller nor
    // a waveform store to build one on. The dereference below relies on this check.
    if (!objects.appState || (!store && !objects.waveformStore))
        return nullptr;
    if (!timers)
        timers = makeEventLoopTimers();
    if (!store)
        store = std::make_unique<WaveformLoudnessStore>(*objects.waveformStore);
    // The lambda borrows the arguments and moves the timers and store out, so it can serve only
    // one call, made before open returns. If the holder does not call it, the store is released on
    // return.
    return holder().open(secondaryWindowLook(SecondaryWindow::loudness),
                         [&] { return new LoudnessMatchView(objects, settings, std::move(timers), std::move(store)); });
}

QWidget* window()
{
    return holder().window();
}

LoudnessMatchView* view()
{
    QWidget* shown = holder().window();
    // Null while no window exists. Otherwise the view is looked up among the window's descendants,
    // so no separate pointer to it can go stale.
    return shown ? shown->findChild<LoudnessMatchView*>() : nullptr;
}

} // namespace LoudnessWindowController

} // namespace brevant
