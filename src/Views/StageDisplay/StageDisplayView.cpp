/*
 * Turns the selected track, the engine's state and the stage settings into one painted picture.
 * Signals lead either to a plain repaint or to a relayout, which also marks the cached rectangles
 * and next-cue name as stale; the next paint renews them through ensureLayout before drawing.
 * paintFrame then reads the engine once for a given date and sends each placed panel to a helper.
 * The helpers describe their text as LineSpec values, fitLine shrinks each to a measured Line, and
 * paintStack centres the results in the panel. Measuring and drawing must take the same text path,
 * or the heights reserved will not match what is drawn.
 */
#include "Views/StageDisplay/StageDisplayView.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <chrono>
#include <cmath>
#include <map>

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowSelection.h"
#include "App/StageDisplay/StageDisplaySettings.h"
#include "App/StageDisplay/StagePanelValues.h"
#include "App/Timecode/CurrentTimecode.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Views/StageDisplay/StageConfigWindow.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

using StageValues::Tone;

// The engine's default clock: seconds of the monotonic clock.
double steadySeconds()
{
    // The clock's zero point is arbitrary, so only the difference between two readings has a
    // meaning.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The switch has no default, so a compiler can warn when a new tone lacks a case; the return after
// it covers values outside the enum.
const QColor& toneColour(Tone tone)
{
    switch (tone) {
    case Tone::primary:
        return Color::primaryLabel();
    case Tone::secondary:
        return Color::secondaryLabel();
    case Tone::loopGreen:
        return Color::loopGreen();
    case Tone::marker:
        return Color::marker();
    case Tone::playhead:
        return Color::playhead();
    case Tone::section:
        return Color::section();
    }
    return Color::primaryLabel();
}

// The display's text face at a weight: digits of one width, so countdowns do not jitter.
QFont displayFont(int weight, double size)
{
    // One base font per weight is kept for the life of the program, so Font::make runs once for
    // each weight and not for every size tried during fitting.
    static std::map<int, QFont> bases;
    auto it = bases.find(weight);
    if (it == bases.end())
        it = bases.emplace(weight, Font::make(100, weight, Font::Design::standard, true)).first;
    QFont font = it->second;
    // Scales from the base's actual point size, which need not be 100: a base of 75 points asked
    // for size 200 becomes 150 points.
    font.setPointSizeF(it->second.pointSizeF() * size / 100.0);
    return font;
}

// One line (or wrapped block) of a panel's stack.
struct Line {
    // Already fitted: font is the final size, and text may have been shortened with an ellipsis.
    QString text;
    QFont font;
    QColor colour;
    int maxLines = 1; // 0: no limit
    // May be negative, which pulls the line up towards the one before it.
    double topPadding = 0;
    // Measured height of the whole block, without topPadding; paintStack relies on it to place the
    // lines below.
    double height = 0;
    double lineSpacing = 0; // added between wrapped lines
};

// What a panel asks for, before fitting; fitLine turns it into a Line.
struct LineSpec {
    QString text;
    int weight = 400;
    double size = 0;
    // The smallest allowed fraction of size. At 1 the text is never shrunk.
    double minimumScale = 1;
    int maxLines = 1;
    double topPadding = 0;
    double letterSpacing = 0;
    double lineSpacing = 0; // added between wrapped lines; only for text without a line limit
    QColor colour;
};

// Lays out word-wrapped text centred in `width`, `extra` added between lines; returns the height
// and the widest line.
struct Wrapped {
    double height = 0;
    double width = 0;
};
// The layout must already hold its text and font. Its lines are left in place afterwards, so the
// caller can draw the same layout that was measured.
Wrapped layoutWrapped(QTextLayout& layout, double width, double extra)
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    Wrapped result;
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true); // lines a font's line spacing apart, as drawText sets them
        line.setLineWidth(std::max(width, 1.0));
        line.setPosition(QPointF(0, y));
        // Wrapping happens only between words, so a word longer than the line makes this exceed
        // `width`. That is how fitLine notices that the size is still too large.
        result.width = std::max(result.width, line.naturalTextWidth());
        y += line.height() + extra;
    }
    layout.endLayout();
    // Spacing belongs between lines only, so the one added after the last line is taken off: three
    // lines of 20 with 4 extra reach y = 72 and give a height of 68.
    result.height = layout.lineCount() > 0 ? y - extra : 0;
    return result;
}

