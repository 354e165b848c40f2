/*
 * Shows the tools as clickable cards in two scrolling columns. The tool list is worked out afresh
 * from the show and the registered openers, and each entry is moved into a tile that measures and
 * paints itself. Tiles do not watch for changes: the view listens to the show and to ShellWindows,
 * and replaces all tiles when either reports one. The state may be null, but the ShellWindows
 * object must outlive the view and its tiles.
 */
#include "Views/Shell/ToolboxView.h"

#include <QGridLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "App/AppState/PublishedState.h"
#include "App/AppState/NoteBodyChange.h"
#include "Views/Shell/ShellWindows.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

// A tile: symbol, title and shortcut over a wrapping summary, the whole card clickable. As high
// as its summary needs at the width it is given. A shortcut that does not fit beside the title
// gets a line of its own under the summary.
class ToolTile : public QAbstractButton {
public:
    static constexpr double padding = 12;
    static constexpr double symbolWidth = 18;
    static constexpr double spacing = 8;
    static constexpr double lineSpacing = 4;
    static constexpr double minimumHeight = 76;

    explicit ToolTile(ToolboxTool tool, QWidget* parent = nullptr) : QAbstractButton(parent), tool_(std::move(tool))
    {
        // The name doubles as the object name, so a tile can be found by it with findChild.
        setObjectName(tool_.name);
        setText(tool_.name);
        setToolTip(tool_.summary);
        setEnabled(tool_.enabled);
        // Wide enough for the title on its one line.
        const double title = QFontMetricsF(Font::rowTitle()).horizontalAdvance(tool_.name);
        // Padding, symbol and gap take 2 * 12 + 18 + 8 = 50. A title 100 wide needs 150, so the
        // floor of 200 holds; one 170 wide raises the minimum to 220. Rounding up keeps a fraction
        // of a pixel from eliding the title.
        setMinimumWidth(std::max(200, int(std::ceil(2 * padding + symbolWidth + spacing + title))));
        // Vertically the hint is a minimum, so a tile can grow to match a taller neighbour in its
        // row. The height-for-width flag makes the layout ask for a height that suits the actual
        // column width.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (tool_.action)
                tool_.action();
        });
    }

    QSize sizeHint() const override { return {220, heightForWidth(220)}; }
    QSize minimumSizeHint() const override { return {minimumWidth(), heightForWidth(minimumWidth())}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The box is far taller than any summary, so only the width shapes the result. A summary
        // ending at 80 gives 80 + 12 = 92; one ending at 52 gives 64, which the minimum lifts to
        // 76.
        const Parts parts = layOut(QRectF(0, 0, width, 1e6).adjusted(padding, padding, -padding, -padding));
        // A shortcut under the summary ends lower than it, one beside the title ends higher, so
        // the larger bottom counts.
        const double bottom = parts.shortcut.isValid() ? std::max(parts.shortcut.bottom(), parts.summary.bottom())
                                                       : parts.summary.bottom();
        return int(std::ceil(std::max(minimumHeight, bottom + padding)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The custom painting gets no disabled look from the style, so the whole card is faded
        // here.
        painter.setOpacity(isEnabled() ? 1.0 : 0.45);
        // A pen one unit wide is centred on its path. The half-unit inset keeps the outline inside
        // the widget and on whole pixels.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Color::hairline(), 1));
        painter.setBrush(Color::groupFill());
        painter.drawRoundedRect(box, 6, 6);
        // The same layout function serves heightForWidth, so the painted pieces fit the height
        // that was reported. A change to fonts or gaps has to go through it.
        const Parts parts = layOut(QRectF(rect()).adjusted(padding, padding, -padding, -padding));
        // An unknown symbol leaves its column blank; the title does not move.
        if (Glyphs::contains(tool_.symbol))
            Glyphs::paint(painter, tool_.symbol, Glyphs::square(Font::controlIcon(), parts.symbol.center()),
                          Color::primaryLabel(), FontWeight::medium);
        painter.setFont(Font::rowTitle());
        painter.setPen(Color::primaryLabel());
        painter.drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(Font::rowTitle()).elidedText(tool_.name, Qt::ElideRight, parts.title.width()));
        if (parts.shortcut.isValid()) {
            painter.setFont(Font::captionSmall());
            painter.setPen(Color::tertiaryLabel());
            painter.drawText(parts.shortcut, Qt::AlignLeft | Qt::AlignVCenter, tool_.shortcut);
        }
        painter.setFont(Font::caption());
        painter.setPen(Color::secondaryLabel());
        painter.drawText(parts.summary, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, tool_.summary);
    }

private:
    // The shortcut stays a default, invalid rectangle when the tool has none, and callers test
    // isValid for that.
    struct Parts {
        QRectF symbol, title, shortcut, summary;
    };

    // Where each piece goes inside `inner` (the tile less its padding).
    Parts layOut(const QRectF& inner) const
    {
        Parts parts;
        const double line = QFontMetricsF(Font::rowTitle()).height();
        parts.symbol = QRectF(inner.left(), inner.top(), symbolWidth, line);
        const double titleLeft = parts.symbol.right() + spacing;
        const double titleWidth = QFontMetricsF(Font::rowTitle()).horizontalAdvance(tool_.name);
        const QFontMetricsF small(Font::captionSmall());
        const double shortcutWidth = tool_.shortcut.isEmpty() ? 0 : small.horizontalAdvance(tool_.shortcut);
        // In a tile 220 wide the inner box runs from 12 to 208 and the title starts at 12 + 18 + 8
        // = 38. A title of 90 and a shortcut of 70 end at 38 + 90 + 8 + 70 = 206 and share the
        // line; a title of 100 would end at 216, so the shortcut moves down.
        const bool beside = shortcutWidth == 0 || titleLeft + titleWidth + spacing + shortcutWidth <= inner.right();
        // Room is held back only for a shortcut on the same line. With the numbers above the title
        // gets 208 - 38 - 78 = 92 beside the shortcut, and 170 without it.
        const double titleRoom =
            inner.right() - titleLeft - (beside && shortcutWidth > 0 ? shortcutWidth + spacing : 0);
        parts.title = QRectF(titleLeft, inner.top(), std::max(titleRoom, 0.0), line);
        parts.summary = QFontMetricsF(Font::caption())
                            .boundingRect(QRectF(inner.left(), inner.top() + line + lineSpacing, inner.width(), 1e6),
                                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, tool_.summary);
        // The measured rectangle is only as wide as the text. Painting in the full width wraps the
        // lines where the measurement did.
        parts.summary.setWidth(inner.width());
        // This comes after the summary is measured, since a shortcut on its own line hangs from
        // the summary's bottom.
        if (shortcutWidth > 0)
            parts.shortcut =
                beside ? QRectF(inner.right() - shortcutWidth, inner.top(), shortcutWidth, line)
                       : QRectF(inner.left(), parts.summary.bottom() + lineSpacing, shortcutWidth, small.height());
        return parts;
    }

    ToolboxTool tool_;
};

} // namespace

