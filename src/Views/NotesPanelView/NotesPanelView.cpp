/*
 * Builds the notes panel and keeps it in step with the selection, the show and the playback
 * engine. A header and a stack of three pages (placeholder, note, now playing) sit above two rows
 * for fired triggers; build() creates them once, and later calls only fill, show or hide them.
 * Announced changes go through refresh() to showReading(), while clock ticks get there only during
 * playback and only with a different reading. Most writes first check whether the value is already
 * in place, which spares repaints and keeps a text selection alive. The getters at the end report
 * what is currently on show.
 */
#include "Views/NotesPanelView/NotesPanelView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowSelection.h"
#include "App/Help/HelplineText.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Engine/Playlist/PlaylistSession.h"
#include "Kit/TimeText.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/Help/Helpline.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Theme.h"

namespace brevant {

using namespace notespanel;

namespace {

void setIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void showIf(QWidget* widget, bool visible)
{
    // Asks about visibility relative to the parent, because isVisible() is false for every child
    // while the panel or its page is hidden, and the comparison would then be wrong.
    if (widget->isVisibleTo(widget->parentWidget()) != visible)
        widget->setVisible(visible);
}

QWidget* makeDivider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints the Window colour of its palette only with this flag on; without it
    // the line would not show.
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
    // Both roles are set because text and item views fill themselves with Base, while other
    // widgets use Window.
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}

// A read-only, frameless, selectable text with 4 DIPs between lines.
// Selectable text as tall as its content at the width it gets: the scroll view around it scrolls,
// not the text itself.
class GrowingText : public QTextBrowser {
public:
    explicit GrowingText(QWidget* parent) : QTextBrowser(parent)
    {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // New content can need another height at the same width, so the layout is told to ask
        // again.
        connect(document(), &QTextDocument::contentsChanged, this, [this] { updateGeometry(); });
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Measures a copy, since setting a trial width on the live document would lay out the
        // shown text again. The copy gets the widget's font, and the frame is taken off the width
        // and added back to the height: with a 1-pixel frame, a width of 200 is measured at 198,
        // and a content height of 57.2 becomes 58 + 2 = 60.
        const std::unique_ptr<QTextDocument> laidOut(document()->clone());
        laidOut->setDefaultFont(font());
        laidOut->setTextWidth(std::max(0, width - 2 * frameWidth()));
        return static_cast<int>(std::ceil(laidOut->size().height())) + 2 * frameWidth();
    }
    QSize sizeHint() const override { return {QTextBrowser::sizeHint().width(), heightForWidth(width())}; }
    // The layout asks heightForWidth at the width it gives; a minimum taken at the current width
    // would keep a narrow first layout's height.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
};

// "Title 3 of 12": the words in the caption font, the numbers in the readout font. text() is the
// whole line.
class PositionLabel : public QLabel {
public:
    explicit PositionLabel(const QColor& colour, QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, colour);
        setPalette(palette);
    }
    void setPosition(std::size_t position, std::size_t count)
    {
        // The line serves both as the check for a change and as the text() of the label, but
        // painting uses the runs below. Their words must match those of positionText(), or the
        // label would draw something other than it reports.
        const QString line = notespanel::positionText(position, count);
        if (line == text())
            return;
        // The runs keep pointers to the fonts, not copies, so the fonts must outlive the label.
        runs_ = {{QStringLiteral("Title "), &Font::caption()},
                 {QString::number(position), &Font::readout()},
                 {QStringLiteral(" of "), &Font::caption()},
                 {QString::number(count), &Font::readout()}};
        setText(line);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        double width = 0;
        int height = 0;
        // The widths of the runs add up and the tallest font sets the height. Before the first
        // setPosition() there are no runs and the size is 0 by 0.
        for (const auto& [run, font] : runs_) {
            const QFontMetricsF metrics(*font);
            width += metrics.horizontalAdvance(run);
            height = std::max(height, static_cast<int>(std::ceil(metrics.height())));
        }
        return {static_cast<int>(std::ceil(width)), height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        double ascent = 0;
        for (const auto& [run, font] : runs_)
            ascent = std::max(ascent, QFontMetricsF(*font).ascent());
        // All runs share one baseline, placed by the largest ascent, with spare height split
        // evenly above and below. For a height of 20, a hint of 16 and an ascent of 12 it lies at
        // 2 + 12 = 14.
        const double baseline = (height() - sizeHint().height()) / 2.0 + ascent;
        double x = 0;
        for (const auto& [run, font] : runs_) {
            painter.setFont(*font);
            painter.drawText(QPointF(x, baseline), run);
            x += QFontMetricsF(*font).horizontalAdvance(run);
        }
    }

private:
    std::vector<std::pair<QString, const QFont*>> runs_;
};

QTextBrowser* makeBodyText(const QFont& font, QWidget* parent)
{
    auto* text = new GrowingText(parent);
    text->setFrameShape(QFrame::NoFrame);
    text->setReadOnly(true);
    text->setOpenLinks(false);
    text->setFont(font);
    // Comes after setReadOnly(), which picks interaction flags of its own; this leaves selecting
    // by mouse and keyboard and no links to activate.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->viewport()->setAutoFillBackground(false);
    text->setStyleSheet(QStringLiteral("background: transparent"));
    return text;
}

// Replaces the text only when it changed, so a selection survives equal readings.
void setBody(QTextBrowser* browser, const QString& text)
{
    if (browser->toPlainText() == text)
        return;
    browser->setPlainText(text);
    // The line distance belongs to the text blocks, so it has to be merged over the whole document
    // each time new plain text has replaced them.
    QTextCursor cursor(browser->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

PaintedView* makeSymbol(const QString& name, const QColor& colour, QWidget* parent)
{
    // The name is captured by value, as the painter function is kept by the view and runs long
    // after this call.
    auto* view = new PaintedView(
        [name](QPainter& painter, const QRectF& rect, const QColor& tint) { Glyphs::paint(painter, name, rect, tint); },
        QSize(14, 14), parent);
    view->setForeground(colour);
    // Recorded so that setSymbol() can tell whether the glyph changes. No tint is recorded here,
    // so the first setSymbol() applies its colour in any case.
    view->setProperty("symbol", name);
    return view;
}

void setSymbol(PaintedView* view, const QString& name, const QColor& colour)
{
    if (view->property("symbol").toString() != name) {
        view->setProperty("symbol", name);
        view->setPainter([name](QPainter& painter, const QRectF& rect, const QColor& tint) {
            Glyphs::paint(painter, name, rect, tint);
        });
    }
    if (view->property("tint").value<QColor>() != colour) {
        view->setProperty("tint", colour);
        view->setForeground(colour);
    }
}

} // namespace

// One line under the main content for the last fired trigger of a kind.
struct NotesPanelView::FiredRow {
    // Plain pointers: the widgets belong to their Qt parents, and this struct only remembers the
    // ones that change later.
    QWidget* box = nullptr;
    QLabel* text = nullptr;
};

// The now-playing block of a playlist cue.
struct NotesPanelView::NowPlaying {
    // As with the fired rows, Qt parents own these widgets. Parts that stay the same once built,
    // such as the symbols of the next and notes sections, are not kept here.
    QScrollArea* scroll = nullptr;
    PaintedView* statusSymbol = nullptr;
    QLabel* statusLabel = nullptr;
    PositionLabel* position = nullptr;
    QLabel* current = nullptr;
    QLabel* artist = nullptr;
    QWidget* remainingRow = nullptr;
    QLabel* remaining = nullptr;
    QWidget* nextDivider = nullptr;
    QWidget* nextSection = nullptr;
    QLabel* nextLabel = nullptr;
    PaintedView* picked = nullptr;
    QLabel* nextName = nullptr;
    QLabel* nextArtist = nullptr;
    QWidget* notesDivider = nullptr;
    QWidget* notesSection = nullptr;
    QTextBrowser* notes = nullptr;
};

NotesPanelView::NotesPanelView(PublishedState& state, PlaybackEngine& engine, QWidget* parent)
    : QWidget(parent), state_(state), engine_(engine)
{
    // The widgets must exist before anything is connected or refreshed, since showReading() uses
    // them without checking. Both the state and the engine are held by reference and must outlive
    // the panel.
    build();
    connect(&engine_, &PlaybackEngine::ticks, this, [this] {
        if (!engine_.isPlaying())
            return;
        // Between announced changes only the reading moves: an equal one writes nothing.
        const Reading next = read(state_, engine_, engine_.clockNow());
        if (next != reading_)
            showReading(next);
    });
    // These changes skip the comparison with the last reading, because they can alter what is
    // shown while the reading stays equal: a pause, for example, changes the status and the colour
    // of the countdown. The list works only for signals of the same signature.
    for (auto signal : {&PlaybackEngine::isPlayingChanged, &PlaybackEngine::currentCueIDChanged,
                        &PlaybackEngine::positionEpochChanged, &PlaybackEngine::playlistTitleChanged,
                        &PlaybackEngine::playlistPreselectedIDChanged, &PlaybackEngine::durationChanged})
        connect(&engine_, signal, this, &NotesPanelView::refresh);
    connect(&state_.selection(), &ShowSelection::selectedTrackIDChanged, this, &NotesPanelView::refresh);
    connect(&state_, &PublishedState::showChanged, this, &NotesPanelView::refresh);
    refresh();
}

// Defined after FiredRow and NowPlaying, because a unique_ptr needs the complete type to delete
// what it owns.
NotesPanelView::~NotesPanelView() = default;

void NotesPanelView::build()
{
    fillWith(this, Color::appBackground());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new SectionHeader(QStringLiteral("Notes"), std::nullopt, this);
    // Has to match the title given to the header above, as showReading() compares against this
    // copy and would otherwise miss the first change.
    headerText_ = QStringLiteral("Notes");
    Helpline::setHint(header_, HelplineText::notesPanel());
    column->addWidget(header_);
    column->addWidget(makeDivider(this));

    auto* body = new QWidget(this);
    // Only one of the three pages shows at a time. The trigger rows are left outside the stack, so
    // they can appear under the placeholder as well as under a note.
    pages_ = new QStackedLayout(body);
    placeholder_ = new EmptyStateView(QStringLiteral("No Selection"), std::nullopt, std::nullopt, body);
    pages_->addWidget(placeholder_);

    // The note view: its title over the body, scrolling together.
    auto* noteScroll = new QScrollArea(body);
    noteScroll->setFrameShape(QFrame::NoFrame);
    noteScroll->setWidgetResizable(true);
    noteScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notePage_ = noteScroll;
    auto* noteContent = new QWidget(noteScroll);
    fillWith(noteContent, Color::appBackground());
    auto* note = new QVBoxLayout(noteContent);
    note->setContentsMargins(16, 16, 16, 16);
    note->setSpacing(16);
    noteTitle_ = makeLabel({}, Font::noteTitle(), foregroundColor(Foreground::primary), noteContent);
    noteTitle_->setWordWrap(true);
    noteBody_ = makeBodyText(Font::noteBody(), noteContent);
    note->addWidget(noteTitle_);
    note->addWidget(noteBody_);
    // Takes up the spare height, so that a short note stays at the top of the page.
    note->addStretch(1);
    // Called once the content has its layout; QScrollArea expects that order, and a layout added
    // later could leave the content invisible.
    noteScroll->setWidget(noteContent);
    pages_->addWidget(notePage_);

    // The now-playing block.
    nowPlaying_ = std::make_unique<NowPlaying>();
    auto& np = *nowPlaying_;
    np.scroll = new QScrollArea(body);
    np.scroll->setFrameShape(QFrame::NoFrame);
    np.scroll->setWidgetResizable(true);
    np.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Helpline::setHint(np.scroll, HelplineText::notesNowPlaying());
    auto* content = new QWidget(np.scroll);
    fillWith(content, Color::appBackground());
    auto* blocks = new QVBoxLayout(content);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(0);
    const QColor secondary = foregroundColor(Foreground::secondary);
    const QColor primary = foregroundColor(Foreground::primary);
    // Adds an empty padded section to the column, hands its widget back through the reference and
    // returns its layout. The order of the calls is therefore the order on screen.
    const auto section = [&](QWidget*& box) {
        box = new QWidget(content);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(8);
        blocks->addWidget(box);
        return layout;
    };
    // The row is returned without a parent, so that callers can append to it; each must then add
    // it to a layout of the same box.
    const auto labelRow = [&](QWidget* box, PaintedView*& symbol, QLabel*& label, const QString& symbolName) {
        auto* row = new QHBoxLayout();
        row->setSpacing(4);
        symbol = makeSymbol(symbolName, secondary, box);
        label = new QLabel(box);
        label->setTextFormat(Qt::PlainText);
        row->addWidget(symbol);
        row->addWidget(label);
        return row;
    };

    QWidget* nowBox = nullptr;
    auto* now = section(nowBox);
    auto* statusRow = labelRow(nowBox, np.statusSymbol, np.statusLabel, QStringLiteral("music.note.list"));
    // The stretch pushes the position to the right edge, and the fixed spacing keeps 12 between it
    // and the status when the panel is narrow.
    statusRow->addSpacing(12);
    statusRow->addStretch(1);
    np.position = new PositionLabel(secondary, nowBox);
    statusRow->addWidget(np.position);
    now->addLayout(statusRow);
    np.current = makeLabel({}, Font::noteTitle(), primary, nowBox);
    np.current->setWordWrap(true);
    now->addWidget(np.current);
    np.artist = makeLabel({}, Font::noteBody(), secondary, nowBox);
    np.artist->setWordWrap(true);
    now->addWidget(np.artist);
    np.remainingRow = new QWidget(nowBox);
    auto* remaining = new QHBoxLayout(np.remainingRow);
    remaining->setContentsMargins(0, 4, 0, 0);
    remaining->setSpacing(4);
    const QFont digits = Font::make(Font::noteBody().pointSizeF(), 400, Font::Design::standard, true);
    np.remaining = makeLabel({}, digits, primary, np.remainingRow);
    // Aligned by baseline with the word that follows, as the two use different fonts.
    remaining->addWidget(np.remaining, 0, Qt::AlignBaseline);
    remaining->addWidget(makeLabel(QStringLiteral("left"), Font::bodyText(), secondary, np.remainingRow), 0,
                         Qt::AlignBaseline);
    remaining->addStretch(1);
    now->addWidget(np.remainingRow);

    np.nextDivider = makeDivider(content);
    blocks->addWidget(np.nextDivider);
    auto* next = section(np.nextSection);
    PaintedView* nextSymbol = nullptr;
    auto* nextRow = labelRow(np.nextSection, nextSymbol, np.nextLabel, QStringLiteral("forward.end.fill"));
    np.picked = makeOutlinedBadge(QStringLiteral("PICKED"), Color::playlist(), 1, np.nextSection);
    nextRow->addWidget(np.picked);
    nextRow->addStretch(1);
    next->addLayout(nextRow);
    np.nextName = makeLabel({}, Font::noteBody(), primary, np.nextSection);
    np.nextName->setWordWrap(true);
    next->addWidget(np.nextName);
    np.nextArtist = makeLabel({}, Font::bodyText(), secondary, np.nextSection);
    next->addWidget(np.nextArtist);

    np.notesDivider = makeDivider(content);
    blocks->addWidget(np.notesDivider);
    auto* notes = section(np.notesSection);
    PaintedView* notesSymbol = nullptr;
    QLabel* notesLabel = nullptr;
    auto* notesRow = labelRow(np.notesSection, notesSymbol, notesLabel, QStringLiteral("note.text"));
    setSectionLabel(notesLabel, QStringLiteral("Notes"), Foreground::secondary);
    notesRow->addStretch(1);
    notes->addLayout(notesRow);
    np.notes = makeBodyText(Font::noteBody(), np.notesSection);
    notes->addWidget(np.notes);
    blocks->addStretch(1);
    np.scroll->setWidget(content);
    pages_->addWidget(np.scroll);
    // The stretch factor gives the pages all the spare height, while the header and the trigger
    // rows keep their own.
    column->addWidget(body, 1);

    const auto firedRow = [&](const QString& symbol, const QColor& colour) {
        auto row = std::make_unique<FiredRow>();
        row->box = new QWidget(this);
        auto* stack = new QVBoxLayout(row->box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(makeDivider(row->box));
        auto* line = new QHBoxLayout();
        line->setContentsMargins(16, 8, 16, 8);
        line->setSpacing(4);
        line->addWidget(makeSymbol(symbol, colour, row->box));
        row->text = makeLabel({}, Font::readout(), secondary, row->box);
        line->addWidget(row->text);
        line->addStretch(1);
        stack->addLayout(line);
        // Hidden until a trigger has been reached, so the panel does not start with an empty row.
        // The divider is part of the box and disappears with it.
        row->box->hide();
        column->addWidget(row->box);
        return row;
    };
    midiRow_ = firedRow(QStringLiteral("pianokeys"), Color::midiTrigger());
    oscRow_ = firedRow(QStringLiteral("network"), Color::oscTrigger());
}

void NotesPanelView::refresh()
{
    showReading(read(state_, engine_, engine_.clockNow()));
}

void NotesPanelView::showReading(const Reading& reading)
{
    // Stored before anything is drawn: showNowPlaying() takes the start flag and the seconds left
    // from this member, and the next tick compares against it.
    reading_ = reading;
    const Track* cue = state_.selection().selectedTrack();
    const bool playlist = cue && cue->isPlaylist();

    const QString header = playlist ? QStringLiteral("Now Playing") : QStringLiteral("Notes");
    if (header != headerText_) {
        headerText_ = header;
        setSectionLabel(header_->titleLabel(), header, Foreground::secondary);
        Helpline::setHint(header_, playlist ? HelplineText::notesNowPlaying() : HelplineText::notesPanel());
    }

    const Note* note = nullptr;
    const MidiTrigger* midi = nullptr;
    const OSCTrigger* osc = nullptr;
    // For a playlist cue, or with nothing selected, all three pointers stay null, which also hides
    // both trigger rows further down. They point into the selected cue and are used only during
    // this call.
    if (cue && !playlist) {
        // Items are looked up again, so a stale identifier simply finds nothing.
        for (const Note& n : cue->timelineNotes)
            if (reading.noteID == n.id) {
                note = &n;
                break;
            }
        for (const MidiTrigger& t : cue->midiTriggers)
            if (reading.midiTriggerID == t.id) {
                midi = &t;
                break;
            }
        for (const OSCTrigger& t : cue->oscTriggers)
            if (reading.oscTriggerID == t.id) {
                osc = &t;
                break;
            }
    }

    // The placeholder is the fallback, for no selection as well as for a cue whose first note
    // still lies ahead; only its title tells the two apart.
    QWidget* page = placeholder_;
    if (playlist) {
        page = nowPlaying_->scroll;
        showNowPlaying(*cue);
    } else if (note) {
        page = notePage_;
        setIfChanged(noteTitle_, noteTitle(*note));
        setBody(noteBody_, QString::fromStdString(note->body));
    } else {
        setIfChanged(placeholder_->titleLabel(),
                     cue ? QStringLiteral("No Note Reached Yet") : QStringLiteral("No Selection"));
    }
    // The page is switched after its content was written, so it does not come up with the text of
    // the previous cue.
    if (pages_->currentWidget() != page)
        pages_->setCurrentWidget(page);

    showTriggerRow(*midiRow_, midi ? std::optional<QString>(triggerSummary(*midi)) : std::nullopt);
    showTriggerRow(*oscRow_, osc ? std::optional<QString>(oscTriggerSummary(*osc)) : std::nullopt);
    shown_ = true;
}

void NotesPanelView::showTriggerRow(FiredRow& row, const std::optional<QString>& text)
{
    // Without a text the old one stays in the hidden label, so a reader has to check the row's
    // visibility first, as midiRowText() does.
    if (text)
        setIfChanged(row.text, *text);
    showIf(row.box, text.has_value());
}

void NotesPanelView::showNowPlaying(const Track& cue)
{
    auto& np = *nowPlaying_;
    // The engine's title and session describe the cue it has loaded. If another cue is selected,
    // both are dropped here and the block shows a playlist that has not started.
    const bool loaded = engine_.currentCueID() == cue.id;
    const std::optional<PlaylistTitle> current = loaded ? engine_.playlistTitle() : std::nullopt;
    const std::optional<PlaylistSession>& liveSession = engine_.playlist().session();
    const PlaylistSession* session = loaded && liveSession ? &*liveSession : nullptr;
    // Lets a cue without playlist data be handled like an empty playlist. It is static so the
    // reference below can bind to it without a copy.
    static const Playlist noTitles;
    const Playlist& playlist = cue.playlist ? *cue.playlist : noTitles;
    const QColor secondary = foregroundColor(Foreground::secondary);
    const QColor primary = foregroundColor(Foreground::primary);

    const StatusLabel status = statusLabel(current.has_value(), engine_.isPlaying(), reading_.atStart);
    setSymbol(np.statusSymbol, status.symbol, status.tinted ? Color::playlist() : secondary);
    // The unstyled text is kept in a property and compared there, so the check does not depend on
    // what setSectionLabel() makes of the label.
    if (np.statusLabel->property("plain").toString() != status.text) {
        np.statusLabel->setProperty("plain", status.text);
        setSectionLabel(np.statusLabel, status.text, Foreground::secondary);
    }
    std::optional<PlaylistSession::Position> position;
    if (current && session)
        position = session->position(playlist);
    // The session counts from 0 and the label from 1: index 2 of 12 reads "Title 3 of 12". The
    // position needs both a current title and a session, else the label is hidden.
    if (position)
        np.position->setPosition(position->index + 1, position->count);
    showIf(np.position, position.has_value());

    if (current) {
        setIfChanged(np.current, QString::fromStdString(current->displayName()));
        const bool hasArtist = current->artist && !current->artist->empty();
        if (hasArtist)
            setIfChanged(np.artist, QString::fromStdString(*current->artist));
        showIf(np.artist, hasArtist);
        // The reading holds whole seconds, so during playback this text changes about once a
        // second, not on each tick. If the end is unknown, the countdown shows zero.
        setIfChanged(np.remaining,
                     QStringLiteral("-") + countdownString(double(reading_.playlistRemaining.value_or(0))));
        const QColor colour = engine_.isPlaying() ? primary : secondary;
        if (np.remaining->palette().color(QPalette::WindowText) != colour) {
            QPalette palette = np.remaining->palette();
            palette.setColor(QPalette::WindowText, colour);
            np.remaining->setPalette(palette);
        }
    } else {
        setIfChanged(np.current,
                     playlist.titles.empty() ? QStringLiteral("No titles") : QStringLiteral("Press GO to start"));
        // The prompt is dimmed through the same label that carries the title, so the primary
        // colour has to be put back below once a title is current.
        if (np.current->palette().color(QPalette::WindowText) != secondary) {
            QPalette palette = np.current->palette();
            palette.setColor(QPalette::WindowText, secondary);
            np.current->setPalette(palette);
        }
    }
    if (current && np.current->palette().color(QPalette::WindowText) != primary) {
        QPalette palette = np.current->palette();
        palette.setColor(QPalette::WindowText, primary);
        np.current->setPalette(palette);
    }
    // Without a current title the artist line would still hold the previous one, so it is hidden
    // instead of cleared.
    if (!current)
        showIf(np.artist, false);
    showIf(np.remainingRow, current.has_value());

    // An empty playlist has nothing to announce, so the whole section goes, together with its
    // divider.
    const bool hasTitles = !playlist.titles.empty();
    showIf(np.nextDivider, hasTitles);
    showIf(np.nextSection, hasTitles);
    if (hasTitles) {
        // A title of this playlist picked by hand shows even before the cue is loaded.
        const auto next = nextTitle(cue, session, engine_.playlistPreselectedID());
        const QString label = nextLabel(current.has_value());
        if (np.nextLabel->property("plain").toString() != label) {
            np.nextLabel->setProperty("plain", label);
            setSectionLabel(np.nextLabel, label, Foreground::secondary);
        }
        showIf(np.picked, next && next->marked);
        const QColor nameColour = next ? primary : secondary;
        if (np.nextName->palette().color(QPalette::WindowText) != nameColour) {
            QPalette palette = np.nextName->palette();
            palette.setColor(QPalette::WindowText, nameColour);
            np.nextName->setPalette(palette);
        }
        if (next) {
            setIfChanged(np.nextName, QString::fromStdString(next->title.displayName()));
            const bool hasArtist = next->title.artist && !next->title.artist->empty();
            if (hasArtist)
                setIfChanged(np.nextArtist, QString::fromStdString(*next->title.artist));
            showIf(np.nextArtist, hasArtist);
        } else {
            // No next title is a normal case here: the list may be at its end, or shuffled in an
            // order not settled yet. The reason takes the place of the name, in the secondary
            // colour.
            setIfChanged(np.nextName, noNextText(playlist.shuffle, playlist.repeats, current.has_value()));
            showIf(np.nextArtist, false);
        }
    }

    // Trimmed first, so notes made up only of spaces or line breaks count as none and leave no
    // empty section.
    const QString notes = QString::fromStdString(cue.notes).trimmed();
    showIf(np.notesDivider, !notes.isEmpty());
    showIf(np.notesSection, !notes.isEmpty());
    if (!notes.isEmpty())
        setBody(np.notes, notes);
}

QString NotesPanelView::headerTitle() const
{
    return headerText_;
}

QString NotesPanelView::placeholderTitle() const
{
    // An empty string stands for a page that is not in front, since the label keeps its last text
    // while another page shows.
    return pages_->currentWidget() == placeholder_ ? placeholder_->titleLabel()->text() : QString();
}

QString NotesPanelView::noteTitleText() const
{
    return pages_->currentWidget() == notePage_ ? noteTitle_->text() : QString();
}

QString NotesPanelView::midiRowText() const
{
    // Visibility is judged relative to the panel, so the answer is also right before the panel
    // itself is on screen.
    return midiRow_->box->isVisibleTo(this) ? midiRow_->text->text() : QString();
}

QString NotesPanelView::oscRowText() const
{
    return oscRow_->box->isVisibleTo(this) ? oscRow_->text->text() : QString();
}

QStringList NotesPanelView::nowPlayingTexts() const
{
    QStringList texts;
    if (pages_->currentWidget() != nowPlaying_->scroll)
        return texts;
    const auto& np = *nowPlaying_;
    // Checking against the scrolled content also covers labels whose own flag is on but whose row
    // or section is hidden, such as the countdown or the next title.
    const QWidget* root = np.scroll->widget();
    // The cast gives all entries one pointer type, which the list needs. The texts come in this
    // fixed order, and the badge and the notes follow it.
    for (QLabel* label : {np.statusLabel, static_cast<QLabel*>(np.position), np.current, np.artist, np.remaining,
                          np.nextLabel, np.nextName, np.nextArtist})
        if (label->isVisibleTo(root))
            texts << label->text();
    // The badge is a painted view and not a label, so its wording is repeated here and must match
    // the one given in build().
    if (np.picked->isVisibleTo(root))
        texts << QStringLiteral("PICKED");
    if (np.notesSection->isVisibleTo(root))
        texts << np.notes->toPlainText();
    return texts;
}

} // namespace brevant
