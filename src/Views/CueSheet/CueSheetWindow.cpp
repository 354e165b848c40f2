/*
 * Builds the window that previews the cue sheet and exports it as PDF or CSV. A click on a control
 * changes options_, format_ or pageIndex_ and ends in refresh(), which makes document and pages
 * anew and sets the controls from those fields. Waveform peaks arrive later through futures: the
 * preview numbers its requests and takes only the newest, while an export asks for peaks of its
 * own. An export works on copies of the show, rate and options, so edits made meanwhile do not
 * reach the file. All widgets must exist before the first refresh(), which is why the constructor
 * builds both panes first.
 */
#include "Views/CueSheet/CueSheetWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppState/PublishedState.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Models/Show/Show.h"
#include "Platform/Core/Environment.h"
#include "Views/CueSheet/CueSheetPageView.h"
#include "Views/CueSheet/FileRevealer.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/PanelSymbols.h"
#include "Views/FormControls/Segments.h"
#include "Views/QtPrompter.h"
#include "Views/StageDisplay/StageDisplayWindow.h"
#include "Views/Support/ContentWindow.h"
#include "Views/Support/WindowHolder.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Theme.h"

namespace brevant {

using CueSheet::Format;
using CueSheet::Options;
using CueSheet::PeakMap;
using CueSheet::Preset;

namespace {

// The size is passed along because a string_view need not end in a null character.
QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// These titles also go into the proposed file name, so a new wording here changes both the card
// and the name of an exported file.
QString cardTitle(Preset preset)
{
    switch (preset) {
    case Preset::complete:
        return QStringLiteral("Complete");
    case Preset::band:
        return QStringLiteral("Band");
    case Preset::lighting:
        return QStringLiteral("Lighting & Video");
    case Preset::sound:
        return QStringLiteral("Sound");
    }
    return {};
}

QString cardDetail(Preset preset)
{
    switch (preset) {
    case Preset::complete:
        return QStringLiteral("Everything, for the operator.");
    case Preset::band:
        return QStringLiteral("Tempo, count-ins, sections by bar, loops, notes.");
    case Preset::lighting:
        return QStringLiteral("Timecode and every MIDI and OSC trigger.");
    case Preset::sound:
        return QStringLiteral("Stems, levels, fades and outputs.");
    }
    return {};
}

QLabel* sectionLabel(const QString& title, QWidget* parent)
{
    auto* label = new QLabel(parent);
    setSectionLabel(label, title, Foreground::secondary);
    return label;
}

// Only the thickness is fixed at 1; the length comes from the layout the line is put into.
QFrame* hairline(QWidget* parent, Qt::Orientation orientation)
{
    auto* line = new QFrame(parent);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    // Without the fill the palette's Window colour set below would not be painted by the frame.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Color::hairline());
    line->setPalette(palette);
    return line;
}

void fillWith(QWidget* widget, const QColor& colour)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

// Symbols of the content switches that neither the glyph set nor the panel symbols draw.
void paintSwitchSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour)
{
    // The symbol is drawn in the largest centred square, and at() maps 0 to 1 onto it.
    // SwitchSymbol's 18 by 16 widget leaves 14 by 14 after its margins, so at(0.5, 0.5) is 7 in
    // from each side and the pen is 14 / 12, about 1.17 wide.
    const double side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const auto at = [&box](double x, double y) {
        return QPointF(box.x() + x * box.width(), box.y() + y * box.height());
    };
    QPen pen(colour, std::max(1.0, side / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == QLatin1String("list.number")) {
        for (const double y : {0.25, 0.5, 0.75}) {
            painter.drawLine(at(0.4, y), at(0.92, y));
            painter.drawLine(at(0.14, y - 0.09), at(0.14, y + 0.09));
        }
    } else if (name == QLatin1String("network")) {
        painter.drawEllipse(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
        painter.drawEllipse(QRectF(at(0.32, 0.1), at(0.68, 0.9)));
        painter.drawLine(at(0.1, 0.5), at(0.9, 0.5));
    } else if (name == QLatin1String("slider.vertical.3")) {
        const double knobs[] = {0.35, 0.65, 0.45};
        // The three tracks stand at x 0.2, 0.5 and 0.8, each with a filled knob at its own height.
        for (int i = 0; i < 3; ++i) {
            const double x = 0.2 + 0.3 * i;
            painter.drawLine(at(x, 0.1), at(x, 0.9));
            painter.setBrush(colour);
            painter.drawEllipse(at(x, knobs[i]), side * 0.09, side * 0.09);
            painter.setBrush(Qt::NoBrush);
        }
    } else if (Glyphs::contains(name) || hasPanelSymbol(name)) {
        // A name that matches no branch at all leaves the area blank.
        paintPanelSymbol(painter, name, box, colour);
    }
    painter.restore();
}

class SwitchSymbol : public QWidget {
public:
    SwitchSymbol(QString name, QWidget* parent) : QWidget(parent), name_(std::move(name))
    {
        setFixedSize(18, 16);
        // Lets a click on the symbol reach the row beneath it, which then toggles the checkbox.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // isEnabled() is also false when the surrounding row is disabled, as refresh() does for
        // page-only switches under CSV, so the symbol dims with its row.
        paintSwitchSymbol(painter, name_, QRectF(rect()).adjusted(2, 1, -2, -1),
                          isEnabled() ? Color::secondaryLabel() : Color::tertiaryLabel());
    }

private:
    QString name_;
};

// One content switch: the checkbox, its symbol, and its title over a wrapping detail. A click
// anywhere on the row toggles the checkbox.
class OptionSwitchRow : public QWidget {
public:
    OptionSwitchRow(const Options::Switch& entry, QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(8);
        box_ = new QCheckBox(this);
        box_->setObjectName(text(entry.key));
        box_->setAccessibleName(text(entry.title));
        row->addWidget(box_, 0, Qt::AlignTop);
        row->addWidget(new SwitchSymbol(text(entry.symbol), this), 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(1);
        column->setContentsMargins(0, 0, 0, 0);
        title_ = makeLabel(text(entry.title), Font::bodyText(), Color::primaryLabel(), this);
        column->addWidget(title_);
        auto* detail = makeLabel(text(entry.detail), Font::captionSmall(), Color::secondaryLabel(), this);
        detail->setWordWrap(true);
        column->addWidget(detail);
        row->addLayout(column, 1);
    }
    QCheckBox* box() const { return box_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Letting go outside the row cancels the click. click() is used rather than setChecked()
        // because makeContents() listens to clicked, which setChecked() does not emit.
        if (event->button() == Qt::LeftButton && box_->isEnabled() && rect().contains(event->position().toPoint()))
            box_->click();
    }

private:
    QCheckBox* box_;
    QLabel* title_;
};

QString orderCaptionText(Options::Order order)
{
    return order == Options::Order::time
               ? QStringLiteral("Everything in the order it happens.")
               : QStringLiteral(
                   "Sections, loops, notes, MIDI and OSC each in a group of their own, in time order within it.");
}

} // namespace

// The three lists run in parallel, one entry per track in play order. As they are compared element
// by element, a mere change of order also counts as a change and leads to new peaks.
CueSheetPeakSources CueSheetPeakSources::of(const Show& show)
{
    CueSheetPeakSources sources;
    for (const Track& track : show.playOrder()) {
        sources.cues.push_back(track.id);
        sources.lanes.push_back(track.lanes);
        sources.durations.push_back(track.duration);
    }
    sources.special = show.specialLaneIDs();
    return sources;
}

// A show called "Act 1/2" with the Band options as CSV gives "Act 1-2 Cue Sheet – Band.csv".
// Options that match no preset get no suffix, just like Complete.
QString proposedCueSheetName(const std::string& showName, const Options& options, Format format)
{
    QString name = showName.empty() ? QStringLiteral("Show") : QString::fromStdString(showName);
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name += QStringLiteral(" Cue Sheet");
    if (const auto preset = CueSheet::matchingPreset(options); preset && *preset != Preset::complete)
        name += QStringLiteral(" \u2013 ") + cardTitle(*preset);
    name += format == Format::csv ? QStringLiteral(".csv") : QStringLiteral(".pdf");
    return name;
}

// Members are initialised in the order the class declares them. services_ comes before
// automatedRun_ and paper_, so those two read the moved-in member and not the emptied parameter.
// peaks_ starts as an empty map, never null, because peaks() dereferences it without a check.
CueSheetConfigView::CueSheetConfigView(PublishedState& appState, TimecodeController& timecode, WaveformStore& store,
                                       SettingsStore& settings, CueSheetWindowServices services, QWidget* parent)
    : QWidget(parent), appState_(appState), timecode_(timecode), store_(store), settings_(settings),
      services_(std::move(services)), automatedRun_(services_.automatedRun.value_or(isAutomatedRun())),
      paper_(services_.paper.value_or(CueSheetPDF::Paper::current())), options_(Options::load(settings)),
      peaks_(std::make_shared<const PeakMap>())
{
    setMinimumSize(760, 600);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(makePreview(), 1);
    root->addWidget(hairline(this, Qt::Vertical));
    root->addWidget(makeSettings());

    // Return exports, as the window's default button.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are separate keys to Qt, so each needs a shortcut. A
        // shortcut does not look at the button's state, hence the isEnabled() test in its handler.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (export_->isEnabled())
                exportSheet();
        });
    }

