/*
 * Builds the contents of three windows: the release history, the About page with the library
 * acknowledgements, and the Welcome tour. The first two lay out everything once in their
 * constructors from lists of data. The Welcome view keeps its sidebar and footer and swaps only
 * the page in the middle: clicks on a chapter, Back and Next all go through setChapterIndex(),
 * which keeps the index in range and calls rebuildPage(). The footer's other buttons run the
 * callbacks handed to the constructor.
 */
#include "Views/Shell/InfoViews.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "App/Build/BuildInfo.h"
#include "Views/FormControls/Forms.h"
#include "Views/Shell/Acknowledgements.h"
#include "Views/Shell/Releases.h"
#include "Views/Shell/WelcomeChapters.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Plain text is set outright because a QLabel otherwise guesses from its content whether it is
// markup; angle brackets in a licence notice must appear as typed. The label comes back so that
// the call fits inside addWidget().
QLabel* wrapping(QLabel* label)
{
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* hairline(Qt::Orientation orientation)
{
    auto* rule = new QFrame;
    if (orientation == Qt::Horizontal)
        rule->setFixedHeight(1);
    else
        rule->setFixedWidth(1);
    // A child widget does not paint its background by default, so without this the palette colour
    // set below would not show and the line would be invisible.
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, Color::hairline());
    rule->setPalette(palette);
    return rule;
}

// A rounded card filled with the group fill and outlined with the hairline.
class Card : public QWidget {
public:
    explicit Card(QColor fill = Color::groupFill(), bool outlined = true, QWidget* parent = nullptr)
        : QWidget(parent), fill_(fill), outlined_(outlined)
    {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen one unit wide is centred on its path, so the box is moved in by half a unit on
        // each side. A card of 100 by 40 gets a box from 0.5 to 99.5 and from 0.5 to 39.5, whose
        // outline fills the outermost pixels; on the bare edge, its outer half would be cut off.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(outlined_ ? QPen(Color::hairline(), 1) : Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(box, 6, 6);
    }

private:
    QColor fill_;
    bool outlined_;
};

// A symbol from our glyph set, drawn only when we have it.
class SymbolTile : public QWidget {
public:
    SymbolTile(QString symbol, int side, bool tile, QFont font)
        : symbol_(std::move(symbol)), tile_(tile), font_(std::move(font))
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (tile_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Color::groupFill());
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        if (Glyphs::contains(symbol_))
            Glyphs::paint(painter, symbol_, Glyphs::square(font_, QRectF(rect()).center()), Color::primaryLabel(),
                          FontWeight::medium);
    }

private:
    QString symbol_;
    bool tile_;
    QFont font_;
};

// A sidebar entry: the chapter's symbol and title, on a filled card while its chapter is shown.
// The title is painted, never set as button text, so an "&" in it stays a plain character.
class ChapterButton : public QAbstractButton {
public:
    explicit ChapterButton(const WelcomeChapter& chapter) : symbol_(qs(chapter.symbol)), title_(qs(chapter.title))
    {
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button's own text stays empty, so a screen reader would have no name to read without
        // this.
        setAccessibleName(title_);
    }

    const QString& title() const { return title_; }
    // Only records the state and asks for a repaint; rebuildPage() sets it on each button, so that
    // just the current chapter's entry is filled.
    void setShown(bool shown)
    {
        shown_ = shown;
        update();
    }
    // 166 is the sidebar's width of 190 less its margins of 12 on either side.
    QSize sizeHint() const override { return {166, 28}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (shown_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Color::groupFill());
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        const QColor ink = shown_ ? Color::primaryLabel() : Color::secondaryLabel();
        const QRectF symbolBox(8, 0, 16, height());
        Glyphs::paint(painter, symbol_, Glyphs::square(Font::controlIcon(), symbolBox.center()), ink);
        painter.setFont(Font::bodyText());
        painter.setPen(ink);
        // The title starts behind a margin of 8, the symbol's 16 and a gap of 8, and leaves 8 free
        // on the right: at a width of 166 it runs from 32 to 158, which gives 126 for the text
        // before it is shortened with an ellipsis.
        const QRectF titleBox(8 + 16 + 8, 0, width() - (8 + 16 + 8) - 8, height());
        painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(Font::bodyText()).elidedText(title_, Qt::ElideRight, int(titleBox.width())));
    }

private:
    QString symbol_;
    QString title_;
    bool shown_ = false;
};

} // namespace

// --- What's New ---