// Paragraph breaks as QTextLayout takes them.
QString withLineSeparators(QString text)
{
    return text.replace(u'\n', QChar::LineSeparator);
}

// Sets a line at its size, or lowers the size (never below the floor) until the text fits its
// width and line count; a single line still too wide at the floor is elided.
Line fitLine(const LineSpec& spec, double width, double maxHeight)
{
    const auto fontAt = [&](double size) {
        QFont font = displayFont(spec.weight, size);
        if (spec.letterSpacing != 0)
            font.setLetterSpacing(QFont::AbsoluteSpacing, spec.letterSpacing);
        return font;
    };
    struct Fit {
        bool fits;
        double height;
    };
    // Tests one font size by one of three routes: a QTextLayout for unlimited text with extra
    // spacing, a plain advance for single lines, and a wrapped bounding box for the rest.
    // `maxHeight` counts only for text without a line limit; the other two are judged by width and
    // line count.
    const auto measure = [&](const QFont& font) -> Fit {
        const QFontMetricsF metrics(font);
        if (spec.maxLines == 0 && spec.lineSpacing > 0) {
            QTextLayout layout(withLineSeparators(spec.text), font);
            const Wrapped wrapped = layoutWrapped(layout, width, spec.lineSpacing);
            return {wrapped.width <= width + 0.5 && wrapped.height <= maxHeight, wrapped.height};
        }
        if (spec.maxLines == 1)
            return {metrics.horizontalAdvance(spec.text) <= width, metrics.height()};
        // The box is made practically endless in height, so the result shows the full height the
        // wrapped text needs.
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e7),
                                                   Qt::TextWordWrap | Qt::AlignHCenter, spec.text);
        const double lineHeight = metrics.lineSpacing();
        // Font metrics give fractional heights, so the line count is rounded: bounds 58 high at a
        // line spacing of 30 give 1.93, counted as 2 lines.
        const auto lines = static_cast<int>(std::lround(bounds.height() / lineHeight));
        // Half a unit of slack keeps rounding in the measured width from rejecting text that fills
        // the line exactly.
        const bool fits = bounds.width() <= width + 0.5
                          && (spec.maxLines == 0 ? bounds.height() <= maxHeight : lines <= spec.maxLines);
        const double height =
            spec.maxLines == 0 ? bounds.height() : std::min(bounds.height(), lineHeight * spec.maxLines);
        return {fits, height};
    };
    Line line{spec.text, fontAt(spec.size), spec.colour, spec.maxLines, spec.topPadding, 0, spec.lineSpacing};
    Fit fit = measure(line.font);
    if (!fit.fits && spec.minimumScale < 1) {
        double low = spec.size * spec.minimumScale;
        double high = spec.size;
        QFont best = fontAt(low);
        Fit bestFit = measure(best);
        // If even the floor size does not fit, the search is skipped and the floor size is used as
        // it is.
        if (bestFit.fits) {
            // Halves the range while `low` always holds a size that fits. From 100 with a scale of
            // 0.4 the range is 40 to 100, and seven steps narrow it to about 0.47, so the result
            // ends just under the largest fitting size.
            for (int step = 0; step < 7; ++step) {
                const double mid = (low + high) / 2;
                QFont font = fontAt(mid);
                const Fit midFit = measure(font);
                if (midFit.fits) {
                    low = mid;
                    best = font;
                    bestFit = midFit;
                } else {
                    high = mid;
                }
            }
        }
        line.font = best;
        fit = bestFit;
    }
    line.height = fit.height;
    // Elided with the final font, letter spacing included, so the shortened text is cut to the
    // width it will really take up.
    if (spec.maxLines == 1 && !fit.fits)
        line.text = QFontMetricsF(line.font).elidedText(spec.text, Qt::ElideRight, width);
    return line;
}

