#include "Views/Tools/AudioMatrixView.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QPaintEvent>
#include <cmath>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "Audio/Engine/Output/AudioDeviceCatalogue.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/FormControls/Segments.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

using G = MatrixGeometry;

QRectF toRectF(const G::Rect& r)
{
    return {r.x, r.y, r.w, r.h};
}

void drawRounded(QPainter& p, const QRectF& rect, double radius, const QColor& fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, radius, radius);
}

void drawStereoMono(QPainter& p, const QPointF& centre, bool stereo, const QColor& colour)
{
    const double d = 11;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 1.5));
    if (stereo) {
        p.drawEllipse(QRectF(centre.x() - d * 0.8, centre.y() - d / 2, d, d));
        p.drawEllipse(QRectF(centre.x() - d * 0.2, centre.y() - d / 2, d, d));
    } else {
        p.drawEllipse(QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d));
    }
}

void drawMark(QPainter& p, const QRectF& rect, bool stereo, const QColor& tint)
{
    drawRounded(p, rect, 6, tint);
    p.setPen(MatrixChrome::markGlyph());
    QFont font = p.font();
    font.setBold(true);
    if (!stereo) {
        QPen pen(MatrixChrome::markGlyph(), 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const QPointF c = rect.center();
        QPainterPath check;
        check.moveTo(c + QPointF(-4, 0));
        check.lineTo(c + QPointF(-1, 3));
        check.lineTo(c + QPointF(4, -3));
        p.drawPath(check);
        return;
    }
    font.setPixelSize(9);
    p.setFont(font);
    const QRectF left(rect.x(), rect.y(), rect.width() / 2, rect.height());
    const QRectF right(rect.center().x(), rect.y(), rect.width() / 2, rect.height());
    p.drawText(left, Qt::AlignCenter, QStringLiteral("L"));
    p.drawText(right, Qt::AlignCenter, QStringLiteral("R"));
}

QString elided(const QFontMetrics& metrics, const QString& text, int width)
{
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

// `over` laid on the opaque `under`: translucent fills of tall areas make the raster engine split
// them over its thread pool, so the column backdrop is filled with opaque colours instead.
QColor composed(const QColor& over, const QColor& under)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

struct BackdropColours {
    QColor band, pairOnBand, pairOnBackground, cellOnBand, cellOnBackground;
};

const BackdropColours& backdropColours()
{
    static const BackdropColours colours = [] {
        const QColor& background = Color::appBackground();
        const QColor band = composed(MatrixChrome::band(), background);
        return BackdropColours{band, composed(MatrixChrome::pairLine(), band),
                               composed(MatrixChrome::pairLine(), background), composed(MatrixChrome::cellLine(), band),
                               composed(MatrixChrome::cellLine(), background)};
    }();
    return colours;
}

// The LTC row's fixed "Mono", or a routing row's mono and stereo switches.
void paintWidthColumn(QPainter& p, const MatrixRow* row, double left, double top)
{
    if (!row) {
        p.setFont(Font::caption());
        p.setPen(Color::secondaryLabel());
        p.drawText(QRectF(left, top, G::widthColumn, G::rowHeight), Qt::AlignCenter, QStringLiteral("Mono"));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(row->followsMain() ? 0.4 : 1.0);
    for (int b = 0; b < 2; ++b) {
        const bool stereo = b == 1;
        const bool selected = row->stereo() == stereo;
        const QRectF button(left + b * G::widthButton + 2, top + 5, 30, 18);
        if (selected) {
            drawRounded(p, button, 6, Color::accent());
        } else {
            p.setPen(QPen(Color::hairline(), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        drawStereoMono(p, button.center(), stereo, selected ? QColor(Qt::black) : Color::secondaryLabel());
    }
    p.setOpacity(1);
}

} // namespace

// --- MatrixGridView ---

MatrixGridView::MatrixGridView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void MatrixGridView::setContent(Content content)
{
    content_ = std::move(content);
    geometry_ = MatrixGeometry(std::int64_t(content_.rows.size()), content_.channelCount, content_.ltcRow);
    hovered_ = {};
    const QSize size(int(std::ceil(geometry_.totalWidth())), int(std::ceil(geometry_.totalHeight())));
    setFixedSize(size);
    update();
}

QSize MatrixGridView::sizeHint() const
{
    return {int(std::ceil(geometry_.totalWidth())), int(std::ceil(geometry_.totalHeight()))};
}

QRect MatrixGridView::rectFor(const MatrixGeometry::Hit& hit) const
{
    return toRectF(geometry_.rectOf(hit)).toAlignedRect().adjusted(-1, -1, 1, 1);
}

bool MatrixGridView::enabledAt(const MatrixGeometry::Hit& hit) const
{
    if (hit.part == G::Part::none || hit.row < 0)
        return false;
    const bool ltc = content_.ltcRow && hit.row == geometry_.rowCount() - 1;
    if (ltc)
        return hit.part == G::Part::channel && !content_.showsBackup && !content_.occupied.count(hit.channel);
    const MatrixRow& row = content_.rows[std::size_t(hit.row)];
    switch (hit.part) {
    case G::Part::channel:
        return !MatrixClicks::channelDisabled(row, hit.channel, content_.channelCount);
    case G::Part::mainCell:
        return !row.isMainRow();
    case G::Part::monoButton:
    case G::Part::stereoButton:
        return !row.followsMain();
    case G::Part::none:
        break;
    }
    return false;
}

void MatrixGridView::setHovered(const MatrixGeometry::Hit& hit)
{
    if (hit == hovered_)
        return;
    // Only the two cells repaint.
    if (hovered_.part != G::Part::none)
        update(rectFor(hovered_));
    hovered_ = hit;
    if (hovered_.part != G::Part::none)
        update(rectFor(hovered_));
}

void MatrixGridView::mouseMoveEvent(QMouseEvent* event)
{
    const auto hit = geometry_.hit(event->position().x(), event->position().y());
    setHovered(hit.part == G::Part::channel || hit.part == G::Part::mainCell ? hit : MatrixGeometry::Hit{});
}

void MatrixGridView::leaveEvent(QEvent* event)
{
    setHovered({});
    QWidget::leaveEvent(event);
}

void MatrixGridView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    clickAt(event->position());
}

void MatrixGridView::clickAt(QPointF point)
{
    const auto hit = geometry_.hit(point.x(), point.y());
    if (!enabledAt(hit))
        return;
    if (content_.ltcRow && hit.row == geometry_.rowCount() - 1) {
        if (onLtcChannel)
            onLtcChannel(hit.channel);
        return;
    }
    // A copy: the write may replace the content.
    const MatrixRow row = content_.rows[std::size_t(hit.row)];
    LaneRouting routing;
    switch (hit.part) {
    case G::Part::channel:
        routing = MatrixClicks::channel(row, hit.channel);
        break;
    case G::Part::mainCell:
        routing = MatrixClicks::mainCell(row);
        break;
    case G::Part::monoButton:
    case G::Part::stereoButton:
        routing = MatrixClicks::width(row, hit.part == G::Part::stereoButton, content_.channelCount);
        break;
    case G::Part::none:
        return;
    }
    if (onWrite)
        onWrite(row, routing);
}

bool MatrixGridView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto hit = geometry_.hit(help->pos().x(), help->pos().y());
        if (hit.part == G::Part::monoButton || hit.part == G::Part::stereoButton) {
            const bool ltc = content_.ltcRow && hit.row == geometry_.rowCount() - 1;
            if (!ltc) {
                QToolTip::showText(help->globalPos(),
                                   hit.part == G::Part::monoButton ? QStringLiteral("Mono") : QStringLiteral("Stereo"),
                                   this, rectFor(hit));
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void MatrixGridView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paintGrid(painter, event->rect());
}

void MatrixGridView::paintGrid(QPainter& p, const QRect& exposed) const
{
    // Whole pixels: without antialiasing an opaque fill is a plain memory fill, not rasterised spans.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(exposed, Color::appBackground());
    p.setRenderHint(QPainter::Antialiasing, true);
    const double pad = G::padding;
    const double width = geometry_.blockWidth();
    const double height = geometry_.blockHeight();
    const std::int64_t channels = content_.channelCount;
    // Only the columns the exposed area reaches.
    const auto firstChannel = std::clamp<std::int64_t>(
        std::int64_t(std::floor((exposed.left() - pad - G::channelsLeft) / G::cellWidth)), 0, channels);
    const auto lastChannel = std::clamp<std::int64_t>(
        std::int64_t(std::ceil((exposed.right() + 1 - pad - G::channelsLeft) / G::cellWidth)), 0, channels);

    // Column backdrop, over the opaque background just filled; only the exposed rows of it.
    const double mainLeft = pad + G::labelWidth + G::widthColumn + G::widthGap;
    const double backdropTop = std::max(pad, double(exposed.top()));
    const double backdropHeight = std::min(pad + height, double(exposed.bottom() + 1)) - backdropTop;
    const auto reaches = [&exposed](double left, double right) {
        return right > exposed.left() && left < exposed.right() + 1;
    };
    const BackdropColours& backdrop = backdropColours();
    p.setRenderHint(QPainter::Antialiasing, false);
    if (backdropHeight > 0) {
        if (reaches(mainLeft, mainLeft + G::mainColumn)) {
            p.fillRect(QRectF(mainLeft, backdropTop, G::mainColumn, backdropHeight), backdrop.band);
            p.fillRect(QRectF(mainLeft, backdropTop, 1, backdropHeight), backdrop.pairOnBand);
        }
        for (std::int64_t c = firstChannel; c < lastChannel; ++c) {
            const double x = pad + G::channelLeft(c);
            const bool banded = (c / 2) % 2 == 0;
            if (banded)
                p.fillRect(QRectF(x, backdropTop, G::cellWidth, backdropHeight), backdrop.band);
            const QColor& line = c % 2 == 0 ? (banded ? backdrop.pairOnBand : backdrop.pairOnBackground)
                                            : (banded ? backdrop.cellOnBand : backdrop.cellOnBackground);
            p.fillRect(QRectF(x, backdropTop, 1, backdropHeight), line);
        }
        if (reaches(pad + width, pad + width + 1))
            p.fillRect(QRectF(pad + width, backdropTop, 1, backdropHeight), backdrop.pairOnBackground);
    }

    // Column header.
    const QFont& label = Font::sectionLabel();
    p.setFont(label);
    p.setPen(Color::secondaryLabel());
    if (exposed.top() < pad + G::rowHeight) {
        p.drawText(QRectF(pad + 12, pad, G::labelWidth - 12, G::rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("OUTPUT"));
        p.drawText(QRectF(pad + G::labelWidth, pad, G::widthColumn, G::rowHeight), Qt::AlignCenter,
                   QStringLiteral("WIDTH"));
        p.drawText(QRectF(mainLeft, pad, G::mainColumn, G::rowHeight), Qt::AlignCenter, QStringLiteral("MAIN"));
        p.setFont(Font::readout());
        for (std::int64_t c = firstChannel; c < lastChannel; ++c)
            p.drawText(QRectF(pad + G::channelLeft(c), pad, G::cellWidth, G::rowHeight), Qt::AlignCenter,
                       QString::number(c + 1));
    }

    const QFont& small = Font::captionSmall();
    const QFontMetrics rowTitleMetrics(Font::rowTitle());
    const QFontMetrics bodyMetrics(Font::bodyText());
    const QFontMetrics smallMetrics(small);
    const double rowTitleHeight = QFontMetricsF(Font::rowTitle()).height();
    const double bodyHeight = QFontMetricsF(Font::bodyText()).height();
    const double smallHeight = QFontMetricsF(small).height();
    const auto rowCount = geometry_.rowCount();
    for (std::int64_t r = 0; r < rowCount; ++r) {
        const auto& band = geometry_.band(r);
        const double top = pad + band.top;
        if (top > exposed.bottom() + 1)
            break;
        if (top + G::rowHeight + band.lineHeight < exposed.top())
            continue;
        const bool ltc = content_.ltcRow && r == rowCount - 1;
        const MatrixRow* row = ltc ? nullptr : &content_.rows[std::size_t(r)];
        const QColor tint = ltc ? Color::marker() : content_.tints[std::size_t(r)];

        // Rule below the row.
        if (band.lineHeight > 0)
            p.fillRect(QRectF(pad, top + G::rowHeight, width, band.lineHeight),
                       band.lineHeight > 1 ? MatrixChrome::separator() : MatrixChrome::rowLine());

        // Label column; a hover repaint reaches the cells only and lays no label out again.
        if (reaches(pad, pad + G::labelWidth)) {
            p.setRenderHint(QPainter::Antialiasing, true);
            drawRounded(p, QRectF(pad, top + 5, 4, 18), 2, tint);
            const double textLeft = pad + 12;
            const int textWidth = int(G::labelWidth - 12);
            const QString title = ltc ? QStringLiteral("Timecode (LTC)") : QString::fromStdString(row->label);
            const bool mainRow = row && row->isMainRow();
            const QFont& titleFont = mainRow ? Font::rowTitle() : Font::bodyText();
            const QFontMetrics& titleMetrics = mainRow ? rowTitleMetrics : bodyMetrics;
            bool warn = false;
            std::optional<std::string> subtitle;
            if (ltc) {
                subtitle = content_.ltcSubtitle;
                warn = content_.ltcSharesChannel;
            } else {
                subtitle = matrixRowSubtitle(*row, warn);
            }
            const double titleHeight = mainRow ? rowTitleHeight : bodyHeight;
            const double subHeight = subtitle ? smallHeight : 0;
            const double textTop = top + (G::rowHeight - titleHeight - subHeight) / 2;
            p.setFont(titleFont);
            p.setPen(Color::primaryLabel());
            p.drawText(QRectF(textLeft, textTop, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       elided(titleMetrics, title, textWidth));
            if (subtitle) {
                p.setFont(small);
                p.setPen(warn ? Color::warning() : Color::tertiaryLabel());
                p.drawText(QRectF(textLeft, textTop + titleHeight, textWidth, subHeight),
                           Qt::AlignLeft | Qt::AlignVCenter,
                           elided(smallMetrics, QString::fromStdString(*subtitle), textWidth));
            }
        }

        // Width column.
        if (reaches(pad + G::labelWidth, pad + G::labelWidth + G::widthColumn))
            paintWidthColumn(p, row, pad + G::labelWidth, top);

        // Main column.
        p.setRenderHint(QPainter::Antialiasing, true);
        if (row && !row->isMainRow() && row->followsMain() && reaches(mainLeft, mainLeft + G::mainColumn))
            drawMark(p, QRectF(mainLeft + (G::mainColumn - 18) / 2, top + 5, 18, 18), false, Color::lane());

        // Channel cells.
        for (std::int64_t c = firstChannel; c < lastChannel; ++c) {
            const bool disabled = ltc ? (content_.showsBackup || content_.occupied.count(c) > 0)
                                      : MatrixClicks::channelDisabled(*row, c, channels);
            if (disabled)
                p.fillRect(QRectF(pad + G::channelLeft(c), top, G::cellWidth, G::rowHeight),
                           MatrixChrome::unavailable());
        }
        std::optional<RowRoute> mark;
        if (ltc)
            mark = RowRoute{content_.ltcChannel, false};
        else if (const auto route = row->routing.route())
            mark = route;
        if (mark && mark->channel < channels) {
            const double w = mark->stereo ? 46 : 18;
            drawMark(p, QRectF(pad + G::channelsLeft + double(mark->channel) * G::cellWidth + 5, top + 5, w, 18),
                     mark->stereo, ltc ? Color::marker() : Color::lane());
        }
    }

    // Hover outline over an enabled cell.
    if (enabledAt(hovered_)) {
        const QRectF cell = toRectF(geometry_.rectOf(hovered_));
        const QRectF square(cell.center().x() - 9, cell.center().y() - 9, 18, 18);
        p.setPen(QPen(MatrixChrome::hover(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

// --- AudioMatrixView ---

AudioMatrixView::AudioMatrixView(const AppObjects& objects, std::shared_ptr<AudioDeviceCatalogue> catalogue,
                                 QWidget* parent)
    : QWidget(parent), objects_(objects), catalogue_(std::move(catalogue))
{
    setMinimumSize(560, 300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, Color::appBar());
    header->setPalette(headerPalette);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 8, 16, 8);
    headerColumn->setSpacing(4);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    headerColumn->addLayout(headerRow);
    headerWrap_ = new QHBoxLayout;
    headerWrap_->setSpacing(8);
    headerWrap_->addStretch(1);
    headerColumn->addLayout(headerWrap_);
    headerRow_ = headerRow;
    auto* dot = new QWidget(header);
    dot->setFixedSize(7, 7);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(Color::lane().name()));
    headerRow->addWidget(dot);
    auto* title = new QLabel(header);
    setSectionLabel(title, QStringLiteral("Routing"), Foreground::secondary);
    headerRow->addWidget(title);
    // Joined segments, the chosen side lit.
    picker_ =
        segmentedButtons(header, headerRow, {{QStringLiteral("Main Device"), 0}, {QStringLiteral("Backup Device"), 1}});
    const QString pickerHelp =
        QStringLiteral("The main device's routing, and the one the backup device plays after a failover.");
    for (auto* button : picker_->buttons())
        button->setToolTip(pickerHelp);
    picker_->button(0)->setChecked(true);
    connect(picker_, &QButtonGroup::idClicked, this, [this](int id) { setShowsBackup(id == 1); });
    status_ = makeLabel(QString(), Font::caption(), Color::secondaryLabel(), header);
    headerRow->addWidget(status_);
    badge_ = makeLabel(QStringLiteral("IN USE"), Font::badge(), Color::secondaryLabel(), header);
    badge_->setFixedHeight(14);
    badge_->setContentsMargins(4, 0, 4, 0);
    headerRow->addWidget(badge_);
    headerRow->addStretch(1);
    headerTools_ = new QWidget(header);
    auto* tools = new QHBoxLayout(headerTools_);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(8);
    tools->addWidget(makeLabel(QStringLiteral("Device: Settings → Audio"), Font::captionSmall(), Color::tertiaryLabel(),
                               headerTools_));
    auto* refreshButton = new QPushButton(QStringLiteral("Refresh"), headerTools_);
    refreshButton->setFlat(true);
    refreshButton->setFont(Font::caption());
    connect(refreshButton, &QPushButton::clicked, this, &AudioMatrixView::refreshDevices);
    tools->addWidget(refreshButton);
    headerRow->addWidget(headerTools_);
    column->addWidget(header);

    sourceBar_ = new QWidget(this);
    auto* sourceRow = new QHBoxLayout(sourceBar_);
    sourceRow->setContentsMargins(16, 8, 16, 8);
    sourceRow->setSpacing(12);
    source_ = makeLabel(QString(), Font::captionSmall(), Color::secondaryLabel(), sourceBar_);
    source_->setWordWrap(true);
    sourceRow->addWidget(source_, 1);
    useAutomatic_ = new QPushButton(QStringLiteral("Use Automatic"), sourceBar_);
    useAutomatic_->setFont(Font::caption());
    useAutomatic_->setToolTip(
        QStringLiteral("Drop this device's own routing; it plays the show's routing fitted to its channels."));
    connect(useAutomatic_, &QPushButton::clicked, this, &AudioMatrixView::useAutomatic);
    sourceRow->addWidget(useAutomatic_, 0, Qt::AlignTop);
    column->addWidget(sourceBar_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scrolled = new QWidget;
    auto* scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(0, 0, 0, 0);
    scrolledColumn->setSpacing(0);
    scrolledColumn->setSizeConstraint(QLayout::SetFixedSize);
    grid_ = new MatrixGridView(scrolled);
    scrolledColumn->addWidget(grid_);
    ltcNote_ =
        makeLabel(QStringLiteral("Timecode is on a different output device — set its channel in Settings → Audio."),
                  Font::captionSmall(), Color::tertiaryLabel(), scrolled);
    ltcNote_->setContentsMargins(12, 0, 12, 12);
    scrolledColumn->addWidget(ltcNote_);
    scroll_->setWidget(scrolled);
    column->addWidget(scroll_, 1);

    empty_ = new EmptyStateView(QStringLiteral("No backup device set"),
                                QStringLiteral("Choose one in Settings → Audio → Backup; its routing is set here."),
                                std::nullopt, this);
    column->addWidget(empty_, 1);

    grid_->onWrite = [this](const MatrixRow& row, const LaneRouting& routing) { write(row, routing); };
    grid_->onLtcChannel = [this](std::int64_t channel) {
        if (objects_.timecode)
            objects_.timecode->setLtcChannel(channel);
    };

    connect(&historyOf(*objects_.appState), &ShowHistory::showChanged, this, &AudioMatrixView::refresh);
    connect(objects_.engine, &PlaybackEngine::outputDeviceUIDChanged, this, &AudioMatrixView::refresh);
    connect(objects_.engine, &PlaybackEngine::backupOutputDeviceUIDChanged, this, &AudioMatrixView::refresh);
    connect(objects_.engine, &PlaybackEngine::adoptedDeviceChanged, this, &AudioMatrixView::refresh);
    if (objects_.timecode)
        connect(objects_.timecode, &TimecodeController::ltcChanged, this, &AudioMatrixView::refresh);
    refresh();
}

QAbstractButton* AudioMatrixView::deviceButton(bool backup) const
{
    return picker_->button(backup ? 1 : 0);
}

RoutingMatrixModel AudioMatrixView::model() const
{
    RoutingMatrixInputs in;
    in.show = &historyOf(*objects_.appState).show();
    in.outputDeviceUID = objects_.engine->outputDeviceUID();
    in.backupOutputDeviceUID = objects_.engine->backupOutputDeviceUID();
    if (objects_.timecode) {
        in.ltcEnabled = objects_.timecode->ltcEnabled();
        in.ltcDeviceUID = objects_.timecode->ltcDeviceUID();
        in.ltcChannel = objects_.timecode->ltcChannel();
    }
    in.devices = devices_;
    in.showsBackup = showsBackup_;
    in.catalogue = catalogue_.get();
    return RoutingMatrixModel(std::move(in));
}

void AudioMatrixView::setShowsBackup(bool backup)
{
    if (showsBackup_ == backup)
        return;
    showsBackup_ = backup;
    refresh();
}

void AudioMatrixView::refreshDevices()
{
    devices_ = catalogue_ ? catalogue_->devices(AudioScope::output) : std::vector<AudioDevice>{};
    refresh();
}

void AudioMatrixView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (appeared_)
        return;
    appeared_ = true;
    devices_ = catalogue_ ? catalogue_->devices(AudioScope::output) : std::vector<AudioDevice>{};
    if (objects_.engine->playsOnBackup())
        showsBackup_ = true;
    refresh();
}

void AudioMatrixView::write(const MatrixRow& row, const LaneRouting& routing)
{
    const RoutingMatrixModel m = model();
    if (auto next =
            RoutingMatrixWriter::write(historyOf(*objects_.appState).show(), row, routing, m.shownKey(), !showsBackup_))
        historyOf(*objects_.appState).setShow(std::move(*next));
    // Also when nothing changed: a loaded cue plays through the routing now in force.
    objects_.engine->syncLoadedCue(historyOf(*objects_.appState).show());
}

void AudioMatrixView::useAutomatic()
{
    if (const auto key = model().shownKey())
        historyOf(*objects_.appState).lanes().removeDeviceRouting(*key);
    objects_.engine->syncLoadedCue(historyOf(*objects_.appState).show());
}

void AudioMatrixView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeHeaderTools();
}

void AudioMatrixView::placeHeaderTools()
{
    const QMargins margins = headerRow_->parentWidget()->layout()->contentsMargins();
    const int rowWidth = headerRow_->sizeHint().width() + margins.left() + margins.right()
                         + (toolsInRow_ ? 0 : headerRow_->spacing() + headerTools_->sizeHint().width());
    const bool inRow = width() >= rowWidth;
    if (inRow == toolsInRow_)
        return;
    toolsInRow_ = inRow;
    if (inRow) {
        headerWrap_->removeWidget(headerTools_);
        headerRow_->addWidget(headerTools_);
    } else {
        headerRow_->removeWidget(headerTools_);
        headerWrap_->addWidget(headerTools_);
    }
}

void AudioMatrixView::refresh()
{
    const RoutingMatrixModel m = model();
    picker_->button(showsBackup_ ? 1 : 0)->setChecked(true);

    bool warn = false;
    status_->setText(QString::fromStdString(m.deviceStatus(warn)));
    QPalette statusPalette = status_->palette();
    statusPalette.setColor(QPalette::WindowText, warn ? Color::warning() : Color::secondaryLabel());
    status_->setPalette(statusPalette);

    const auto key = m.shownKey();
    const auto& adopted = objects_.engine->adoptedDevice();
    const bool inUse = key && adopted && adopted->uid == key->uid;
    badge_->setVisible(inUse);
    if (inUse) {
        const QColor text = showsBackup_ ? Color::warning() : Color::secondaryLabel();
        const QColor fill = showsBackup_ ? withOpacity(Color::warning(), 0.14) : withOpacity(Qt::white, 0.14);
        badge_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px;")
                                  .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
        badge_->setToolTip(showsBackup_
                               ? QStringLiteral("Playing on the backup device — the main device is not connected.")
                               : QStringLiteral("Playing on this device."));
    }

    sourceBar_->setVisible(key.has_value());
    scroll_->setVisible(key.has_value());
    empty_->setVisible(!key);
    if (!key)
        return;
    source_->setText(QString::fromStdString(m.sourceText()));
    useAutomatic_->setVisible(m.source() == RoutingTable::Source::own);

    MatrixGridView::Content content;
    content.rows = m.rows();
    content.tints.reserve(content.rows.size());
    for (const auto& row : content.rows) {
        if (row.laneIndex)
            content.tints.push_back(historyOf(*objects_.appState).lanes().laneColor(*row.laneIndex));
        else
            content.tints.push_back(row.isPlaylist ? Color::playlist() : Color::accent());
    }
    content.channelCount = m.channelCount();
    content.showsBackup = showsBackup_;
    content.ltcRow = m.ltcOnThisDevice();
    content.ltcChannel = objects_.timecode ? objects_.timecode->ltcChannel() : 0;
    content.ltcSubtitle = m.ltcSubtitle(warn);
    content.ltcSharesChannel = warn;
    content.occupied = m.shownRouting().occupiedChannels();
    grid_->setContent(std::move(content));
    ltcNote_->setVisible(m.showsLtcNote());
    placeHeaderTools();
}

} // namespace brevant