    connect(&appState_, &PublishedState::showChanged, this, [this] { showChanged(); });
    // Recorded before the first request, so that showChanged() asks again only when something
    // really differs. The first refresh() does not wait for peaks; the pages are redrawn once they
    // land.
    sources_ = CueSheetPeakSources::of(appState_.show());
    refresh();
    requestPeaks();
}

// Defined here because the header only forward-declares Prompter and FileRevealer, and the
// unique_ptrs need the complete types to delete them.
CueSheetConfigView::~CueSheetConfigView() = default;

const PeakMap& CueSheetConfigView::peaks() const
{
    return *peaks_;
}

QWidget* CueSheetConfigView::makePreview()
{
    auto* pane = new QWidget(this);
    fillWith(pane, Color::appBar());
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(sectionLabel(QStringLiteral("Preview"), pane));
    header->addStretch(1);
    previous_ = new IconButton(symbolGlyph(QStringLiteral("chevron.left"), Font::controlIcon()),
                               QStringLiteral("Previous page"), pane);
    connect(previous_, &QAbstractButton::clicked, this, [this] {
        // Steps from the page shown, not from pageIndex_, which may lie past the end after the
        // sheet became shorter. With pageIndex_ 7 and three pages, shownPage_ is 2 and one click
        // leads to 1.
        pageIndex_ = std::max(0, shownPage_ - 1);
        refresh();
    });
    header->addWidget(previous_);
    pageLabel_ = makeLabel(QString(), Font::make(11, FontWeight::regular, Font::Design::standard, true),
                           Color::secondaryLabel(), pane);
    pageLabel_->setAlignment(Qt::AlignCenter);
    // Keeps the arrow to the left in place while the text is narrower than this, whatever its
    // digits.
    pageLabel_->setMinimumWidth(92);
    header->addWidget(pageLabel_);
    next_ = new IconButton(symbolGlyph(QStringLiteral("chevron.right"), Font::controlIcon()),
                           QStringLiteral("Next page"), pane);
    connect(next_, &QAbstractButton::clicked, this, [this] {
        // The inner max keeps the index at 0 when there are no pages, where the count minus one
        // would be -1.
        pageIndex_ = std::min(shownPage_ + 1, std::max(0, pageCount() - 1));
        refresh();
    });
    header->addWidget(next_);
    column->addLayout(header);

    // The same paper_ goes to plan() and write(), so the preview, the page breaks and the file
    // agree on the size.
    pageView_ = new CueSheetPageView(paper_, pane);
    column->addWidget(pageView_, 1);

    csvNote_ = makeLabel(QStringLiteral("The CSV holds the event list of every cue, one line per event \u2014 the "
                                        "pages show what it contains."),
                         Font::caption(), Color::secondaryLabel(), pane);
    csvNote_->setWordWrap(true);
    column->addWidget(csvNote_);
    return pane;
}