// The panel's lines stacked without spacing and centred in its rectangle.
void paintStack(QPainter& painter, const QRectF& rect, const std::vector<Line>& lines)
{
    double total = 0;
    for (const auto& line : lines)
        total += line.topPadding + line.height;
    // Centres the stack as a whole. A stack taller than the panel sticks out evenly at both ends:
    // 120 in a panel of 100 starts 10 above its top.
    double y = rect.top() + (rect.height() - total) / 2;
    for (const auto& line : lines) {
        y += line.topPadding;
        painter.setFont(line.font);
        painter.setPen(line.colour);
        // This condition matches the first branch of fitLine's measuring. The layout is built
        // again with the same width and spacing, so it breaks where it was measured; centring is
        // already part of the layout, hence the draw position at the left edge.
        if (line.maxLines == 0 && line.lineSpacing > 0) {
            QTextLayout layout(withLineSeparators(line.text), line.font);
            layoutWrapped(layout, rect.width(), line.lineSpacing);
            layout.draw(&painter, QPointF(rect.left(), y));
            y += line.height;
            continue;
        }
        const int flags = Qt::AlignHCenter | Qt::AlignTop | (line.maxLines == 1 ? 0 : Qt::TextWordWrap);
        painter.drawText(QRectF(rect.left(), y, rect.width(), line.height), flags, line.text);
        y += line.height;
    }
}

// `height` is the panel's height, from which the caption size is derived, not the room left for
// the caption.
Line captionLine(const QString& text, double height, double width, bool notePanel = false)
{
    LineSpec spec;
    spec.text = text.toUpper();
    spec.weight = FontWeight::semibold;
    spec.size = StageValues::captionSize(height, notePanel);
    spec.minimumScale = 0.4;
    // An absolute distance that does not shrink with the font: ten letters keep about 14 of
    // spacing at every size tried, so only the glyphs get narrower.
    spec.letterSpacing = 1.4;
    spec.colour = Color::secondaryLabel();
    return fitLine(spec, width, height);
}

// `solo` picks which of the value's two size factors applies; the caption and the value are then
// fitted separately, so a long value does not shrink its caption.
void paintValuePanel(QPainter& painter, const QRectF& rect, bool solo, const StageValues::PanelValue& value)
{
    const double w = rect.width();
    const double h = rect.height();
    const auto set =
        StageValues::valueLine(value.text, w, h, solo ? value.factorSolo : value.factorShared, value.widthFactor);
    LineSpec spec;
    spec.text = value.text;
    spec.weight = value.weight;
    spec.size = set.size;
    spec.minimumScale = set.minimumScale;
    spec.maxLines = set.maxLines;
    spec.topPadding = set.topPadding;
    spec.colour = withOpacity(toneColour(value.tone), value.opacity);
    paintStack(painter, rect, {captionLine(value.caption, h, w), fitLine(spec, w, h)});
}

// Holds references to values owned by the running paintFrame call, so it must not be kept beyond
// that paint.
struct FrameInputs {
    const StageValues::Frame& frame;
    const QString& nextCue;
    double date;
};

