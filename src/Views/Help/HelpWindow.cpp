/*
 * Shows the help as a sidebar of chapters and topics beside a scrolled page. With an empty search
 * field, rebuild makes a page of widgets for the selected topic; with text, it hands the search's
 * results to one lasting HelpResults. Typing, clearing and choosing a row end in rebuild, which
 * also marks the active row and fits the page column to the viewport. The results are kept in the
 * view and lent to HelpResults by pointer, so each change of them is followed by setResults. One
 * shared WindowHolder stands behind open and window.
 */
#include "Views/Help/HelpWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "Views/Help/Helpline.h"
#include "Views/Help/KeyCap.h"
#include "Views/Shell/SecondaryWindowLooks.h"
#include "Views/Support/WindowHolder.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

// A symbol of the glyph registry at a fixed size.
class GlyphView : public QWidget {
public:
    // `side` is the size of the drawn symbol and `box` that of the widget; the symbol is centred,
    // so a box larger than it only adds room around it.
    GlyphView(QString name, QColor colour, double side, QSize box, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), colour_(std::move(colour)), side_(side)
    {
        setFixedSize(box);
    }
    void setColour(const QColor& colour)
    {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF square((width() - side_) / 2, (height() - side_) / 2, side_, side_);
        Glyphs::paint(painter, name_, square, colour_);
    }

private:
    QString name_;
    QColor colour_;
    double side_;
};

// The rounded box a group's rows sit in.
class GroupBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        paint::fillRounded(painter, box, 6, Color::groupFill());
        paint::strokeRoundedInside(painter, box, 6, 1, Color::hairline());
    }
};

