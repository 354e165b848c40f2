/*
 * Builds the window that configures the stage display: a live preview, preset cards, and a
 * reorderable list with one StagePanelRow per panel. Controls write straight to
 * StageDisplaySettings and keep no copy of it; its panelsChanged signal leads to
 * StageConfigView::refresh, which brings rows and cards back in line. Refreshing must not write to
 * the settings, so the controls listen to signals that user actions alone emit. A drag takes the
 * other direction: the list changes first, and listReordered then carries its order into the
 * settings.
 */
#include "Views/StageDisplay/StageConfigWindow.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantMap>

#include "App/Help/HelplineText.h"
#include "App/StageDisplay/StageDisplaySettings.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/PanelSymbols.h"
#include "Views/Help/Helpline.h"
#include "Views/StageDisplay/StageDisplayWindow.h"
#include "Views/Support/ContentWindow.h"
#include "Views/Support/WindowHolder.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), static_cast<int>(view.size()));
}

// A symbol drawn by the panel symbol set, recoloured on demand.
class SymbolView : public QWidget {
public:
    SymbolView(QString name, QColor colour, QSize size, QWidget* parent = nullptr)
        : QWidget(parent), name_(std::move(name)), colour_(std::move(colour))
    {
        setFixedSize(size);
        // Mouse events fall through to the widget underneath, so a click on the symbol acts like a
        // click on the row.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    void setColour(const QColor& colour)
    {
        // Repaints only on a real change, as refresh sets the colour each time it runs.
        if (colour_ != colour) {
            colour_ = colour;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The symbol takes 80 % of the shorter side, centred: in an 18 by 18 widget it is 14.4
        // wide with margins of 1.8.
        const double side = std::min(width(), height()) * 0.8;
        paintPanelSymbol(
            painter, name_,
            QRectF(QPointF(0, 0), QSizeF(size()))
                .adjusted((width() - side) / 2, (height() - side) / 2, -(width() - side) / 2, -(height() - side) / 2),
            colour_);
    }

private:
    QString name_;
    QColor colour_;
};

// The preview's rounded corners and its hairline border, drawn over the view.
class PreviewOutline : public QWidget {
public:
    explicit PreviewOutline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents, true); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF all(rect());
        QPainterPath rounded;
        rounded.addRoundedRect(all, 6, 6);
        QPainterPath corners;
        corners.addRect(all);
        // Covers the four corners with the section's background colour, which makes the
        // rectangular view below look rounded without clipping it. The colour must stay the one
        // StageConfigView gives the preview section.
        painter.fillPath(corners.subtracted(rounded), Color::appBar());
        painter.setPen(QPen(Color::hairline(), 1));
        // Half a unit of inset keeps the 1-wide pen fully inside the widget, and the radius
        // shrinks by the same half, from 6 to 5.5.
        painter.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    }
};

// Stacks the outline over the stage view and keeps both at the frame's full size.
class PreviewFrame : public QWidget {
public:
    PreviewFrame(StageDisplayView* view, QWidget* parent)
        : QWidget(parent), view_(view), outline_(new PreviewOutline(this))
    {
        // The frame becomes the view's parent and so deletes it. The view joins after the outline
        // and would cover it, hence the raise below.
        view_->setParent(this);
        setFixedHeight(180);
        outline_->raise();
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        view_->setGeometry(rect());
        outline_->setGeometry(rect());
        outline_->raise();
    }

private:
    StageDisplayView* view_;
    PreviewOutline* outline_;
};

QLabel* sectionLabel(const QString& title, QWidget* parent)
{
    auto* label = new QLabel(parent);
    setSectionLabel(label, title, Foreground::secondary);
    return label;
}

// A plain 1-unit strip filled through its palette; without auto-fill the Window colour would not
// be painted.
QWidget* configDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Color::hairline());
    line->setPalette(palette);
    return line;
}

QString presetTitle(StageDisplaySettings::Preset preset)
{
    switch (preset) {
    case StageDisplaySettings::Preset::countdown:
        return QStringLiteral("Countdown");
    case StageDisplaySettings::Preset::stage:
        return QStringLiteral("Stage");
    case StageDisplaySettings::Preset::control:
        return QStringLiteral("Control");
    }
    return {};
}