void paintSectionPanel(QPainter& painter, const QRectF& rect, bool solo, const FrameInputs& in, PlaybackEngine& engine)
{
    const double w = rect.width();
    const double h = rect.height();
    const auto& frame = in.frame;
    const auto jump = StageValues::jumpTarget(frame.track, frame.loaded, engine);
    const auto readout = StageSectionReadout::make(frame.track, frame.playhead, frame.loaded, jump);
    // Sizes follow the panel height with a readable floor. In a shared panel 200 high the name
    // starts at 68 and the next line at 28; alone in its row the figures are 92 and 34.
    const double nameSize = std::max((solo ? 0.46 : 0.34) * h, 9.0);
    const double nextSize = std::max((solo ? 0.17 : 0.14) * h, 8.0);

    std::vector<Line> lines{captionLine(QStringLiteral("Section"), h, w)};
    LineSpec name;
    name.weight = FontWeight::semibold;
    name.size = nameSize;
    name.minimumScale = 0.2;
    // Taken from the requested size, so the upward pull stays the same even when fitLine shrinks
    // the name.
    name.topPadding = -0.16 * nameSize;
    if (readout.current) {
        name.text = QString::fromStdString(*readout.current);
        // A missing colour and a text that does not parse as one both end as an empty optional,
        // and so as the default section colour.
        const auto colour =
            readout.currentColorHex ? colorFromHexText(QString::fromStdString(*readout.currentColorHex)) : std::nullopt;
        name.colour = colour.value_or(Color::section());
    } else {
        name.text = StageValues::sectionNameFallback(readout.hasSections);
        name.colour = Color::secondaryLabel();
    }
    lines.push_back(fitLine(name, w, h));
    if (readout.next) {
        LineSpec next;
        next.text = StageValues::nextLine(QString::fromStdString(*readout.next), readout);
        next.weight = FontWeight::medium;
        next.size = nextSize;
        next.minimumScale = 0.3;
        next.topPadding = 0.02 * h;
        // The blink is computed from the frame date, not from a timer of its own, so it moves on
        // only as the view is repainted.
        next.colour = readout.nextIsJump ? withOpacity(Color::marker(), StageValues::jumpBlinkOpacity(in.date))
                                         : Color::secondaryLabel();
        lines.push_back(fitLine(next, w, h));
    }
    paintStack(painter, rect, lines);
}

void paintNotePanel(QPainter& painter, const QRectF& rect, const StageValues::Frame& frame)
{
    const double w = rect.width();
    const double h = rect.height();
    std::vector<Line> lines{captionLine(QStringLiteral("Note"), h, w, true)};
    if (const auto note = StageValues::activeNote(frame.track, frame.playhead)) {
        // Adds up the height taken so far, so the body can be fitted into the rest. In a panel 200
        // high, a caption of 20 and a name of 60 with a padding of -4 use 76; less the body's own
        // padding of 4, the body gets 120.
        double used = lines.front().height;
        if (!note->name.empty()) {
            LineSpec name;
            name.text = QString::fromStdString(note->name);
            name.weight = FontWeight::bold;
            name.size = std::max(0.26 * h, 11.0);
            name.minimumScale = 0.4;
            name.maxLines = 2;
            name.topPadding = -0.02 * h;
            name.colour = Color::primaryLabel();
            lines.push_back(fitLine(name, w, h));
            used += lines.back().height + name.topPadding;
        }
        if (!note->body.empty()) {
            LineSpec body;
            body.text = QString::fromStdString(note->body);
            body.weight = FontWeight::regular;
            body.size = std::max(0.19 * h, 9.0);
            body.minimumScale = 0.3;
            body.maxLines = 0;
            body.topPadding = 0.02 * h;
            body.lineSpacing = 0.02 * h;
            body.colour = Color::primaryLabel();
            // Clamped at zero when caption and name fill the panel; non-empty text then fits at no
            // size and is set at its floor size.
            lines.push_back(fitLine(body, w, std::max(h - used - body.topPadding, 0.0)));
        }
    }
    paintStack(painter, rect, lines);
}

} // namespace

StageDisplayView::StageDisplayView(PublishedState& appState, PlaybackEngine& engine, TimecodeController& timecode,
                                   StageDisplaySettings& settings, bool isPreview, Clock clock, QWidget* parent)
    : QWidget(parent), appState_(appState), engine_(engine), timecode_(timecode), settings_(settings),
      isPreview_(isPreview), clock_(clock ? std::move(clock) : Clock(steadySeconds))
{
    // Qt no longer clears the background before a paint, so paintFrame has to cover the whole area
    // itself, which its black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMinimumSize(1, 1);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Listens first and then reads the current state, so a view created while the engine is
    // already playing starts its timer at once.
    observe();
    followTransport();
}

StageDisplayView::~StageDisplayView() = default;

