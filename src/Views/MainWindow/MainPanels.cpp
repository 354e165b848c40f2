#include "Views/MainWindow/MainPanels.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "App/AppState/AppState.h"
#include "App/Playback/SelectionLoader.h"
#include "App/TimerSource.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/Support/RowFit.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"
#include "Views/ShowListView/ShowListView.h"
#include "Views/EditPanelView/EditPanelView.h"

namespace brevant {
namespace {

void fillWith(QWidget* widget, const QColor& colour)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

QWidget* placeholderPanel(const QString& title, const QString& caption, const QColor& background, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    fillWith(panel, background);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new EmptyStateView(title, caption, std::nullopt, panel));
    return panel;
}

} // namespace

void setHelplineHint(QWidget* widget, const QString& title, const QString& detail, const QStringList& shortcuts,
                     const QString& symbol)
{
    widget->setProperty("helplineHint", QVariantMap{{QStringLiteral("title"), title},
                                                    {QStringLiteral("detail"), detail},
                                                    {QStringLiteral("shortcuts"), shortcuts},
                                                    {QStringLiteral("symbol"), symbol}});
}

QVariantMap helplineHintAt(const QWidget* widget)
{
    for (; widget != nullptr; widget = widget->parentWidget()) {
        const QVariant hint = widget->property("helplineHint");
        if (hint.isValid())
            return hint.toMap();
        if (widget->isWindow())
            break;
    }
    return {};
}

NoticeBanner::NoticeBanner(PlaybackEngine& engine, std::shared_ptr<TimerSource> timers, QWidget* parent)
    : QLabel(parent), engine_(engine), timers_(std::move(timers))
{
    setFont(Font::rowTitle());
    setContentsMargins(16, 8, 16, 8);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setCursor(Qt::PointingHandCursor);
    // An empty hint: the strip shows nothing over the banner.
    setProperty("helplineHint", QVariantMap{});
    timer_ = timers_->makeTimer([this] { expire(); });
    connect(&engine_, &PlaybackEngine::noticeChanged, this, &NoticeBanner::noticeChanged);
    noticeChanged();
}

NoticeBanner::~NoticeBanner() = default;

void NoticeBanner::setStripsAboveWaveform(double height)
{
    stripsAbove_ = height;
    place();
}

void NoticeBanner::noticeChanged()
{
    const auto& notice = engine_.notice();
    if (!notice) {
        timer_->stop();
        timed_.reset();
        hide();
        return;
    }
    // The same text again keeps its time; a new text gets its own full time.
    if (notice != timed_) {
        timed_ = notice;
        timer_->start(showSeconds, 0, false);
    }
    setText(QString::fromStdString(*notice));
    place();
    show();
    raise();
}

void NoticeBanner::expire()
{
    const auto text = std::exchange(timed_, std::nullopt);
    timer_->stop();
    if (text && engine_.notice() == text)
        engine_.setNotice(std::nullopt);
}

void NoticeBanner::place()
{
    adjustSize();
    if (QWidget* host = parentWidget())
        move((host->width() - width()) / 2, int(topOffset()));
}

void NoticeBanner::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    engine_.setNotice(std::nullopt);
}

void NoticeBanner::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    // Minimising is no leaving.
    if (event->spontaneous())
        return;
    // Taken off the screen with its text still up: that text is done.
    if (timed_ && engine_.notice() == timed_)
        expire();
}

void NoticeBanner::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint::fillRounded(painter, QRectF(rect()), 6, withOpacity(Color::warning(), 0.92));
    }
    QLabel::paintEvent(event);
}