ChangelogView::ChangelogView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(520, 640);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // The content follows the width of the viewport, so long notes wrap instead of running out
    // sideways. The scroll bar is kept on below, so that this width does not depend on the
    // content's height.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->setContentsMargins(0, 0, 0, 4);
    heading->addWidget(makeLabel(QStringLiteral("What's New"), Font::windowTitle(), Color::primaryLabel()));
    heading->addWidget(
        makeLabel(QStringLiteral("Release history for Brevant."), Font::bodyText(), Color::secondaryLabel()));
    column->addLayout(heading);
    column->addWidget(hairline(Qt::Horizontal));

    QFont versionFont = Font::make(14, FontWeight::bold, Font::Design::standard, true);
    for (const auto& release : releaseHistory()) {
        auto* card = new Card;
        card->setObjectName(qs(release.version));
        auto* lines = new QVBoxLayout(card);
        lines->setContentsMargins(12, 8, 12, 8);
        lines->setSpacing(4);
        auto* title = new QHBoxLayout;
        title->setSpacing(8);
        title->addWidget(makeLabel(QStringLiteral("v") + qs(release.version), versionFont, Color::primaryLabel()));
        title->addWidget(makeLabel(qs(release.date), Font::bodyText(), Color::secondaryLabel()));
        title->addStretch();
        lines->addLayout(title);
        auto* notes = new QVBoxLayout;
        notes->setSpacing(2);
        for (const auto& note : release.highlights) {
            auto* row = new QHBoxLayout;
            row->setSpacing(4);
            auto* dash = makeLabel(QStringLiteral("–"), Font::bodyText(), Color::secondaryLabel());
            row->addWidget(dash, 0, Qt::AlignTop);
            row->addWidget(wrapping(makeLabel(qs(note), Font::bodyText(), Color::primaryLabel())), 1);
            notes->addLayout(row);
        }
        lines->addLayout(notes);
        column->addWidget(card);
    }
    column->addStretch();
    scroll->setWidget(content);
}

// --- About ---

QString AboutView::versionText()
{
    const auto& version = BuildInfo::current().version;
    // A build without a version string reads “Version dev build”; one with 1.2 reads “Version
    // 1.2”.
    return QStringLiteral("Version ") + (version.empty() ? QStringLiteral("dev build") : qs(version));
}

AboutView::AboutView(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    // Taken from the application, so it has to be set there before this view is built; without one
    // the picture is left out and the name moves up.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto* image = new QLabel;
        image->setPixmap(icon.pixmap(96, 96));
        image->setFixedSize(96, 96);
        header->addWidget(image, 0, Qt::AlignHCenter);
    }
    auto* name = makeLabel(qs(BuildInfo::current().displayName()), Font::windowTitle(), Color::primaryLabel());
    name->setObjectName(QStringLiteral("appName"));
    header->addWidget(name, 0, Qt::AlignHCenter);
    auto* version = makeLabel(versionText(), Font::bodyText(), Color::secondaryLabel());
    version->setObjectName(QStringLiteral("version"));
    header->addWidget(version, 0, Qt::AlignHCenter);
    header->addWidget(
        makeLabel(QStringLiteral("Playback Engine for Live Shows"), Font::bodyText(), Color::secondaryLabel()), 0,
        Qt::AlignHCenter);
    column->addLayout(header);
    column->addWidget(hairline(Qt::Horizontal));

    auto* thanks = new QVBoxLayout;
    thanks->setSpacing(8);
    thanks->addWidget(new GroupHeader(QStringLiteral("Acknowledgements"), std::nullopt));
    thanks->addWidget(new GroupRule(Color::accent()));
    thanks->addWidget(wrapping(makeLabel(
        QStringLiteral("Brevant links and ships with these libraries, each used under its own licence. The full "
                       "texts of the licences are below."),
        Font::caption(), Color::secondaryLabel())));
    for (const Acknowledgement& library : acknowledgements()) {
        auto* component = new QVBoxLayout;
        component->setSpacing(2);
        component->addWidget(makeLabel(library.name, Font::make(11, FontWeight::semibold), Color::primaryLabel()));
        component->addWidget(wrapping(makeLabel(library.sentence, Font::caption(), Color::secondaryLabel())));
        thanks->addLayout(component);
        auto* noticeCard = new Card(Color::fieldFill(), false);
        auto* noticeBox = new QVBoxLayout(noticeCard);
        noticeBox->setContentsMargins(8, 8, 8, 8);
        auto* notice = wrapping(makeLabel(library.notice, Font::licenseText(), Color::secondaryLabel()));
        notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
        noticeBox->addWidget(notice);
        thanks->addWidget(noticeCard);
    }

    // The licences the notices refer to, one at a time.
    thanks->addWidget(new GroupHeader(QStringLiteral("Licence Texts"), std::nullopt));
    thanks->addWidget(new GroupRule(Color::accent()));
    licencePicker_ = new QComboBox;
    // Filled before the signal is connected: a combo box selects its first item as soon as it is
    // added, so showLicence is called by hand below to show that first text.
    for (const LicenceText& text : licenceTexts())
        licencePicker_->addItem(text.title);
    thanks->addWidget(licencePicker_);
    licenceText_ = new QPlainTextEdit;
    licenceText_->setReadOnly(true);
    licenceText_->setFont(Font::licenseText());
    licenceText_->setFixedHeight(240);
    thanks->addWidget(licenceText_);
    // The index is -1 when the box has no item, and then the text is left as it is. Otherwise the
    // item's title is the key for the lookup, so the order of the box need not match anything
    // else.
    const auto showLicence = [this](int index) {
        if (index >= 0)
            licenceText_->setPlainText(brevant::licenceText(licencePicker_->itemText(index)));
    };
    connect(licencePicker_, &QComboBox::currentIndexChanged, this, showLicence);
    showLicence(licencePicker_->currentIndex());
    column->addLayout(thanks);
    column->addStretch();
}