// Changes that can alter the panels or the next cue go to relayout, because ensureLayout is also
// where nextCueName_ is read; a plain repaint would keep showing the old name. Passing `this` as
// context ends the connections with the view.
void StageDisplayView::observe()
{
    const auto repaint = [this] { update(); };
    const auto relayout = [this] { layoutChanged(); };
    connect(&engine_, &PlaybackEngine::isPlayingChanged, this, [this] { followTransport(); });
    // The braced list needs entries of one type, so a signal with different parameters has to be
    // connected separately.
    for (auto signal : {&PlaybackEngine::currentCueIDChanged, &PlaybackEngine::durationChanged,
                        &PlaybackEngine::activeLoopIDChanged, &PlaybackEngine::loopExitingChanged,
                        &PlaybackEngine::playlistTitleChanged, &PlaybackEngine::positionEpochChanged})
        connect(&engine_, signal, this, repaint);
    connect(&appState_, &PublishedState::showChanged, this, relayout);
    for (auto signal : {&ShowSelection::selectedTrackIDChanged, &ShowSelection::preselectedTrackIDChanged})
        connect(&appState_.selection(), signal, this, relayout);
    for (auto signal :
         {&TimecodeController::rateChanged, &TimecodeController::enabledChanged, &TimecodeController::ltcChanged})
        connect(&timecode_, signal, this, repaint);
    connect(&settings_, &StageDisplaySettings::panelsChanged, this, relayout);
}

void StageDisplayView::layoutChanged()
{
    // Only marks the cache; the work is done at the next paint, so several changes in a row cost
    // one layout.
    layoutDirty_ = true;
    update();
}

void StageDisplayView::followTransport()
{
    if (engine_.isPlaying()) {
        const QScreen* display = screen();
        // A missing screen or an implausible rate falls back to 60 Hz. The timer takes whole
        // milliseconds: 60 Hz gives 16.67, rounded to 17, and 144 Hz gives 7.
        const double rate = display != nullptr && display->refreshRate() > 1 ? display->refreshRate() : 60.0;
        frameTimer_.start(std::max(1, static_cast<int>(std::lround(1000.0 / rate))));
    } else {
        frameTimer_.stop();
    }
    // Needed on stopping as well, since no further timer tick will come to show the final state.
    update();
}

StageDisplayView::Layout StageDisplayView::layoutFor(const std::vector<StageLayout::Row>& rows, double width,
                                                     double height)
{
    Layout layout;
    // Four percent of the shorter side, at least 4. A 900 × 560 view gets 22.4 of padding, 13.44
    // of spacing and an inner area of 855.2 × 515.2.
    layout.padding = std::max(std::min(width, height) * 0.04, 4.0);
    layout.spacing = layout.padding * 0.6;
    // A view smaller than its padding would give a negative size, so it stops at zero.
    const double innerWidth = std::max(width - 2 * layout.padding, 0.0);
    const double innerHeight = std::max(height - 2 * layout.padding, 0.0);
    layout.placements = StageLayout::place(rows, innerWidth, innerHeight, layout.spacing);
    // The rows are placed in the inner area's own coordinates; this moves them into the view's.
    for (auto& placement : layout.placements) {
        placement.rect.x += layout.padding;
        placement.rect.y += layout.padding;
    }
    return layout;
}

void StageDisplayView::ensureLayout(const QSizeF& size)
{
    // The size is compared too, because paintFrame may be called with a size other than the
    // widget's. Such a call replaces the cache, and the next normal paint rebuilds it.
    if (!layoutDirty_ && size == layoutSize_)
        return;
    layout_ = layoutFor(StageLayout::rows(settings_.panels()), size.width(), size.height());
    nextCueName_ = StageValues::nextCueName(appState_);
    layoutSize_ = size;
    layoutDirty_ = false;
}

// The reference is to the cached member, so its contents change with the next relayout.
const StageDisplayView::Layout& StageDisplayView::currentLayout()
{
    ensureLayout(QSizeF(size()));
    return layout_;
}

QString StageDisplayView::emptyHintText()
{
    return QStringLiteral("Right-click to choose what this display shows.");
}

double StageDisplayView::emptyHintFontSize(double height)
{
    // A view 560 high gives 28; below a height of 220 the floor of 11 applies.
    return std::max(height * 0.05, 11.0);
}

