/*
 * Builds the Click and Guide Lane groups of a cue's edit page and starts the renders behind them.
 * Most rows read the show through bindings that find the cue again by ID, and refresh() works out
 * from the cue, its lanes and the running renders what is visible, enabled and worded how. Renders
 * go through a GeneratedLaneRenders shared by all groups of the same ShowHistory; its changed
 * signal brings every open group back to refresh(). The small status view draws a symbol and a
 * word side by side.
 */
#include "Views/EditPanelView/Lanes/GeneratedLanesGroup.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowRenders.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/EditPanelView/EditPanelHints.h"
#include "Views/EditPanelView/Lanes/GuideVoiceLinkRow.h"
#include "Views/EditPanelView/Lanes/LaneListLogic.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/GuideVoiceSettings/GuideVoiceSettings.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

using Kind = GeneratedAudio::Kind;

QLabel* caption(QWidget* parent, const QString& text = {})
{
    QLabel* label = makeLabel(text, Font::captionSmall(), Color::secondaryLabel(), parent);
    label->setWordWrap(true);
    return label;
}

QLabel* callout(QWidget* parent)
{
    QLabel* label = makeLabel(QString(), Font::caption(), Color::primaryLabel(), parent);
    label->setWordWrap(true);
    QColor fill = Color::caution();
    fill.setAlphaF(0.12f);
    QColor border = Color::caution();
    border.setAlphaF(0.4f);
    // The colours are written with their alpha (HexArgb), since the plain form of the name would
    // drop it and paint the box solid.
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; "
                                        "padding: 4px 8px; }")
                             .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    return label;
}

RenderStatusView* statusLabel(QWidget* parent)
{
    return new RenderStatusView(parent);
}

void showStatus(RenderStatusView* label, const Lane* lane, bool outOfDate)
{
    const lanerules::RenderStatus status = lanerules::renderStatus(lane, outOfDate);
    label->setStatus(lanerules::statusSymbol(status), lanerules::statusWord(status));
    label->setToolTip(lanerules::statusTooltip(status));
    // An outdated render gets the marker colour and the other states the secondary one, faded to
    // 60% when nothing has been created yet.
    QColor tint = status == lanerules::RenderStatus::needsUpdate ? Color::marker() : Color::secondaryLabel();
    if (status == lanerules::RenderStatus::notCreated)
        tint.setAlphaF(0.6f);
    setForegroundColor(label, QPalette::WindowText, tint);
}

// The pointer leads into the cue's own lane list, so it holds only as long as that list is not
// changed. No ID and an unknown ID both give null.
const Lane* laneWithID(const Track& cue, const std::optional<Uuid>& id)
{
    if (!id)
        return nullptr;
    for (const Lane& lane : cue.lanes)
        if (lane.id == *id)
            return &lane;
    return nullptr;
}

// The click lane is found by position: the show's click slot is used as an index into the cue's
// lanes. A cue may have fewer lanes than the show has slots; with slot 3 and three lanes (0 to 2)
// there is none.
std::optional<Uuid> clickLaneID(const Show& show, const Track& cue)
{
    const auto slot = show.slotIndex(Kind::click);
    if (!slot || *slot >= cue.lanes.size())
        return std::nullopt;
    return cue.lanes[*slot].id;
}

// Unlike the click lane, this one is found by what it holds: the first lane with generated audio
// of the kind, whatever its slot.
const Lane* generatedLane(const Track& cue, Kind kind)
{
    for (const Lane& lane : cue.lanes)
        if (lane.generated && lane.generated->kind == kind)
            return &lane;
    return nullptr;
}

// Follows the kind's slot, which may come and go while the group stands.
Binding<bool> hiddenBinding(ShowHistory& state, Kind kind)
{
    ShowHistory* app = &state;
    const auto slotID = [app, kind]() -> std::optional<Uuid> {
        const Show& show = app->show();
        const auto slot = show.slotIndex(kind);
        if (!slot || *slot >= show.laneLayout.size())
            return std::nullopt;
        return show.laneLayout[*slot].id;
    };
    // While the kind has no slot the switch reads as off and a change is dropped, as there is no
    // lane to hide.
    return Binding<bool>(
        [app, slotID] {
            const auto id = slotID();
            return id && app->show().laneIsHiddenInShowMode(*id);
        },
        [app, slotID](const bool& on) {
            if (const auto id = slotID())
                app->lanes().setLaneHiddenInShowMode({*id}, on);
        });
}

} // namespace