// Leaves the width alone and caps the height at the room on the screen less 80. With 1000
// available the cap is 920: a page of 2400 gets 920, one of 600 keeps 600. Without a known screen
// height the cap is 820.
QSize aboutContentSize(QSize fitting, std::optional<int> screenAvailableHeight)
{
    const int cap = screenAvailableHeight ? *screenAvailableHeight - 80 : 820;
    return {fitting.width(), std::min(fitting.height(), cap)};
}

// --- Welcome ---

WelcomeView::WelcomeView(Actions actions, int chapter, QWidget* parent) : QWidget(parent), actions_(std::move(actions))
{
    // An index out of range is pulled to the nearest chapter: with five chapters, 9 becomes 4 and
    // -2 becomes 0. There must be at least one chapter, since std::clamp needs its upper bound not
    // to be below the lower one.
    const int last = static_cast<int>(welcomeChapters().size()) - 1;
    chapterIndex_ = std::clamp(chapter, 0, last);
    setFixedSize(780, 560);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Color::appPanel());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(0);

    auto* sidebar = new QWidget;
    sidebar->setFixedWidth(190);
    sidebar_ = new QVBoxLayout(sidebar);
    sidebar_->setContentsMargins(12, 36, 12, 12);
    sidebar_->setSpacing(1);
    // Wider system fonts do not fit the title on one line of the sidebar: it wraps instead.
    heading_ = wrapping(makeLabel(QStringLiteral("Welcome to Brevant"), Font::sectionTitle(), Color::primaryLabel()));
    heading_->setContentsMargins(8, 0, 8, 12);
    sidebar_->addWidget(heading_);
    for (int i = 0; i <= last; ++i) {
        auto* button = new ChapterButton(welcomeChapters()[static_cast<std::size_t>(i)]);
        // The button's place in the list is its chapter's index, here and in rebuildPage(), so the
        // buttons must be made in the order of welcomeChapters().
        connect(button, &QAbstractButton::clicked, this, [this, i] { setChapterIndex(i); });
        chapterButtons_.append(button);
        sidebar_->addWidget(button);
    }
    sidebar_->addStretch();
    auto* note = wrapping(makeLabel(QStringLiteral("Open this again from Help → Welcome to Brevant."),
                                    Font::captionSmall(), Color::tertiaryLabel()));
    note->setContentsMargins(8, 0, 8, 0);
    sidebar_->addWidget(note);
    top->addWidget(sidebar);
    top->addWidget(hairline(Qt::Vertical));

    auto* pageArea = new QWidget;
    pageHolder_ = new QVBoxLayout(pageArea);
    pageHolder_->setContentsMargins(0, 0, 0, 0);
    top->addWidget(pageArea, 1);
    column->addLayout(top, 1);
    column->addWidget(hairline(Qt::Horizontal));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(24, 12, 24, 12);
    footer->setSpacing(8);
    demo_ = new QPushButton(QStringLiteral("Guided Demo"));
    help_ = new QPushButton(QStringLiteral("Help"));
    back_ = new QPushButton(QStringLiteral("Back"));
    next_ = new QPushButton(QStringLiteral("Next"));
    openShow_ = new QPushButton(QStringLiteral("Open Show…"));
    addAudio_ = new QPushButton(QStringLiteral("Add Audio Files…"));
    addAudio_->setDefault(true);
    addAudio_->setAutoDefault(true);
    // With autoDefault on, a button that gets the focus in a dialog takes over the Enter key;
    // switched off, Enter stays with Add Audio Files.
    for (auto* button : {demo_, help_, back_, next_, openShow_})
        button->setAutoDefault(false);
    footer->addWidget(demo_);
    footer->addWidget(help_);
    footer->addStretch();
    footer->addWidget(back_);
    footer->addWidget(next_);
    auto* divider = hairline(Qt::Vertical);
    divider->setFixedHeight(22);
    footer->addSpacing(4);
    footer->addWidget(divider);
    footer->addSpacing(4);
    footer->addWidget(openShow_);
    footer->addWidget(addAudio_);
    column->addLayout(footer);

    // A callback may be left unset; calling an empty std::function would throw, so such a button
    // does nothing. The connections below copy this lambda, as it is gone when the constructor
    // ends.
    auto run = [](const std::function<void()>& action) {
        if (action)
            action();
    };
    connect(demo_, &QPushButton::clicked, this, [this, run] { run(actions_.getDemo); });
    connect(help_, &QPushButton::clicked, this, [this, run] { run(actions_.openHelp); });
    connect(openShow_, &QPushButton::clicked, this, [this, run] { run(actions_.openShow); });
    connect(addAudio_, &QPushButton::clicked, this, [this, run] { run(actions_.addAudio); });
    connect(back_, &QPushButton::clicked, this, [this] { setChapterIndex(chapterIndex_ - 1); });
    connect(next_, &QPushButton::clicked, this, [this] { setChapterIndex(chapterIndex_ + 1); });
    // Comes last, because it uses the chapter buttons, Back, Next and the page holder made above.
    rebuildPage();
}