QWidget* CueSheetConfigView::makeSettings()
{
    auto* settings = new QWidget(this);
    settings->setFixedWidth(330);
    auto* column = new QVBoxLayout(settings);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scroll = new QScrollArea(settings);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // A bar that is always there keeps the width of the wrapping texts the same whether or not the
    // sections need scrolling.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* sections = new QWidget(scroll);
    auto* stack = new QVBoxLayout(sections);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(16);
    stack->addWidget(makePresets(sections));
    stack->addWidget(makeContents(sections));
    stack->addWidget(makeOrder(sections));
    stack->addStretch(1);
    scroll->setWidget(sections);
    // Both fills are switched off so the window's background shows through. This has to follow
    // setWidget(), which turns the fill on for the widget it is given.
    scroll->viewport()->setAutoFillBackground(false);
    sections->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    column->addWidget(hairline(settings, Qt::Horizontal));
    column->addWidget(makeExportBar(settings));
    return settings;
}

QWidget* CueSheetConfigView::makePresets(QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(sectionLabel(QStringLiteral("Start From"), section));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    // Lays the cards out two to a row. The inner loop reads both presets of a row without a bounds
    // check, so allPresets must hold an even number, and no more than the four that cards_ has
    // room for.
    for (std::size_t first = 0; first < CueSheet::allPresets.size(); first += 2) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (std::size_t i = first; i < first + 2; ++i) {
            const Preset preset = CueSheet::allPresets[i];
            auto* card = new PresetCard(cardTitle(preset), cardDetail(preset), false, section);
            card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            // The order is the reader's choice and stays through a preset.
            connect(card, &QAbstractButton::clicked, this, [this, preset] {
                Options options = CueSheet::presetOptions(preset);
                options.order = options_.order;
                setOptions(options);
            });
            row->addWidget(card, 1);
            // The index is the preset's place in allPresets; refresh() relies on it to find the
            // active card.
            cards_[i] = card;
        }
        rows->addLayout(row);
    }
    column->addLayout(rows);
    return section;
}