// The sidebar row of a topic; white when active.
class TopicRow : public QAbstractButton {
public:
    TopicRow(const HelpTopic& topic, QWidget* parent)
        : QAbstractButton(parent), title_(topic.title), symbol_(topic.symbol)
    {
        // Doubled, an "&" of a title is no mnemonic: the row paints the title itself.
        setText(QString(topic.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(QFontMetrics(Font::bodyText()).height() + 8);
    }
    void setActive(bool active)
    {
        if (active_ == active)
            return; // a keystroke restyles every row; unchanged ones are not drawn again
        active_ = active;
        update();
    }
    bool active() const { return active_; }
    // The width that shows the title whole, active (semibold) or not.
    int neededWidth() const
    {
        // The text starts at 32 and ends 8 before the right edge, which is 40 of margin; the extra
        // 1 leaves room for rounding, so the title is not cut. A title 150 wide asks for 191 and
        // gets 151. Semibold is measured because the active row is drawn in it.
        return 41 + QFontMetrics(Font::make(12, FontWeight::semibold)).horizontalAdvance(title_);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The active row is filled white whatever the theme's colours, so its ink has to be black
        // rather than the primary foreground.
        const QColor ink = active_ ? QColor(Qt::black) : foregroundColor(Foreground::primary);
        if (active_)
            paint::fillRounded(painter, QRectF(rect()), 6, Qt::white);
        const double side = Glyphs::side(Font::bodyText());
        Glyphs::paint(painter, symbol_, QRectF(8 + (16 - side) / 2, (height() - side) / 2, side, side), ink);
        QFont font = Font::make(12, active_ ? FontWeight::semibold : FontWeight::regular);
        painter.setFont(font);
        painter.setPen(ink);
        const QRectF text(8 + 16 + 8, 0, width() - 40, height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         QFontMetricsF(font).elidedText(title_, Qt::ElideRight, text.width()));
    }
    QSize sizeHint() const override { return {200, height()}; }

private:
    QString title_;
    QString symbol_;
    bool active_ = false;
};

QLabel* label(const QString& text, const QFont& font, Foreground level, QWidget* parent, bool wrap = false)
{
    auto* l = new QLabel(text, parent);
    // Plain text, so that a "<" or "&" in the help shows as written instead of being taken for
    // markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, foregroundColor(level));
    l->setPalette(palette);
    l->setWordWrap(wrap);
    return l;
}

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    QLabel* l = label(text.toUpper(), Font::sectionLabel(), Foreground::tertiary, parent);
    QFont font = l->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    l->setFont(font);
    return l;
}

// Builds one row of a topic page: a key cap or symbol at the left, the text at the right. The
// margins of 12 and 8, the gap of 12 and the column of 118 are the same numbers as in
// HelpResults.cpp, which paints the same entries by arithmetic; change them in both.
QWidget* helpRow(const HelpEntry& entry, bool keycap, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);
    if (keycap) {
        auto* column = new QWidget(row);
        column->setFixedWidth(118);
        auto* capLayout = new QHBoxLayout(column);
        capLayout->setContentsMargins(0, 0, 0, 0);
        auto* cap = new KeyCap(entry.key, column);
        capLayout->addWidget(cap, 0, Qt::AlignLeft | Qt::AlignTop);
        // A wider cap keeps its natural size: the column grows with it.
        column->setMinimumWidth(std::max(118, cap->sizeHint().width()));
        // Equal limits fix the width again: a cap 90 wide leaves the column at 118, one 140 wide
        // makes it 140.
        column->setMaximumWidth(std::max(118, cap->sizeHint().width()));
        layout->addWidget(column, 0, Qt::AlignTop);
    } else {
        // An entry without a tint, or with one that Helpline gives no colour for, takes the
        // secondary foreground.
        const QColor tint = entry.tint
                                ? Helpline::tintColour(*entry.tint).value_or(foregroundColor(Foreground::secondary))
                                : foregroundColor(Foreground::secondary);
        auto* glyph = new GlyphView(entry.symbol.value_or(QStringLiteral("circle.fill")), tint,
                                    Glyphs::side(Font::bodyText()), QSize(18, 16), row);
        glyph->setContentsMargins(0, 1, 0, 0);
        auto* holder = new QWidget(row);
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 1, 0, 0);
        holderLayout->addWidget(glyph);
        layout->addWidget(holder, 0, Qt::AlignTop);
    }
    auto* text = new QWidget(row);
    auto* column = new QVBoxLayout(text);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // With a key cap the key is already on the cap, so only a symbol row names it above the text.
    if (!keycap)
        column->addWidget(label(entry.key, Font::make(12, FontWeight::semibold), Foreground::primary, text));
    column->addWidget(label(entry.text, Font::bodyText(), Foreground::secondary, text, true));
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}

// The page column takes the height its wrapped rows need at the viewport's width, so that rows
// are never squeezed to fit the window. Pages added to a shown window stay hidden until the event
// loop shows them, so the column is fitted again whenever its layout has been redone.
class PageScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    void setPage(QWidget* page)
    {
        // The scroll area takes ownership of the page. The filter brings the page's layout
        // requests to eventFilter below.
        setWidget(page);
        page->installEventFilter(this);
    }
    void fit()
    {
        QWidget* page = widget();
        if (!page || !page->layout())
            return;
        // The scroll area is not told to resize its widget, so the size is set here. Content that
        // needs 900 in a viewport 600 high becomes 900 and scrolls; content that needs 300 is
        // stretched to 600, and the column's closing stretch takes the rest.
        const int width = viewport()->width();
        QLayout* layout = page->layout();
        const int height = layout->hasHeightForWidth() ? layout->heightForWidth(width) : layout->sizeHint().height();
        page->resize(width, std::max(height, viewport()->height()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        // A new width wraps the rows anew, so their height has to be asked for again.
        fit();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The page's layout has handled the request before any filter sees it.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            fit();
        return QScrollArea::eventFilter(watched, event);
    }
};

WindowHolder& holder()
{
    static WindowHolder window;
    return window;
}

} // namespace