QString presetDetail(StageDisplaySettings::Preset preset)
{
    switch (preset) {
    case StageDisplaySettings::Preset::countdown:
        return QStringLiteral("Just the time left, as large as it goes.");
    case StageDisplaySettings::Preset::stage:
        return QStringLiteral("The note, the cue name and the section, for a performer.");
    case StageDisplaySettings::Preset::control:
        return QStringLiteral("Timecode and what's coming next, for the desk.");
    }
    return {};
}

// Item data slot holding the panel as an int. It travels with the item in a drag, so listReordered
// can tell which panel sits where.
constexpr int panelRole = Qt::UserRole + 1;

} // namespace

// --- Panel row ---

StagePanelRow::StagePanelRow(StageDisplaySettings& settings, StagePanel panel, QWidget* parent)
    : QWidget(parent), settings_(settings), panel_(panel)
{
    Helpline::setHint(this, HelplineText::stagePanelRow());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 2, 12, 2);
    layout->setSpacing(8);

    auto* handle = new SymbolView(QStringLiteral("line.3.horizontal"), Color::tertiaryLabel(), {16, 16}, this);
    // Undoes what the SymbolView constructor set, because a widget transparent to the mouse would
    // not show its own tooltip. The handle does not process presses, so they pass on to its
    // parents.
    handle->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    handle->setToolTip(QStringLiteral("Drag to reorder"));
    layout->addWidget(handle);

    onSwitch_ = new QCheckBox(this);
    layout->addWidget(onSwitch_);
    const auto binding = settings_.binding(panel_);
    // clicked comes from the user alone; setChecked in refresh does not emit it, so a refresh
    // cannot write back. The binding is captured by value and stays usable after the constructor
    // returns.
    connect(onSwitch_, &QCheckBox::clicked, this,
            [binding](bool on) { binding.member(&StagePanelConfig::isOn).set(on); });

    symbol_ = new SymbolView(text(stagePanelSymbolName(panel)), Color::primaryLabel(), {18, 18}, this);
    layout->addWidget(symbol_);
    title_ = new QLabel(text(stagePanelTitle(panel)), this);
    layout->addWidget(title_);
    layout->addSpacing(8);
    layout->addStretch(1);

    sizeMenu_ = new QComboBox(this);
    sizeMenu_->setFixedWidth(96);
    // Both ends of the range are offered. The weight is stored as qlonglong, and refresh searches
    // with the same type so that findData matches.
    for (std::int64_t weight = StagePanelConfig::minWeight; weight <= StagePanelConfig::maxWeight; ++weight)
        sizeMenu_->addItem(text(stageWeightLabel(weight)), QVariant::fromValue<qlonglong>(weight));
    // activated, unlike currentIndexChanged, stays silent when refresh selects an entry from code.
    connect(sizeMenu_, &QComboBox::activated, this, [this, binding](int index) {
        // The second panel of a pair shows its leader's weight, so a choice made here must not
        // overwrite its own.
        if (settings_.isPairedAsSecond(panel_))
            return;
        binding.member(&StagePanelConfig::weight).set(sizeMenu_->itemData(index).toLongLong());
    });
    layout->addWidget(sizeMenu_);

    // The painter reads linkSymbol_ and linkTint_ each time it runs, so refresh can change the
    // look by setting those fields and calling update.
    linkButton_ = new IconButton(
        [this](QPainter& painter, const QRectF& rect, const QColor&) {
            paintPanelSymbol(painter, linkSymbol_, rect.adjusted(4, 4, -4, -4), linkTint_);
        },
        QString(), this);
    linkButton_->setFixedSize(24, 24);
    Helpline::setHint(linkButton_, HelplineText::stagePanelLink());
    // Reads the setting at the moment of the click rather than a captured value, so repeated
    // clicks keep toggling.
    connect(linkButton_, &QAbstractButton::clicked, this,
            [binding] { binding.member(&StagePanelConfig::sharesRowWithNext).set(!binding.get().sharesRowWithNext); });
    layout->addWidget(linkButton_);
    // An empty widget of the button's size takes its place when there is nothing to link to, which
    // keeps the size menus of different rows in one column.
    linkGap_ = new QWidget(this);
    linkGap_->setFixedSize(24, 24);
    layout->addWidget(linkGap_);
    setMinimumHeight(44);
    // Comes last because refresh touches the widgets created above.
    refresh();
}