QWidget* CueSheetConfigView::makeContents(QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(sectionLabel(QStringLiteral("Include"), section));
    const auto& entries = Options::switches();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* row = new OptionSwitchRow(entries[i], section);
        // Slot i belongs to entry i of Options::switches(), which switchBox() and refresh() count
        // on. A new entry needs a slot in the fixed-size array.
        switches_[i] = row->box();
        const auto path = entries[i].path;
        // path is a pointer to a member of Options, so one handler serves every switch. It listens
        // to clicked and not toggled, because refresh() calls setChecked() and would otherwise run
        // it again.
        connect(row->box(), &QAbstractButton::clicked, this, [this, path](bool checked) {
            Options options = options_;
            options.*path = checked;
            setOptions(options);
        });
        column->addWidget(row);
    }
    return section;
}

QWidget* CueSheetConfigView::makeOrder(QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(sectionLabel(QStringLiteral("Events of a Cue"), section));
    auto* row = new QHBoxLayout;
    // The enum values serve as button ids, so the click handler can cast an id back and
    // orderButton() can look a button up by its order.
    orderGroup_ = segmentedButtons(section, row,
                                   {{QStringLiteral("By Time"), static_cast<int>(Options::Order::time)},
                                    {QStringLiteral("By Type"), static_cast<int>(Options::Order::type)}});
    connect(orderGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        Options options = options_;
        options.order = static_cast<Options::Order>(id);
        setOptions(options);
    });
    column->addLayout(row);
    orderCaption_ = makeLabel(QString(), Font::captionSmall(), Color::secondaryLabel(), section);
    orderCaption_->setWordWrap(true);
    column->addWidget(orderCaption_);
    return section;
}

QWidget* CueSheetConfigView::makeExportBar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* formatRow = new QHBoxLayout;
    // Ids are the enum values here too, for setFormat() and formatButton().
    formatGroup_ = segmentedButtons(bar, formatRow,
                                    {{QStringLiteral("PDF"), static_cast<int>(Format::pdf)},
                                     {QStringLiteral("CSV"), static_cast<int>(Format::csv)}});
    for (auto* button : formatGroup_->buttons())
        button->setToolTip(
            QStringLiteral("PDF: the pages shown. CSV: the event list of every cue, one line per event."));
    connect(formatGroup_, &QButtonGroup::idClicked, this, [this](int id) { setFormat(static_cast<Format>(id)); });
    row->addLayout(formatRow);
    countLabel_ = makeLabel(QString(), Font::caption(), Color::secondaryLabel(), bar);
    row->addWidget(countLabel_);
    row->addStretch(1);
    progress_ = new QProgressBar(bar);
    // A range of 0 to 0 makes a busy indicator, as no measure of progress is available during an
    // export.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(16, 16);
    row->addWidget(progress_);
    export_ = new QPushButton(QStringLiteral("Export\u2026"), bar);
    // Qt lets a default button answer Return only inside a dialog; the shortcuts made in the
    // constructor cover a plain window.
    export_->setDefault(true);
    connect(export_, &QAbstractButton::clicked, this, [this] { exportSheet(); });
    row->addWidget(export_);
    return bar;
}