QList<ToolboxTool> toolboxTools(const PublishedState* state, ShellWindows& windows)
{
    // A null state counts as a show without cues, which disables Match Levels and Export Cue Sheet
    // even when their openers are registered.
    const bool hasCues = state && state->show().tracks.size() > 0;
    // The opener is looked up at the click, not when the list is made. The inner function refers
    // to the ShellWindows object, so it must not outlive it.
    auto opens = [&windows](LaterWindow window) { return [&windows, window] { windows.open(window); }; };
    // The order here is the order of the tiles. Stage Display goes through the toggle, so a click
    // while it is visible closes it.
    return {
        {QStringLiteral("Show Check"), QStringLiteral("checklist"),
         QStringLiteral("Pre-flight the show: missing files, routing, MIDI, OSC, timecode."),
         QStringLiteral("Ctrl+Shift+K"), windows.hasOpener(LaterWindow::showCheck), opens(LaterWindow::showCheck)},
        {QStringLiteral("Match Levels"), QStringLiteral("speaker.wave.2"),
         QStringLiteral("Measure loudness and bring every cue or lane to one level."), QString(),
         hasCues && windows.hasOpener(LaterWindow::matchLevels), opens(LaterWindow::matchLevels)},
        {QStringLiteral("Stage Display"), QStringLiteral("display.2"),
         QStringLiteral("A full-screen countdown, cue and section view for the stage."), QStringLiteral("Ctrl+Shift+D"),
         windows.hasOpener(LaterWindow::stageDisplay), [&windows] { windows.toggleStageDisplay(); }},
        {QStringLiteral("Stage Display Settings"), QStringLiteral("slider.horizontal.3"),
         QStringLiteral("Choose the Stage Display's panels and layout."), QString(),
         windows.hasOpener(LaterWindow::stageDisplaySettings), opens(LaterWindow::stageDisplaySettings)},
        {QStringLiteral("Audio Matrix"), QStringLiteral("cable.connector.horizontal"),
         QStringLiteral("Route the lanes and the main mix to output channels."), QString(),
         windows.hasOpener(LaterWindow::routing), opens(LaterWindow::routing)},
        {QStringLiteral("Web Remote"), QStringLiteral("iphone"),
         QStringLiteral("QR code, PIN and addresses for control from a phone."), QString(),
         windows.hasOpener(LaterWindow::webRemote), opens(LaterWindow::webRemote)},
        {QStringLiteral("Export Cue Sheet"), QStringLiteral("doc.text"),
         QStringLiteral("A page per cue for the band, lighting or sound, as PDF or CSV."), QString(),
         hasCues && windows.hasOpener(LaterWindow::cueSheet), opens(LaterWindow::cueSheet)},
        {QStringLiteral("Backup Package"), QStringLiteral("externaldrive.badge.checkmark"),
         QStringLiteral("Pack the show and its audio for a backup computer, with checksums to check it there."),
         QString(), windows.hasOpener(LaterWindow::backupPackage), opens(LaterWindow::backupPackage)},
    };
}