// Copies the panel's current settings into the controls, most of them only where they differ. It
// can run at any time after construction and writes nothing back.
void StagePanelRow::refresh()
{
    const auto config = settings_.binding(panel_).get();
    const bool second = settings_.isPairedAsSecond(panel_);
    if (onSwitch_->isChecked() != config.isOn)
        onSwitch_->setChecked(config.isOn);
    // The cast holds because the constructor stores a SymbolView in symbol_.
    static_cast<SymbolView*>(symbol_)->setColour(config.isOn ? Color::primaryLabel() : Color::secondaryLabel());
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, config.isOn ? Color::primaryLabel() : Color::secondaryLabel());
    title_->setPalette(palette);

    // A second panel displays the weight of the row's first panel, while its own stays stored
    // unchanged. A weight missing from the menu gives index -1, which leaves the menu without a
    // selection.
    const std::int64_t shownWeight = second ? settings_.pairLeaderWeight(panel_) : config.weight;
    const int index = sizeMenu_->findData(QVariant::fromValue<qlonglong>(shownWeight));
    if (sizeMenu_->currentIndex() != index)
        sizeMenu_->setCurrentIndex(index);
    // Size applies to a panel that is switched on and leads its row or stands alone; otherwise the
    // menu is greyed out.
    sizeMenu_->setEnabled(config.isOn && !second);
    sizeMenu_->setToolTip(second ? QStringLiteral("Sized with its row's first panel") : QString());

    const auto target = settings_.linkTarget(panel_);
    // Exactly one of button and gap is visible.
    linkButton_->setVisible(target.has_value());
    linkGap_->setVisible(!target.has_value());
    if (target) {
        const QString targetTitle = text(stagePanelTitle(*target));
        linkSymbol_ = config.sharesRowWithNext ? QStringLiteral("link") : QStringLiteral("link.badge.plus");
        linkTint_ = config.sharesRowWithNext ? Color::accent() : Color::secondaryLabel();
        linkButton_->setToolTip(config.sharesRowWithNext
                                    ? QStringLiteral("Side by side with ") + targetTitle
                                          + QStringLiteral(" — click to separate")
                                    : QStringLiteral("Put beside ") + targetTitle + QStringLiteral(" in one row"));
        linkButton_->update();
    } else {
        linkSymbol_.clear();
    }
    // isPaired decides the background tint; the row repaints only when the answer changes.
    const bool tinted = settings_.isPaired(panel_);
    if (tinted != tinted_) {
        tinted_ = tinted;
        update();
    }
}

void StagePanelRow::paintEvent(QPaintEvent*)
{
    if (!tinted_)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(Color::accent(), 0.16));
}

// --- Settings view ---