// Gives null for a key that no entry has, so a caller must check unless it knows the key.
QCheckBox* CueSheetConfigView::switchBox(std::string_view key) const
{
    const auto& entries = Options::switches();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key == key)
            return switches_[i];
    return nullptr;
}

QAbstractButton* CueSheetConfigView::orderButton(Options::Order order) const
{
    return orderGroup_->button(static_cast<int>(order));
}

QAbstractButton* CueSheetConfigView::formatButton(Format format) const
{
    return formatGroup_->button(static_cast<int>(format));
}

void CueSheetConfigView::setOptions(Options options)
{
    // Nothing to save, but the click may have changed the look of a control, for instance by
    // unchecking it, and refresh() sets it back.
    if (options == options_) {
        refresh();
        return;
    }
    options_ = options;
    // Saved at every real change, so a window opened later loads the same choice.
    options_.save(settings_, automatedRun_);
    refresh();
}

void CueSheetConfigView::setFormat(Format format)
{
    // The format is not saved with the options; a new view starts with PDF.
    format_ = format;
    refresh();
}

void CueSheetConfigView::setExporting(bool exporting)
{
    // The flag makes exportSheet() return early, and refresh() turns it into a visible progress
    // bar and a disabled button.
    exporting_ = exporting;
    refresh();
}

void CueSheetConfigView::showChanged()
{
    auto sources = CueSheetPeakSources::of(appState_.show());
    // An edit that leaves cues, lanes, durations and special lanes alone only redraws the pages.
    // After other edits the old peaks stay in use until the new ones arrive.
    if (sources != sources_) {
        sources_ = std::move(sources);
        requestPeaks();
    }
    refresh();
}

void CueSheetConfigView::requestPeaks()
{
    // Only the latest request may land: an older one finishing late is dropped.
    const std::uint64_t generation = ++peakGeneration_;
    // The conditional yields a temporary function object, which the reference keeps alive until
    // the end of this method.
    const auto& function = services_.peaks ? services_.peaks : CueSheetWindowServices::PeaksFunction(CueSheet::peaks);
    whenPeaksReady(function(appState_.show(), store_), [this, generation](std::optional<PeakMap> peaks) {
        // If requests 4 and 5 are both running and 4 ends last, its number no longer equals
        // peakGeneration_ and its result is dropped. A failed or cancelled request leaves the
        // earlier peaks in place.
        if (!peaks || generation != peakGeneration_)
            return;
        // A new map replaces the old one instead of changing it, since the page view still shares
        // the old one until refresh() hands it new content.
        peaks_ = std::make_shared<const PeakMap>(std::move(*peaks));
        refresh();
    });
}

void CueSheetConfigView::whenPeaksReady(QFuture<PeakMap> future, std::function<void(std::optional<PeakMap>)> done)
{
    // A watcher the view owns: when the window goes first, the answer is simply dropped.
    auto* watcher = new QFutureWatcher<PeakMap>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done = std::move(done)] {
        // The watcher is the sender of the signal being handled, so it may not be deleted at once;
        // it stays valid for the rest of this handler.
        watcher->deleteLater();
        std::optional<PeakMap> peaks;
        try {
            // A result may only be asked for when there is one, so a cancelled or empty future
            // gives none. A failure in the computation can be thrown again here, which the catch
            // turns into none as well.
            if (!watcher->isCanceled() && watcher->future().resultCount() > 0)
                peaks = watcher->result();
        } catch (const std::exception&) {
            // Failed peaks: the pages draw without them.
        }
        // Called without peaks too, so that a waiting export can go on and does not stay marked as
        // under way.
        done(std::move(peaks));
    });
    // Comes after connect(), or the finished signal of a quick future could be missed.
    watcher->setFuture(std::move(future));
}