void StageDisplayView::paintFrame(QPainter& painter, const QSizeF& size, double date)
{
    // Must come before any drawing that uses layout_ or nextCueName_, as both are filled here.
    ensureLayout(size);
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::black);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (settings_.isEmpty()) {
        // Centred in the view itself (not shifted by the padding).
        painter.setFont(displayFont(FontWeight::regular, emptyHintFontSize(size.height())));
        painter.setPen(Color::secondaryLabel());
        painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter | Qt::TextWordWrap, emptyHintText());
        return;
    }
    const Track* track = appState_.selection().selectedTrack();
    // Read once per paint, so the panels drawn from it agree on the same playhead and countdown.
    const auto frame = StageValues::readFrame(track, engine_, date);
    const FrameInputs inputs{frame, nextCueName_, date};
    for (const auto& placement : layout_.placements) {
        const QRectF rect(placement.rect.x, placement.rect.y, placement.rect.width, placement.rect.height);
        switch (placement.panel) {
        case StagePanel::cueName:
            paintValuePanel(painter, rect, placement.solo, StageValues::cueNameValue(track, frame.playing));
            break;
        case StagePanel::countdown:
            paintValuePanel(painter, rect, placement.solo, StageValues::countdownValue(frame.countdown, date));
            break;
        case StagePanel::nextCue:
            paintValuePanel(painter, rect, placement.solo, StageValues::nextCueValue(nextCueName_));
            break;
        case StagePanel::timecode:
            paintValuePanel(
                painter, rect, placement.solo,
                StageValues::timecodeValue(
                    StageValues::timecodeLabel(QStringLiteral("Timecode"), timecode_.enabled(), timecode_.ltcEnabled()),
                    QString::fromStdString(currentTimecodeString(appState_, engine_, timecode_))));
            break;
        case StagePanel::section:
            paintSectionPanel(painter, rect, placement.solo, inputs, engine_);
            break;
        case StagePanel::note:
            paintNotePanel(painter, rect, frame);
            break;
        }
    }
}

void StageDisplayView::paintEvent(QPaintEvent*)
{
    ++paintCount_;
    QPainter painter(this);
    // The clock is read once here and its value handed down, which gives the whole picture a
    // single date.
    paintFrame(painter, QSizeF(size()), clock_());
}

void StageDisplayView::resizeEvent(QResizeEvent* event)
{
    layoutDirty_ = true;
    QWidget::resizeEvent(event);
}

// The caller owns the menu and must check for null, which is what the preview returns.
std::unique_ptr<QMenu> StageDisplayView::makeQuickMenu()
{
    if (isPreview_)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    for (const auto& config : settings_.panels()) {
        // The title's length is passed explicitly, so its data need not end in a zero byte.
        QAction* action = menu->addAction(QString::fromUtf8(stagePanelTitle(config.panel).data(),
                                                            static_cast<int>(stagePanelTitle(config.panel).size())));
        action->setCheckable(true);
        // Set before the signal is connected, so showing the current state does not write it back
        // to the settings.
        action->setChecked(config.isOn);
        // Bound to the panel and not to its position, and copied into the handler, so it outlives
        // this turn of the loop.
        const auto on = settings_.binding(config.panel).member(&StagePanelConfig::isOn);
        connect(action, &QAction::toggled, this, [on](bool checked) { on.set(checked); });
    }
    menu->addSeparator();
    QAction* configure = menu->addAction(QStringLiteral("Configure Stage Display…"));
    connect(configure, &QAction::triggered, this,
            [this] { StageConfigWindowController::open(appState_, engine_, timecode_, settings_, clock_); });
    return menu;
}

void StageDisplayView::contextMenuEvent(QContextMenuEvent* event)
{
    // exec returns only once the menu has closed, so the menu can be destroyed at the end of this
    // block.
    if (auto menu = makeQuickMenu())
        menu->exec(event->globalPos());
    // Accepted even without a menu, so a right-click on the preview does not pass on to its parent
    // widget.
    event->accept();
}

} // namespace brevant