StageConfigView::StageConfigView(PublishedState& appState, PlaybackEngine& engine, TimecodeController& timecode,
                                 StageDisplaySettings& settings, StageDisplayView::Clock clock, QWidget* parent)
    : QWidget(parent), settings_(settings)
{
    // Keeps the window large enough for the fixed preview, the cards and part of the list.
    setMinimumSize(480, 500);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Preview.
    auto* previewSection = new QWidget(this);
    previewSection->setAutoFillBackground(true);
    QPalette barPalette = previewSection->palette();
    barPalette.setColor(QPalette::Window, Color::appBar());
    previewSection->setPalette(barPalette);
    auto* previewColumn = new QVBoxLayout(previewSection);
    previewColumn->setContentsMargins(12, 12, 12, 12);
    previewColumn->setSpacing(4);
    auto* previewHeader = new QHBoxLayout;
    previewHeader->addWidget(sectionLabel(QStringLiteral("Preview"), previewSection));
    previewHeader->addStretch(1);
    auto* openDisplay = new QPushButton(QStringLiteral("Open Display"), previewSection);
    // The state, engine, timecode and settings are captured by reference and must outlive this
    // view; the clock is copied.
    connect(openDisplay, &QPushButton::clicked, this, [&appState, &engine, &timecode, &settings, clock] {
        StageDisplayWindowController::open(appState, engine, timecode, settings, clock);
    });
    previewHeader->addWidget(openDisplay);
    previewColumn->addLayout(previewHeader);
    // Created without a parent; the PreviewFrame on the next line adopts it.
    preview_ = new StageDisplayView(appState, engine, timecode, settings, true, clock);
    previewColumn->addWidget(new PreviewFrame(preview_, previewSection));
    root->addWidget(previewSection);
    root->addWidget(configDivider(this));

    // Presets.
    auto* presets = new QWidget(this);
    auto* presetColumn = new QVBoxLayout(presets);
    presetColumn->setContentsMargins(12, 12, 12, 12);
    presetColumn->setSpacing(4);
    presetColumn->addWidget(sectionLabel(QStringLiteral("Start From"), presets));
    auto* cardRow = new QHBoxLayout;
    cardRow->setSpacing(8);
    for (const auto preset : StageDisplaySettings::allPresets) {
        auto* card = new PresetCard(presetTitle(preset), presetDetail(preset), false, presets);
        // An equal share of the row each; the row as high as the tallest detail needs there.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        card->setSizePolicy(policy);
        // Applies the preset to the settings only. The card's active mark is set later, in
        // refresh, from what the settings report.
        connect(card, &QAbstractButton::clicked, this, [this, preset] { settings_.applyPreset(preset); });
        cardRow->addWidget(card, 1);
        // Kept in the order of allPresets, because refresh pairs cards and presets by index.
        cards_.push_back(card);
    }
    presetColumn->addLayout(cardRow);
    root->addWidget(presets);
    root->addWidget(configDivider(this));

    // Panels.
    auto* panelHeader = new QHBoxLayout;
    panelHeader->setContentsMargins(12, 12, 12, 4);
    panelHeader->addWidget(sectionLabel(QStringLiteral("Panels"), this));
    panelHeader->addStretch(1);
    auto* reset = new QPushButton(QStringLiteral("Reset"), this);
    connect(reset, &QPushButton::clicked, this, [this] { settings_.reset(); });
    panelHeader->addWidget(reset);
    root->addLayout(panelHeader);

    list_ = new QListWidget(this);
    // Rows can be dragged within this list but not to or from other widgets.
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSpacing(0);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAttribute(Qt::WA_TranslucentBackground, true);
    list_->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; padding-top: 8px; padding-bottom: 8px; }"));
    // After the drop has finished with the list, never inside it.
    connect(
        list_->model(), &QAbstractItemModel::rowsMoved, this, [this] { listReordered(); }, Qt::QueuedConnection);
    root->addWidget(list_, 1);

    auto* help = new QLabel(QStringLiteral("Drag a row to reorder it. Switch a panel off and the others grow into its "
                                           "space; the link joins two panels into one row."),
                            this);
    help->setWordWrap(true);
    help->setFont(Font::caption());
    QPalette helpPalette = help->palette();
    helpPalette.setColor(QPalette::WindowText, Color::secondaryLabel());
    help->setPalette(helpPalette);
    help->setContentsMargins(12, 12, 12, 12);
    root->addWidget(help);

    // A change made elsewhere, for instance by applying a preset, reaches the rows by this route
    // as well.
    connect(&settings_, &StageDisplaySettings::panelsChanged, this, [this] { refresh(); });
    rebuildRows();
    refresh();
}

// Searches the rows in list order and returns null when none shows the panel.
StagePanelRow* StageConfigView::row(StagePanel panel) const
{
    for (auto* row : rows())
        if (row->panel() == panel)
            return row;
    return nullptr;
}

// Lists the row widgets from top to bottom, leaving out items that have no StagePanelRow attached.
std::vector<StagePanelRow*> StageConfigView::rows() const
{
    std::vector<StagePanelRow*> result;
    for (int i = 0; i < list_->count(); ++i)
        if (auto* row = qobject_cast<StagePanelRow*>(list_->itemWidget(list_->item(i))))
            result.push_back(row);
    return result;
}