// Builds the fixed parts once: header, search field, topic rows and the page column. The search
// signals are connected last, when everything rebuild touches exists, and the closing rebuild
// shows the first page.
HelpView::HelpView(const std::vector<HelpChapter>& chapters, QWidget* parent) : QWidget(parent), chapters_(chapters)
{
    setMinimumSize(860, 620);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(232);
    sidebar->setAutoFillBackground(true);
    QPalette panel = sidebar->palette();
    panel.setColor(QPalette::Window, Color::appPanel());
    sidebar->setPalette(panel);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);

    auto* header = new QWidget(sidebar);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 12, 12, 12);
    headerLayout->setSpacing(4);
    auto* titleLine = new QHBoxLayout();
    titleLine->setSpacing(8);
    titleLine->addWidget(new GlyphView(QStringLiteral("questionmark.circle.fill"), foregroundColor(Foreground::primary),
                                       20, QSize(22, 22), header));
    auto* titles = new QVBoxLayout();
    titles->setSpacing(1);
    titles->addWidget(
        label(QStringLiteral("Brevant Help"), Font::make(14, FontWeight::bold), Foreground::primary, header));
    titles->addWidget(
        label(QStringLiteral("Playback Engine for Live Shows"), Font::captionSmall(), Foreground::secondary, header));
    titleLine->addLayout(titles, 1);
    headerLayout->addLayout(titleLine);

    auto* search = new QWidget(header);
    // The name limits the style sheet to this frame; without a selector its rules would apply to
    // the widgets inside as well.
    search->setObjectName(QStringLiteral("helpSearch"));
    search->setAttribute(Qt::WA_StyledBackground);
    search->setStyleSheet(QStringLiteral("#helpSearch { background: %1; border: 1px solid %2; border-radius: 6px; }")
                              .arg(Color::fieldFill().name(QColor::HexArgb), Color::hairline().name(QColor::HexArgb)));
    auto* searchLayout = new QHBoxLayout(search);
    searchLayout->setContentsMargins(8, 4, 8, 4);
    searchLayout->setSpacing(4);
    searchLayout->addWidget(new GlyphView(QStringLiteral("magnifyingglass"), foregroundColor(Foreground::secondary),
                                          Glyphs::side(Font::caption()), QSize(14, 14), search));
    field_ = new QLineEdit(search);
    field_->setPlaceholderText(QStringLiteral("Search"));
    field_->setFont(Font::bodyText());
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    searchLayout->addWidget(field_, 1);
    clear_ = new QToolButton(search);
    clear_->setAutoRaise(true);
    clear_->setCursor(Qt::ArrowCursor);
    clear_->setToolTip(QStringLiteral("Clear"));
    auto* clearGlyph = new GlyphView(QStringLiteral("xmark.circle.fill"), foregroundColor(Foreground::secondary),
                                     Glyphs::side(Font::caption()), QSize(14, 14), clear_);
    // The glyph lies over the whole button and lets the mouse through to it.
    clearGlyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    clear_->setFixedSize(14, 14);
    clear_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    clear_->hide();
    searchLayout->addWidget(clear_);
    headerLayout->addWidget(search);
    side->addWidget(header);
    auto* line = new QWidget(sidebar);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette hair = line->palette();
    hair.setColor(QPalette::Window, Color::hairline());
    line->setPalette(hair);
    side->addWidget(line);

    auto* listScroll = new QScrollArea(sidebar);
    listScroll->setFrameShape(QFrame::NoFrame);
    listScroll->setWidgetResizable(true);
    auto* list = new QWidget();
    auto* listLayout = new QVBoxLayout(list);
    int widestRow = 0;
    listLayout->setContentsMargins(8, 12, 8, 12);
    listLayout->setSpacing(12);
    for (const HelpChapter& chapter : chapters_) {
        auto* block = new QVBoxLayout();
        block->setSpacing(2);
        QLabel* title = sectionLabel(chapter.title, list);
        title->setContentsMargins(8, 0, 8, 2);
        block->addWidget(title);
        for (const HelpTopic& topic : chapter.topics) {
            auto* row = new TopicRow(topic, list);
            const QUuid id = topic.id;
            connect(row, &QAbstractButton::clicked, this, [this, id] { choose(id); });
            // Rows are kept in pairs with the topic's id; they are all TopicRow, which the casts
            // in rowActive and restyleRows rely on.
            rows_.emplace_back(id, row);
            block->addWidget(row);
            widestRow = std::max(widestRow, row->neededWidth());
        }
        listLayout->addLayout(block);
    }
    listLayout->addStretch(1);
    // Wider than its usual 232 only when a title would be cut, the list's scroll bar beside it.
    sidebar->setFixedWidth(std::max(
        232, widestRow + 16 + listScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, listScroll)));
    listScroll->setWidget(list);
    // This has to follow setWidget, which turns on the background fill of its widget; the list
    // would then cover the panel's colour.
    list->setAutoFillBackground(false);
    listScroll->viewport()->setAutoFillBackground(false);
    side->addWidget(listScroll, 1);
    root->addWidget(sidebar);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    divider->setPalette(hair);
    root->addWidget(divider);

    auto* scroll = new PageScroll(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget();
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(24, 24, 24, 24);
    contentLayout_->setSpacing(16);
    // Made once and kept: rebuild only shows or hides it. It holds place 0 of the column, a topic
    // page goes in at 1 and the stretch stays last.
    resultsView_ = new HelpResults(content_);
    resultsView_->hide();
    contentLayout_->addWidget(resultsView_);
    contentLayout_->addStretch(1);
    scroll->setPage(content_);
    scroll->viewport()->setAutoFillBackground(false);
    // As with the list, setWidget has turned the fill on, so it is turned off after setPage.
    content_->setAutoFillBackground(false);
    root->addWidget(scroll, 1);

    connect(field_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(clear_, &QToolButton::clicked, this, [this] { setSearch(QString()); });
    rebuild();
}

QString HelpView::search() const
{
    return field_->text();
}

void HelpView::setSearch(const QString& text)
{
    // QLineEdit sends no textChanged for an unchanged text, so the view is rebuilt directly;
    // otherwise the signal does it, and once only.
    if (field_->text() == text)
        rebuild();
    else
        field_->setText(text);
}

void HelpView::choose(const QUuid& topic)
{
    // Set before the field is cleared, because clearing it runs rebuild, which reads the
    // selection.
    selection_ = topic;
    if (!field_->text().isEmpty())
        field_->setText(QString()); // rebuilds
    else
        rebuild();
}

// With no selection, or one that no topic has, the first topic is shown; null only when there are
// no topics at all.
const HelpTopic* HelpView::selectedTopic() const
{
    const std::vector<const HelpTopic*> topics = allTopics(chapters_);
    if (topics.empty())
        return nullptr;
    for (const HelpTopic* topic : topics)
        if (selection_ && topic->id == *selection_)
            return topic;
    return topics.front();
}

bool HelpView::rowActive(const QUuid& topic) const
{
    for (const auto& [id, row] : rows_)
        if (id == topic)
            return static_cast<TopicRow*>(row)->active();
    return false;
}

// Counts on results_ belonging to the current text, so rebuild stores the search's results before
// it asks for the line.
QString HelpView::statusLine() const
{
    if (field_->text().isEmpty())
        return {};
    return searchStatus(results_, field_->text());
}

void HelpView::restyleRows()
{
    // During a search no topic counts as shown, so every row goes inactive; setActive skips the
    // rows that keep their state.
    const HelpTopic* shown = field_->text().isEmpty() ? selectedTopic() : nullptr;
    for (const auto& [id, row] : rows_)
        static_cast<TopicRow*>(row)->setActive(shown && shown->id == id);
}

const std::vector<HelpResults::Item>& HelpView::resultItems() const
{
    // isHidden tells whether the view itself was hidden, so this works before the window is on
    // screen, where isVisible would be false.
    return resultsView_->isHidden() ? noItems_ : resultsView_->items();
}

void HelpView::rebuild()
{
    clear_->setVisible(!field_->text().isEmpty());
    if (field_->text().isEmpty()) {
        // The view may still point at results_ here, and its items at the topics just dropped;
        // setResults must follow before anything lays out or paints.
        results_.clear();
        resultsView_->setResults(nullptr, QString());
        resultsView_->hide();
        const HelpTopic* topic = selectedTopic();
        setPage(topic ? topicPage(*topic) : nullptr);
    } else {
        // The results are painted by one widget that stays; only a topic page is made of widgets.
        setPage(nullptr);
        results_ = searchHelp(chapters_, field_->text());
        // The same rule here: the assignment replaced the topics the old items point at. The view
        // is handed the member and not a copy, so results_ must stay unchanged until the next
        // rebuild.
        resultsView_->setResults(&results_, statusLine());
        resultsView_->show();
    }
    restyleRows();
    // The column sits in the scroll area's viewport, so the scroll area is two parents up. Fitting
    // now gives the column its size without waiting for the layout request.
    if (auto* scroll =
            dynamic_cast<PageScroll*>(content_->parentWidget() ? content_->parentWidget()->parentWidget() : nullptr))
        scroll->fit();
}

void HelpView::setPage(QWidget* page)
{
    if (page_) {
        // The old page goes at once, so that no stale row is found meanwhile.
        contentLayout_->removeWidget(page_);
        // deleteLater frees the page only when control is back in the event loop; until then it is
        // hidden and out of the layout.
        page_->hide();
        page_->deleteLater();
    }
    page_ = page;
    // Place 1 lies between the results view and the closing stretch, which keeps a short page at
    // the top.
    if (page_)
        contentLayout_->insertWidget(1, page_);
}

// Builds the widgets for one topic: header, then a box per group, with a title where the group has
// one. The page belongs to content_ until setPage replaces it, and coming back to a topic builds
// it anew.
QWidget* HelpView::topicPage(const HelpTopic& topic)
{
    auto* page = new QWidget(content_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    const double size = 20;
    header->addWidget(
        new GlyphView(topic.symbol, foregroundColor(Foreground::primary), size, QSize(28, int(size) + 4), page), 0,
        Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(label(topic.title, Font::make(size, FontWeight::bold), Foreground::primary, page));
    if (!topic.summary.isEmpty())
        titles->addWidget(label(topic.summary, Font::bodyText(), Foreground::secondary, page, true));
    header->addLayout(titles, 1);
    layout->addLayout(header);
    for (const HelpGroupData& group : topic.groups) {
        auto* block = new QVBoxLayout();
        block->setSpacing(4);
        if (group.title) {
            QLabel* title = sectionLabel(*group.title, page);
            title->setContentsMargins(8, 0, 8, 0);
            block->addWidget(title);
        }
        auto* box = new GroupBox(page);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        bool first = true;
        for (const HelpEntry& entry : group.entries) {
            // Lines go between rows and not around them: three entries get two lines.
            if (!first) {
                auto* line = new QWidget(box);
                line->setFixedHeight(1);
                line->setAutoFillBackground(true);
                QPalette hair = line->palette();
                hair.setColor(QPalette::Window, Color::hairline());
                line->setPalette(hair);
                rows->addWidget(line);
            }
            first = false;
            rows->addWidget(helpRow(entry, group.keycaps, box));
        }
        block->addWidget(box);
        layout->addLayout(block);
    }
    return page;
}

namespace HelpWindowController {

void open()
{
    // The holder gets a function rather than a finished view, so the view is only built when the
    // holder calls it.
    holder().open(secondaryWindowLook(SecondaryWindow::help), [] { return new HelpView(HelpContent::chapters()); });
}

QWidget* window()
{
    return holder().window();
}

} // namespace HelpWindowController

} // namespace brevant