void CueSheetConfigView::exportSheet()
{
    // Checked here as well as on the button, because this method is public and can be called
    // directly.
    if (exporting_ || appState_.show().tracks.empty())
        return;
    // A copy, since the show may be edited while the panel is open or the peaks are being made.
    // The proposed name and the file's contents thus come from the same state.
    const Show show = appState_.show();
    Prompter::SavePanel panel;
    panel.title = "Export Cue Sheet";
    panel.suggestedName = proposedCueSheetName(show.name, options_, format_).toStdString();
    panel.defaultSuffix = std::string(CueSheet::rawValue(format_));
    panel.filterName = format_ == Format::csv ? "Comma-Separated Text" : "PDF Document";
    panel.nameFilters = {format_ == Format::csv ? "*.csv" : "*.pdf"};
    // Cancelling, or an empty location, returns before the view is marked as exporting, so nothing
    // has to be undone.
    const auto choice = prompter().chooseSaveLocation(panel);
    if (!choice || choice->location.empty())
        return;

    setExporting(true);
    // Taken by value for the deferred steps below; clicks on the switches during the export affect
    // only the preview.
    const Options options = options_;
    const TimecodeRate rate = timecode_.rate();
    const std::filesystem::path to = choice->location;
    // The extension of the chosen file decides, not format_. With PDF selected and the name
    // "set.CSV" the result is a CSV, and finishExport() makes the same test.
    const bool csv = QString::fromStdString(to.extension().string()).toLower() == QLatin1String(".csv");
    // Peaks are only drawn on pages that include the waveform, so these two cases need not wait
    // for them.
    if (csv || !options.waveform) {
        // On the next turn of the event loop, so the window shows the export under way.
        QTimer::singleShot(0, this, [this, show, rate, options, to] { finishExport(show, rate, options, to, {}); });
        return;
    }
    // Asks anew with the copied show instead of using peaks_, which may still be empty or belong
    // to an earlier state. This request has no generation number, so a later edit does not drop
    // it.
    const auto& function = services_.peaks ? services_.peaks : CueSheetWindowServices::PeaksFunction(CueSheet::peaks);
    whenPeaksReady(function(show, store_), [this, show, rate, options, to](std::optional<PeakMap> peaks) {
        // Without peaks the export still goes ahead, with an empty map.
        finishExport(show, rate, options, to, peaks ? *peaks : PeakMap{});
    });
}

void CueSheetConfigView::finishExport(const Show& show, TimecodeRate rate, const Options& options,
                                      const std::filesystem::path& to, const PeakMap& peaks)
{
    bool written = false;
    try {
        // Made from the copies and not taken from document_, which follows every later change of
        // the show and the options.
        const CueSheet::Document document = CueSheet::document(show, rate, options);
        if (QString::fromStdString(to.extension().string()).toLower() == QLatin1String(".csv"))
            CueSheetPDF::writeCsv(document, options, to);
        else
            CueSheetPDF::write(document, options, peaks, to, paper_);
        // Set only after the writer has returned, so a file that failed halfway is not revealed.
        written = true;
    } catch (const std::exception& error) {
        Prompter::Alert alert;
        // The text of the exception is all the user gets to see of the cause.
        alert.title = error.what();
        alert.style = Prompter::Style::critical;
        prompter().alert(alert);
    }
    if (written)
        revealer().reveal(to);
    // Reached after success and after a caught failure alike; without it the export button would
    // stay disabled.
    setExporting(false);
}