PlaybackSectionView::PlaybackSectionView(AppState& state, PlaybackEngine& engine, RowFit& titleRowFit,
                                         std::shared_ptr<TimerSource> timers, QWidget* parent)
    : QWidget(parent), state_(state), loader_(std::make_unique<SelectionLoader>(state, engine))
{
    setMinimumHeight(titleRowHeight);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* row = new QWidget(this);
    row->setFixedHeight(titleRowHeight);
    fillWith(row, Color::appBar());
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(16, 0, 16, 0);
    rowLayout->setSpacing(12);
    title_ = new QLabel(row);
    title_->setFont(Font::sectionTitle());
    title_->setMinimumWidth(int(titleRowFit.nameMin()));
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rowLayout->addWidget(title_, 1);
    auto* spacer = new QWidget(row);
    spacer->setMinimumWidth(int(titleRowFit.spacerMin()));
    rowLayout->addWidget(spacer, 1);
    reportsWidth(title_, [&titleRowFit](double w) { titleRowFit.measuredName(w); });
    reportsWidth(spacer, [&titleRowFit](double w) { titleRowFit.measuredSpacer(w); });
    reportsWidth(row, [&titleRowFit](double w) { titleRowFit.measuredRow(w); });
    stack->addWidget(row);

    body_ = placeholderPanel(QStringLiteral("Playback"), QStringLiteral("The selected cue's timeline appears here."),
                             Color::appPanel(), this);
    stack->addWidget(body_, 1);
    banner_ = new NoticeBanner(engine, std::move(timers), body_);

    connect(&state_, &AppState::selectedTrackIDChanged, this, &PlaybackSectionView::refreshTitle);
    connect(&state_, &AppState::showChanged, this, &PlaybackSectionView::refreshTitle);
    refreshTitle();
}

PlaybackSectionView::~PlaybackSectionView() = default;

QString PlaybackSectionView::titleText() const
{
    const Track* cue = state_.selectedTrack();
    return cue ? QString::fromStdString(cue->name) : QStringLiteral("No track selected");
}

void PlaybackSectionView::refreshTitle()
{
    const QString text = titleText();
    if (title_->text() != text)
        title_->setText(text);
}

void PlaybackSectionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    banner_->setStripsAboveWaveform(0);
}

NotesPanelView::NotesPanelView(QWidget* parent) : QWidget(parent)
{
    fillWith(this, Color::appBackground());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new EmptyStateView(QStringLiteral("Notes"),
                                         QStringLiteral("The playing cue's notes appear here."), std::nullopt, this));
}

HelplineStripView::HelplineStripView(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(stripHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HelplineStripView::showHint(const QVariantMap& hint)
{
    if (hint == hint_)
        return;
    hint_ = hint;
    update();
}

void HelplineStripView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::appStrip());
    const QString title = hint_.value(QStringLiteral("title")).toString();
    if (title.isEmpty())
        return;
    const QRect text = rect().adjusted(12, 0, -12, 0);
    painter.setFont(Font::caption());
    painter.setPen(foregroundColor(Foreground::primary));
    const QString detail = hint_.value(QStringLiteral("detail")).toString();
    QString line = title;
    if (!detail.isEmpty())
        line += QStringLiteral(" — ") + detail;
    const QStringList keys = hint_.value(QStringLiteral("shortcuts")).toStringList();
    if (!keys.isEmpty())
        line += QStringLiteral("   ") + keys.join(QStringLiteral("  "));
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(Font::caption()).elidedText(line, Qt::ElideRight, text.width()));
}

MainPanels::MainPanels(const MainWindowParts& parts, RowFit& titleRowFit, std::function<void()> showWelcome)
    : parts_(parts), titleRowFit_(titleRowFit), showWelcome_(std::move(showWelcome))
{
}

PlaybackSectionView* MainPanels::makePlaybackSection(QWidget* parent) const
{
    return new PlaybackSectionView(parts_.state, parts_.engine, titleRowFit_, parts_.timers, parent);
}

QWidget* MainPanels::makeShowList(QWidget* parent) const
{
    return new ShowListView(
        ShowListView::Parts{parts_.state, parts_.engine, parts_.store, parts_.midi, parts_.keys, showWelcome_}, parent);
}

QWidget* MainPanels::makeEditPanel(QWidget* parent) const
{
    return new EditPanelView(EditPanelView::Parts{parts_.state, parts_.engine, parts_.store, parts_.timecode,
                                                  openRouting_, routingAvailable_, nullptr, &parts_.keys},
                             parent);
}

QWidget* MainPanels::makeNotesPanel(QWidget* parent) const
{
    return new NotesPanelView(parent);
}

void MainPanels::setRoutingOpener(std::function<void()> open, std::function<bool()> available)
{
    openRouting_ = std::move(open);
    routingAvailable_ = std::move(available);
}

HelplineStripView* MainPanels::makeHelplineStrip(QWidget* parent) const
{
    return new HelplineStripView(parent);
}

} // namespace brevant