ToolboxView::ToolboxView(PublishedState* state, ShellWindows& windows, QWidget* parent)
    : QWidget(parent), state_(state), windows_(windows)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // The content follows the viewport's width, so the columns stretch with the window. With no
    // horizontal bar, the minimum width set at the end must hold both columns.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar only when the tiles do not fit.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumSize(460, 300);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(12);
    column->addLayout(grid_);
    column->addStretch();
    scroll->setWidget(content);
    if (state_)
        connectShowChangesButNoteBodies(*state_, this, &ToolboxView::rebuild);
    connect(&windows_, &ShellWindows::openersChanged, this, &ToolboxView::rebuild);
    // The first tiles must exist before the width is measured below. Two tiles of 200, a gap of 12
    // and margins of 16 each side make 444; with a scroll bar of 17 that is 461, just above the
    // floor of 460.
    rebuild();
    // The two columns of tiles side by side, a scroll bar beside them.
    scroll->setMinimumWidth(
        std::max(460, content->minimumSizeHint().width()
                          + scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll)));
}

void ToolboxView::rebuild()
{
    // Taking an item out of the layout leaves its widget alive, so the two are deleted separately.
    // The widget waits for the event loop, which keeps a tile valid if its own click set off the
    // rebuild.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    int index = 0;
    for (auto& tool : toolboxTools(state_, windows_)) {
        // Fills row by row: index 5 lands in row 2, column 1.
        grid_->addWidget(new ToolTile(std::move(tool)), index / 2, index % 2);
        ++index;
    }
}

QList<QAbstractButton*> ToolboxView::tiles() const
{
    // Reads the grid and not the child widgets, since replaced tiles stay children until the event
    // loop deletes them. The order is that of toolboxTools.
    QList<QAbstractButton*> list;
    for (int i = 0; i < grid_->count(); ++i) {
        if (auto* tile = qobject_cast<QAbstractButton*>(grid_->itemAt(i)->widget()))
            list << tile;
    }
    return list;
}

} // namespace brevant