// Brings the widgets in line with the fields. It may call setChecked() freely, because the
// handlers listen to clicks and so are not triggered from here.
void CueSheetConfigView::refresh()
{
    // Document and pages are made afresh at every redraw, so the preview is never stale.
    document_ =
        std::make_shared<const CueSheet::Document>(CueSheet::document(appState_.show(), timecode_.rate(), options_));
    // Must come before pageCount(), which reads pages_, and after document_, which the plan is
    // made from.
    pages_ = CueSheetPDF::plan(*document_, options_, paper_);
    const int count = pageCount();
    // Only the shown page is clamped; pageIndex_ keeps the wish. With pageIndex_ 5 and four pages
    // the last one, index 3, is shown, and once there are six or more again the view returns to
    // index 5.
    shownPage_ = std::min(pageIndex_, std::max(0, count - 1));

    pageLabel_->setText(QStringLiteral("Page ") + QString::number(shownPage_ + 1) + QStringLiteral(" of ")
                        + QString::number(count));
    // With no pages both arrows are off: 0 > 0 and 0 < -1 are false.
    previous_->setEnabled(shownPage_ > 0);
    next_->setEnabled(shownPage_ < count - 1);
    // Also false for an empty plan, which then clears the preview. The content shares document and
    // peaks by pointer, so they live on in the page view while this view replaces its own.
    if (shownPage_ < count)
        pageView_->setContent(CueSheetPageView::Content{document_, pages_[static_cast<std::size_t>(shownPage_)],
                                                        shownPage_ + 1, count, options_, peaks_});
    else
        pageView_->setContent(std::nullopt);

    const bool csv = format_ == Format::csv;
    csvNote_->setVisible(csv);
    countLabel_->setText(csv ? QStringLiteral("Event list")
                             : QString::number(count)
                                   + (count == 1 ? QStringLiteral(" page") : QStringLiteral(" pages")));
    formatGroup_->button(static_cast<int>(format_))->setChecked(true);

    const auto& entries = Options::switches();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        switches_[i]->setChecked(options_.*entries[i].path);
        // These two affect only the pages, so they are disabled under CSV but keep their value for
        // a return to PDF. The parent of the box is its whole row, which dims title, detail and
        // symbol along with it.
        const bool pageOnly = entries[i].key == "summary" || entries[i].key == "waveform";
        switches_[i]->parentWidget()->setEnabled(!(csv && pageOnly));
    }
    orderGroup_->button(static_cast<int>(options_.order))->setChecked(true);
    orderCaption_->setText(orderCaptionText(options_.order));
    // Empty when the options match no preset, and an empty optional equals none of them, so no
    // card is active then.
    const auto matched = CueSheet::matchingPreset(options_);
    for (std::size_t i = 0; i < cards_.size(); ++i)
        cards_[i]->setActive(matched == CueSheet::allPresets[i]);

    progress_->setVisible(exporting_);
    // The same conditions that make exportSheet() return early; the Return shortcuts read this
    // state too.
    export_->setEnabled(!exporting_ && !appState_.show().tracks.empty());
}

// A prompter passed in is used but not owned. The view's own is made at first need, when window()
// gives the window the view sits in by then, which it might not yet do during construction.
Prompter& CueSheetConfigView::prompter()
{
    if (services_.prompter != nullptr)
        return *services_.prompter;
    if (!ownPrompter_)
        ownPrompter_ = std::make_unique<QtPrompter>(window());
    return *ownPrompter_;
}

// Chosen the same way: the one passed in, or else an own one made at the first successful export
// and kept.
FileRevealer& CueSheetConfigView::revealer()
{
    if (services_.revealer != nullptr)
        return *services_.revealer;
    if (!ownRevealer_)
        ownRevealer_ = std::make_unique<DesktopFileRevealer>();
    return *ownRevealer_;
}

// --- Window ---

namespace CueSheetWindowController {
namespace {

// Created at the first call and shared by all later ones, so open() finds the window it made
// before.
WindowHolder& holder()
{
    static WindowHolder instance;
    return instance;
}

} // namespace

QWidget* open(PublishedState& appState, TimecodeController& timecode, WaveformStore& store, SettingsStore& settings,
              CueSheetWindowServices services)
{
    // With CustomizeWindowHint the title bar gets only what is listed here: a title, a close and a
    // maximise button, but none to minimise.
    const ContentWindowLook look{QStringLiteral("CueSheetWindow"), QStringLiteral("Cue Sheet"),
                                 Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                     | Qt::WindowMaximizeButtonHint,
                                 Color::appBackground(), contentSize};
    // The first lambda moves services out, so it may run only once per call. Both work within this
    // call: the first captures by reference and must not be kept after open() returns.
    return openContentWindow(
        holder(), look,
        [&]() -> QWidget* { return new CueSheetConfigView(appState, timecode, store, settings, std::move(services)); },
        [](QWidget& window) { centreOnScreen(window, contentSize, StageDisplayWindowController::mainWindowScreen()); });
}

} // namespace CueSheetWindowController
} // namespace brevant