RenderStatusView::RenderStatusView(QWidget* parent) : QWidget(parent)
{
    setFont(Font::caption());
    // Fixed both ways, so the layout gives the view exactly its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RenderStatusView::setStatus(const QString& symbol, const QString& text)
{
    if (symbol == symbol_ && text == text_)
        return;
    symbol_ = symbol;
    text_ = text;
    // The width depends on the text, so the layout has to ask for the size again; a repaint alone
    // could cut off a longer word.
    updateGeometry();
    update();
}

QSize RenderStatusView::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int side = static_cast<int>(std::ceil(Glyphs::side(font())));
    // Symbol, a gap of 4, the text and one spare pixel. A symbol side of 11.5 rounds up to 12, so
    // a text 50 wide asks for 12 + 4 + 50 + 1 = 67. The height is that of the taller of the two.
    return {side + 4 + metrics.horizontalAdvance(text_) + 1, std::max(side, metrics.height())};
}

void RenderStatusView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    const double side = Glyphs::side(font());
    // The symbol is centred vertically by its unrounded side, and the text starts 4 past it,
    // matching the gap in sizeHint().
    Glyphs::paint(painter, symbol_, QRectF(0, (height() - side) / 2, side, side), ink);
    painter.setPen(ink);
    painter.drawText(QRectF(side + 4, 0, width() - side - 4, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// One tracker per ShowHistory, made on first use and kept as its direct child. The state owns it,
// so the marks of a running render survive the page that started it, and the next page for the cue
// finds the same ones.
GeneratedLaneRenders& GeneratedLanesGroup::renders(ShowHistory& state)
{
    if (auto* found = state.findChild<GeneratedLaneRenders*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new GeneratedLaneRenders(&state);
}

GuideVoiceList& GeneratedLanesGroup::voices(ShowHistory& state)
{
    return GuideVoiceList::of(state);
}

// State, engine and store are kept by reference and must outlive the group. The bindings capture a
// pointer to the state and a copy of the cue ID, and look the cue up on each read, so they follow
// edits that replace its value.
GeneratedLanesGroup::GeneratedLanesGroup(ShowHistory& state, PlaybackEngine& engine, WaveformStore& store,
                                         const Uuid& cueID, GuideVoiceLinkRow::SettingsOpener settings, QWidget* parent)
    : QWidget(parent), state_(state), engine_(engine), store_(store), cueID_(cueID), renders_(renders(state))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    ShowHistory* app = &state_;
    const Uuid id = cueID_;
    // Read in place: a copy of the whole cue per read was a large share of building the page.
    const auto cue = [app, id]() -> const Track& {
        // Static, because the lambda returns a reference: a cue that has left the show reads as
        // this empty one.
        static const Track none;
        const Track* t = app->show().tracks.find(id);
        return t ? *t : none;
    };

    // --- Click ---
    click_ = new InspectorGroup(QStringLiteral("Click"), std::nullopt, Color::generatedLane(), this);
    clickSwitch_ = new SwitchRow(QStringLiteral("Click"),
                                 Binding<bool>([cue] { return cue().liveClickEnabled; },
                                               [app, id](const bool& on) { app->renders().setLiveClick(id, on); }));
    editHints::attach(clickSwitch_, "editLiveClick");
    // The choice is not stored anywhere; it is read off the content of the click lane. Choosing an
    // entry therefore acts on the lane, by removing its render or starting a new one.
    source_ = new MenuRow(QStringLiteral("Source"),
                          Binding<QVariant>(
                              [app, id] {
                                  const Track* t = app->show().tracks.find(id);
                                  return QVariant(int(t ? clickSourceOf(laneWithID(*t, clickLaneID(app->show(), *t)))
                                                        : ClickSource::live));
                              },
                              [this](const QVariant& tag) { chooseClickSource(ClickSource(tag.toInt())); }),
                          {});
    editHints::attach(source_, "editClickSource");
    precondition_ = callout(click_);
    precondition_->setText(QStringLiteral("⚠ Needs a beat grid — switch on the cue's grid first."));
    sourceCaption_ = caption(click_);
    clickStatus_ = statusLabel(click_);
    auto* clickStatusRow = new FormRow(QStringLiteral("Status"), std::nullopt, clickStatus_);
    editHints::attach(clickStatusRow, "editGeneratedLaneStatus");
    clickStatusRow_ = clickStatusRow;
    updateClick_ = new QPushButton(QStringLiteral("Update Click Lane"));
    // Updating means choosing the present source again, which renders the same kind of click anew.
    // The lane is read at the time of the click, not when the button was made.
    connect(updateClick_, &QPushButton::clicked, this, [this] {
        const Track* t = state_.show().tracks.find(cueID_);
        if (t)
            chooseClickSource(clickSourceOf(laneWithID(*t, clickLaneID(state_.show(), *t))));
    });
    removeClick_ = new QPushButton(QStringLiteral("Remove Click Audio"));
    // The lane in the click slot is unlinked by its ID. This is the way out for audio the Source
    // menu cannot replace, since that menu is disabled for it.
    connect(removeClick_, &QPushButton::clicked, this, [this] {
        const Track* t = state_.show().tracks.find(cueID_);
        if (const auto lane = t ? clickLaneID(state_.show(), *t) : std::nullopt)
            state_.lanes().unlinkLanes(cueID_, {*lane}, &engine_);
    });
    rate_ =
        new MenuRow(QStringLiteral("Rate"),
                    Binding<QVariant>([cue] { return QVariant(cue().clickRate); },
                                      [app, id](const QVariant& v) { app->renders().setClickRate(id, v.toDouble()); }),
                    {});
    editHints::attach(rate_, "editClickRate");
    countInMenu_ =
        new MenuRow(QStringLiteral("Count-In"),
                    Binding<QVariant>([cue] { return QVariant(qlonglong(cue().countInChoice())); },
                                      [app, id](const QVariant& v) {
                                          // Tags below zero are no choice and leave the cue as it
                                          // is. Zero is stored as nullopt, and a positive tag such
                                          // as 2 as that number of bars.
                                          const qlonglong bars = v.toLongLong();
                                          if (bars < 0)
                                              return;
                                          app->renders().setCountIn(id, bars == 0 ? std::nullopt
                                                                                  : std::optional<std::int64_t>(bars));
                                      }),
                    {});
    editHints::attach(countInMenu_, "editCountIn");
    countIn_ = caption(click_);
    hideClick_ = new SwitchRow(QStringLiteral("Hide Click Lane in Show Mode"), hiddenBinding(state_, Kind::click));
    editHints::attach(hideClick_, "editHideGeneratedLane");
    for (QWidget* row :
         {static_cast<QWidget*>(clickSwitch_), static_cast<QWidget*>(source_), static_cast<QWidget*>(precondition_),
          static_cast<QWidget*>(sourceCaption_), static_cast<QWidget*>(clickStatusRow),
          static_cast<QWidget*>(updateClick_), static_cast<QWidget*>(removeClick_), static_cast<QWidget*>(rate_),
          static_cast<QWidget*>(countInMenu_), static_cast<QWidget*>(countIn_), static_cast<QWidget*>(hideClick_)})
        click_->addRow(row);
    click_->addRow(caption(click_, QStringLiteral("Only hides its row in Show mode — the click still plays.")));
    column->addWidget(click_);

    // --- Guide Lane ---
    guide_ = new InspectorGroup(QStringLiteral("Guide Lane"), std::nullopt, Color::generatedLane(), this);
    guideSwitch_ = new SwitchRow(QStringLiteral("Guide"),
                                 Binding<bool>([cue] { return cue().guideEnabled; },
                                               [app, id](const bool& on) { app->renders().setGuide(id, on); }));
    editHints::attach(guideSwitch_, "editGuideSwitch");
    guideStatus_ = statusLabel(guide_);
    auto* guideStatusRow = new FormRow(QStringLiteral("Status"), std::nullopt, guideStatus_);
    editHints::attach(guideStatusRow, "editGeneratedLaneStatus");
    guideButton_ = new QPushButton;
    editHints::attach(guideButton_, "editGuideLane");
    connect(guideButton_, &QPushButton::clicked, this, &GeneratedLanesGroup::renderGuide);
    guideUnmet_ = callout(guide_);
    guideUnmet_->setText(QStringLiteral("⚠ Needs sections — double-click the section strip to add one."));
    GuideVoiceList& voiceList = voices(state_);
    voiceRow_ = new GuideVoiceLinkRow(state_, voiceList, std::move(settings));
    // A change in the voices can make a guide outdated without any cue changing, and the cached
    // answers are keyed by cue. They have to be forgotten before the refresh, or it would show the
    // old ones.
    connect(&voiceList, &GuideVoiceList::changed, this, [this] {
        renders_.forgetStaleGuides();
        refresh();
    });
    updateAll_ = new QPushButton;
    editHints::attach(updateAll_, "editUpdateAllGuides");
    connect(updateAll_, &QPushButton::clicked, this, &GeneratedLanesGroup::updateAllGuides);
    hideGuide_ = new SwitchRow(QStringLiteral("Hide Guide Lane in Show Mode"), hiddenBinding(state_, Kind::guide));
    editHints::attach(hideGuide_, "editHideGeneratedLane");
    for (QWidget* row :
         {static_cast<QWidget*>(guideSwitch_), static_cast<QWidget*>(guideStatusRow),
          static_cast<QWidget*>(guideButton_), static_cast<QWidget*>(guideUnmet_), static_cast<QWidget*>(voiceRow_),
          static_cast<QWidget*>(updateAll_), static_cast<QWidget*>(hideGuide_)})
        guide_->addRow(row);
    guide_->addRow(caption(guide_, QStringLiteral("Only hides its row in Show mode — the guide still plays.")));
    column->addWidget(guide_);

    // The tracker lives longer than this group. With the group as receiver, Qt drops the
    // connection when the group is destroyed.
    connect(&renders_, &GeneratedLaneRenders::changed, this, &GeneratedLanesGroup::refresh);
    // Menus were made without entries and two buttons without text; this first refresh fills them
    // in.
    refresh();
}

// Live removes the rendered click, and other is only a description of what is there, so it does
// nothing. The remaining two start a render, which differs only in whether it covers the section
// count-ins or the whole cue.
void GeneratedLanesGroup::chooseClickSource(ClickSource source)
{
    if (source == ClickSource::live) {
        state_.renders().removeGeneratedClick(cueID_, &engine_);
        return;
    }
    if (source == ClickSource::other)
        return;
    ShowHistory* app = &state_;
    WaveformStore* store = &store_;
    PlaybackEngine* engine = &engine_;
    const Uuid id = cueID_;
    const bool countIns = source == ClickSource::sectionCountIns;
    // If this cue's click is already rendering, run() refuses and the choice has no effect. The
    // start function captures the shared objects and a copy of the ID instead of this group, which
    // may be gone before the render ends.
    renders_.run(
        {cueID_}, Kind::click,
        [app, store, engine, id, countIns] { return app->renders().generateClickLane(id, countIns, *store, engine); },
        &engine_);
}

void GeneratedLanesGroup::renderGuide()
{
    ShowHistory* app = &state_;
    WaveformStore* store = &store_;
    PlaybackEngine* engine = &engine_;
    const Uuid id = cueID_;
    // Guide and click are marked separately, so a running click render does not stop this one; a
    // running guide render of the same cue does.
    renders_.run(
        {cueID_}, Kind::guide,
        [app, store, engine, id] { return app->renders().generateGuideLane(id, 1.0, *store, engine); }, &engine_);
}

void GeneratedLanesGroup::updateAllGuides()
{
    // Every cue it renders is marked, so no page offers a second render of any of them.
    std::vector<Uuid> stale = state_.renders().staleGuideTrackIDs();
    // A set, so this cue counts once even when it is stale itself. It is added in any case, which
    // makes its own page show the render. If any of the cues already renders a guide, run()
    // refuses the whole batch.
    std::set<Uuid> cues(stale.begin(), stale.end());
    cues.insert(cueID_);
    ShowHistory* app = &state_;
    WaveformStore* store = &store_;
    PlaybackEngine* engine = &engine_;
    renders_.run(
        cues, Kind::guide, [app, store, engine] { return app->renders().updateAllGuideLanes(*store, engine); },
        &engine_);
}

// Puts every row in line with the show and the running renders. It is safe to call at any time,
// even after the cue has left the show, when an empty cue is shown instead.
void GeneratedLanesGroup::refresh()
{
    const Show& show = state_.show();
    static const Track none;
    const Track* found = show.tracks.find(cueID_);
    const Track& cue = found ? *found : none;
    const bool grid = cue.beatGridUsable();
    const bool renderingClick = renders_.isRendering(cueID_, Kind::click);
    const bool renderingGuide = renders_.isRendering(cueID_, Kind::guide);
    const Lane* clickLane = laneWithID(cue, clickLaneID(show, cue));
    const ClickSource source = clickSourceOf(clickLane);

    clickSwitch_->refresh();
    // Without a grid the click cannot be switched on, but one that is already on can still be
    // switched off.
    formEnabled(clickSwitch_, grid || cue.liveClickEnabled);
    voiceRow_->refresh();
    std::vector<MenuItem> items{{QStringLiteral("Live"), int(ClickSource::live)},
                                {QStringLiteral("Rendered"), int(ClickSource::wholeCue)},
                                {QStringLiteral("Count-Ins"), int(ClickSource::sectionCountIns)}};
    // The extra entry exists only while it is the current one, so the menu can name what the lane
    // holds. It says whether that is an earlier render or audio of the user's own.
    if (source == ClickSource::other)
        items.push_back(
            {clickLane && clickLane->generated ? QStringLiteral("Older Render") : QStringLiteral("Own Audio"),
             int(ClickSource::other)});
    // The entries go in before the refresh, so the current source has its entry when the row reads
    // its value.
    source_->setItems(items);
    source_->refresh();
    formEnabled(source_, grid && !renderingClick && source != ClickSource::other);

    precondition_->setVisible(!grid);
    // True only for the two kinds of render the group can make itself, and not during a render; it
    // governs the status row and the update button.
    const bool rendered =
        grid && !renderingClick && (source == ClickSource::wholeCue || source == ClickSource::sectionCountIns);
    QString text;
    // Without a grid the text stays empty, which hides the caption and leaves the warning above to
    // speak alone.
    if (grid) {
        if (renderingClick)
            text = QStringLiteral("Rendering the click…");
        else if (source == ClickSource::live)
            text = QStringLiteral("Plays from the beat grid — always in time, on or off at once.");
        else if (source == ClickSource::wholeCue)
            text = QStringLiteral("A click file in the Click lane, rendered from the beat grid — on and off with the "
                                  "switch above.");
        else if (source == ClickSource::sectionCountIns)
            text = QStringLiteral("Only the bars before each section with a count-in, rendered into the Click lane — "
                                  "on and off with the switch above.");
        else
            text = QStringLiteral("This cue's Click lane has audio — it plays instead of the live click.");
    }
    sourceCaption_->setVisible(!text.isEmpty());
    if (sourceCaption_->text() != text)
        sourceCaption_->setText(text);
    clickStatusRow_->setVisible(rendered);
    if (rendered)
        showStatus(clickStatus_, clickLane, clickLane && state_.renders().renderNeedsUpdate(*clickLane, cue));
    updateClick_->setVisible(rendered && clickLane && state_.renders().renderNeedsUpdate(*clickLane, cue));
    // Own audio and older renders are removed with this button. A render of a known kind is
    // removed by choosing Live instead.
    removeClick_->setVisible(grid && !renderingClick && source == ClickSource::other);

    // The rates on offer depend on the tempo, so the list is built again from the cue's bpm.
    rate_->setItems(clickRateMenuItems(cue.bpm));
    rate_->refresh();
    formEnabled(rate_, grid);
    countInMenu_->setItems(countInMenuItems(int(cue.countInChoice())));
    countInMenu_->refresh();
    // Like the click switch, a count-in already set stays editable without a grid: with 2 bars set
    // it can still be put back to none.
    formEnabled(countInMenu_, grid || cue.countInChoice() != 0);
    const auto countIn = lanerules::countInCaption(cue);
    countIn_->setVisible(countIn.has_value());
    // Without a caption the label is only hidden; its old text stays and is replaced before it is
    // shown again.
    if (countIn) {
        countIn_->setText(countIn->text);
        countIn_->setToolTip(countIn->tooltip);
    }
    const auto clickSlot = show.slotIndex(Kind::click);
    hideClick_->refresh();
    // With no click slot the binding would drop the change, so the switch is disabled.
    formEnabled(hideClick_, clickSlot.has_value());

    guideSwitch_->refresh();
    const Lane* guideLane = generatedLane(cue, Kind::guide);
    // The lane is checked first, as there may be none yet; a missing lane is never reported as out
    // of date.
    showStatus(guideStatus_, guideLane, guideLane && state_.renders().renderNeedsUpdate(*guideLane, cue));
    const bool sections = !cue.sections.empty();
    guideButton_->setText(renderingGuide ? QStringLiteral("Rendering…")
                          : guideLane    ? QStringLiteral("Update Guide Lane")
                                         : QStringLiteral("Create Guide Lane"));
    // A guide needs at least one section, and a second render of the same cue is not offered while
    // one runs.
    guideButton_->setEnabled(sections && !renderingGuide);
    guideUnmet_->setVisible(!sections);
    // This covers the whole show, not just this cue. It can be asked on each refresh because only
    // cues whose value changed are judged again.
    const std::vector<Uuid> stale = renders_.staleGuides(state_);
    updateAll_->setVisible(lanerules::showsUpdateAll(stale, cueID_));
    updateAll_->setText(lanerules::updateAllTitle(stale.size(), renderingGuide));
    updateAll_->setEnabled(!renderingGuide);
    const auto guideSlot = show.slotIndex(Kind::guide);
    hideGuide_->refresh();
    formEnabled(hideGuide_, guideSlot.has_value());
}

} // namespace brevant