// Rebuilds the list from the settings. Clearing deletes the old row widgets, so pointers returned
// earlier by row or rows become invalid.
void StageConfigView::rebuildRows()
{
    list_->clear();
    for (const auto& config : settings_.panels()) {
        auto* item = new QListWidgetItem(list_);
        item->setData(panelRole, static_cast<int>(config.panel));
        // Without the drop flag, an item cannot be dropped onto another one, only between rows.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        auto* row = new StagePanelRow(settings_, config.panel);
        // The height is at least 44, the minimum the row sets for itself; the width of 0 keeps the
        // item from demanding horizontal space.
        item->setSizeHint(QSize(0, std::max(44, row->sizeHint().height())));
        // The list takes ownership of the row, which was created without a parent.
        list_->setItemWidget(item, row);
    }
}

void StageConfigView::listReordered()
{
    // The list's order after a drop, applied to the settings; each panel keeps its own setting.
    std::vector<StagePanelConfig> reordered;
    const auto& current = settings_.panels();
    for (int i = 0; i < list_->count(); ++i) {
        const auto panel = static_cast<StagePanel>(list_->item(i)->data(panelRole).toInt());
        // Finds the panel's existing configuration and appends it in list order: settings A, B, C
        // with a list showing C, A, B give C, A, B, each with its own values.
        for (const auto& config : current)
            if (config.panel == panel)
                reordered.push_back(config);
    }
    // A different count means that some item matched no panel or a panel has no item. Applying
    // that would lose or double a panel, so the list is brought back in line with the settings
    // instead.
    if (reordered.size() == current.size())
        settings_.setPanels(std::move(reordered));
    else
        refresh();
}

// Brings the whole view in line with the settings: first the set and order of rows, then their
// contents, then the preset cards.
void StageConfigView::refresh()
{
    const auto& panels = settings_.panels();
    // Equal counts are checked first, so the loop can index both sides; it stops at the first
    // mismatch. An item that has lost its row widget counts as a mismatch too.
    bool sameOrder = static_cast<std::size_t>(list_->count()) == panels.size();
    for (std::size_t i = 0; sameOrder && i < panels.size(); ++i) {
        auto* item = list_->item(static_cast<int>(i));
        sameOrder =
            item->data(panelRole).toInt() == static_cast<int>(panels[i].panel) && list_->itemWidget(item) != nullptr;
    }
    // Rebuilding destroys the row widgets, so it is kept for a changed order or a missing widget.
    // Switching, sizing or linking a panel keeps the rows and updates them in place.
    if (!sameOrder)
        rebuildRows();
    for (auto* row : rows())
        row->refresh();
    // At most one card matches; when the settings correspond to no preset, all cards are shown
    // inactive.
    const auto active = settings_.activePreset();
    for (std::size_t i = 0; i < cards_.size(); ++i)
        cards_[i]->setActive(active == StageDisplaySettings::allPresets[i]);
}

// --- Window ---

namespace StageConfigWindowController {
namespace {

// Created on first use and shared by later calls, so open works with the same holder throughout.
WindowHolder& holder()
{
    static WindowHolder instance;
    return instance;
}

} // namespace

QWidget* open(PublishedState& appState, PlaybackEngine& engine, TimecodeController& timecode,
              StageDisplaySettings& settings, StageDisplayView::Clock clock)
{
    const ContentWindowLook look{QStringLiteral("StageConfigWindow"), QStringLiteral("Stage Display Settings"),
                                 Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint, Color::appBackground(),
                                 contentSize};
    // The first lambda refers to open's parameters and moves the clock out, so it must run before
    // open returns and no more than once. The second centres the window on the screen that
    // mainWindowScreen names.
    return openContentWindow(
        holder(), look,
        [&]() -> QWidget* { return new StageConfigView(appState, engine, timecode, settings, std::move(clock)); },
        [](QWidget& window) { centreOnScreen(window, contentSize, StageDisplayWindowController::mainWindowScreen()); });
}

} // namespace StageConfigWindowController
} // namespace brevant