void WelcomeView::setChapterIndex(int index)
{
    const int last = static_cast<int>(welcomeChapters().size()) - 1;
    chapterIndex_ = std::clamp(index, 0, last);
    rebuildPage();
}

// Brings the view in line with chapterIndex_: it marks the sidebar entry, shows or hides Back and
// Next, and replaces the page. The index must already be in range, since it is used here without a
// check.
void WelcomeView::rebuildPage()
{
    const auto& chapters = welcomeChapters();
    const int last = static_cast<int>(chapters.size()) - 1;
    const auto& chapter = chapters[static_cast<std::size_t>(chapterIndex_)];
    for (int i = 0; i < chapterButtons_.size(); ++i)
        static_cast<ChapterButton*>(chapterButtons_[i])->setShown(i == chapterIndex_);
    // Of five chapters, index 0 shows only Next, index 4 only Back and the others both; a single
    // chapter shows neither.
    back_->setVisible(chapterIndex_ >= 1);
    next_->setVisible(chapterIndex_ < last);
    next_->setToolTip(chapterIndex_ < last
                          ? QStringLiteral("Next: ") + qs(chapters[static_cast<std::size_t>(chapterIndex_ + 1)].title)
                          : QString());

    if (page_) {
        // Taking the page out of the layout neither hides nor deletes it. It is hidden at once
        // because deleteLater() waits for the event loop, and until then the old page could still
        // be seen with the new one.
        pageHolder_->removeWidget(page_);
        page_->hide();
        page_->deleteLater();
    }
    page_ = new QWidget;
    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(24, 36, 24, 24);
    column->setSpacing(16);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(makeLabel(qs(chapter.title), Font::windowTitle(), Color::primaryLabel()));
    heading->addWidget(wrapping(makeLabel(qs(chapter.intro), Font::bodyText(), Color::secondaryLabel())));
    column->addLayout(heading);
    auto* items = new QVBoxLayout;
    items->setSpacing(12);
    for (std::size_t i = 0; i < chapter.items.size(); ++i) {
        const auto& item = chapter.items[i];
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new SymbolTile(qs(item.symbol), 32, true, Font::make(15, FontWeight::medium)), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = makeLabel(qs(welcomeItemTitle(chapter, i)), Font::rowTitle(), Color::primaryLabel());
        // itemTitles() finds the labels by this name, so the two strings must stay the same.
        title->setObjectName(QStringLiteral("itemTitle"));
        texts->addWidget(title);
        texts->addWidget(wrapping(makeLabel(qs(item.text), Font::bodyText(), Color::secondaryLabel())));
        row->addLayout(texts, 1);
        items->addLayout(row);
    }
    column->addLayout(items);
    column->addStretch();
    pageHolder_->addWidget(page_);
}

QStringList WelcomeView::itemTitles() const
{
    QStringList titles;
    if (!page_)
        return titles;
    // Looks only inside the current page, so an old page still waiting for its deletion adds
    // nothing.
    for (auto* label : page_->findChildren<QLabel*>(QStringLiteral("itemTitle")))
        titles << label->text();
    return titles;
}

// Gets the keys that the focused child did not take. Escape ends here even when no dismiss
// callback is set, so it does not travel on to a parent.
void WelcomeView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (actions_.dismiss)
            actions_.dismiss();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Clicked through the button, so Enter takes the same path as the mouse and does nothing
        // while the button is disabled. Key_Enter is the one on the numeric keypad.
        addAudio_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace brevant
