// The lane rows' context popover: what it offers for a lane and what each entry does.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/AppState/ShowTempo.h"
#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/TimelineEdits.h"
#include "App/Support/Prompter.h"
#include "App/AppState/ShowSelection.h"
#include "Audio/Analysis/TempoAnalyzer.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Cue/Track.h"
#include "Views/FormControls/Chips.h"
#include "Views/LaneEditor/LaneRowLogic.h"
#include "Views/LaneEditor/MultitrackView.h"
#include "Views/ShowListView/ShowListGlyphs.h"
#include "Views/Support/Popover.h"
#include "Views/Theme/Theme.h"

namespace brevant {

// Gathers the facts about the lane and its selection into PopoverFacts, and
// lanerow::popoverEntries turns them into the list. A lane that is not in the current track gives
// an empty list, so the popover then has no action buttons.
std::vector<lanerow::PopoverEntry> MultitrackView::popoverEntries(const Uuid& laneID) const
{
    const Track* t = track();
    const Lane* lane = lanerow::findLane(t, laneID);
    if (lane == nullptr)
        return {};
    lanerow::PopoverFacts facts;
    facts.targets = state_.lanes().laneActionTargets(laneID).size();
    facts.empty = lane->isEmpty();
    // The && matters: lane->url is dereferenced here, and an empty lane must not get that far.
    facts.fileMissing = !facts.empty && !files_.exists(lane->url->path());
    facts.clipboard = state_.lanes().copiedLaneAudio().has_value();
    const auto a = controller_.selectionStart();
    const auto b = controller_.selectionEnd();
    // The two ends can come in either order, so the distance is absolute: 4.2 back to 4.0 counts
    // as a selection, while 4.0 to 4.0005 does not.
    facts.timeSelection = a && b && std::abs(*a - *b) > 0.001;
    facts.excluded = lane->hidden;
    facts.offersShowMode = state_.show().offersHideInShowMode(laneID);
    facts.hiddenInShowMode = state_.show().laneIsHiddenInShowMode(laneID);
    return lanerow::popoverEntries(facts);
}

// Runs after the popover has closed, so the lane and its targets are looked up again instead of
// being carried over from the build; a lane that has gone in the meantime makes this a no-op.
// Linking, copying and removeOne act on the clicked lane alone, while paste, the flags, reset,
// removeAll and deletion act on the whole target set.
void MultitrackView::runPopoverEntry(const Uuid& laneID, lanerow::PopoverEntry::Action action)
{
    using A = lanerow::PopoverEntry::Action;
    const Track* t = track();
    const Lane* lane = lanerow::findLane(t, laneID);
    if (lane == nullptr)
        return;
    const Uuid cue = t->id;
    const std::set<Uuid> targets = state_.lanes().laneActionTargets(laneID);
    switch (action) {
    case A::createLoop: {
        const auto a = controller_.selectionStart();
        const auto b = controller_.selectionEnd();
        if (!a || !b)
            return;
        // A selection dragged from 9.0 back to 4.0 still gives a loop from 4.0 to 9.0. The
        // selection is cleared only when a loop was added, so after a refusal it is still there to
        // adjust.
        if (const auto loop = TimelineEdits(state_).addLoop(cue, std::min(*a, *b), std::max(*a, *b))) {
            state_.selection().setSelectedLoopID(loop);
            controller_.clearAllSelections();
        } else {
            withPrompter([](Prompter& prompter) { prompter.beep(); });
            engine_.setNotice("Selection overlaps an existing loop.");
        }
        return;
    }
    case A::detectTempo: {
        std::optional<TempoAnalyzer::Range> range;
        const auto a = controller_.selectionStart();
        const auto b = controller_.selectionEnd();
        // Without a complete selection the range stays empty and is passed on that way.
        if (a && b)
            range = TempoAnalyzer::Range{std::min(*a, *b), std::max(*a, *b)};
        const std::set<Uuid> marked = controller_.markedLaneIDs();
        // No marked lanes is sent as nullopt, not as an empty set, which would read as a
        // restriction to no lanes.
        auto future = state_.tempo().detectTempo(cue, range, marked.empty() ? std::nullopt : std::optional(marked));
        // The result arrives later, when the engine may be gone; the QPointer is null by then and
        // the notice is dropped.
        QPointer<PlaybackEngine> engine(&engine_);
        future.then(this, [engine](const std::optional<std::string>& text) {
            if (engine && text)
                engine->setNotice(*text);
        });
        return;
    }
    case A::replace:
    case A::link:
    case A::relink:
        linkLane(laneID);
        return;
    case A::copy:
        state_.lanes().copyLaneAudio(cue, laneID);
        return;
    case A::paste:
        for (const Uuid& target : targets)
            state_.lanes().pasteLaneAudio(cue, target, &engine_);
        return;
    case A::includeExclude:
        // The new value comes from the clicked lane and goes to all targets, so a mixed group ends
        // up uniform: if the clicked lane is hidden, false is set for the lot.
        state_.lanes().setLaneFlag(cue, targets, &Lane::hidden, !lane->hidden);
        return;
    case A::showMode:
        state_.lanes().setLaneHiddenInShowMode(targets, !state_.show().laneIsHiddenInShowMode(laneID));
        return;
    case A::reset:
        state_.lanes().resetLanes(cue, targets);
        return;
    case A::removeOne:
        state_.lanes().unlinkLane(cue, laneID, &engine_);
        return;
    case A::removeAll:
        state_.lanes().unlinkLanes(cue, targets, &engine_);
        return;
    case A::deleteLanes:
        state_.lanes().confirmDeleteLaneSlots(targets);
        return;
    }
}

// Builds the popover from top to bottom: title, colour swatches, divider, then one button per
// entry. colorPopoverLaneID names the lane whose popover is open, and is reset by a colour pick,
// an entry click or the popover's destruction.
void MultitrackView::openPopover(const Uuid& laneID, const QPoint& at)
{
    if (popover_)
        popover_->close();
    colorPopoverLaneID = laneID;
    // Entries are built now, from the state at this moment.
    auto* pop = new Popover(this);
    pop->setAttribute(Qt::WA_DeleteOnClose);
    pop->setObjectName(QStringLiteral("lanePopover"));
    auto* column = new QVBoxLayout(pop);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    // This set is captured by the swatch callback, so a colour goes to the lanes that were targets
    // at opening, whereas the entries work theirs out again when they run.
    const std::set<Uuid> targets = state_.lanes().laneActionTargets(laneID);
    if (const QString title = lanerow::popoverTitle(targets.size()); !title.isEmpty()) {
        auto* label = new QLabel(title, pop);
        label->setFont(Font::caption());
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, foregroundColor(Foreground::secondary));
        label->setPalette(palette);
        column->addWidget(label);
    }
    // A lane without an index falls back to the colour of index 0.
    const auto index = static_cast<std::int64_t>(state_.lanes().laneIndex(laneID).value_or(0));
    const std::optional<std::string> hex = state_.lanes().laneColorHex(index);
    QPointer<MultitrackView> self(this);
    column->addWidget(new ColorSwatchRow(
        hex ? std::optional<QString>(QString::fromStdString(*hex)) : std::nullopt,
        [self, pop, targets](std::optional<QString> picked) {
            if (!self)
                return;
            // An empty pick is passed on as nullopt, so the lanes get no colour of their own.
            self->state_.lanes().setLaneColor(targets, picked ? std::optional<std::string>(picked->toStdString())
                                                              : std::nullopt);
            self->colorPopoverLaneID.reset();
            pop->close();
        },
        pop));
    const auto divider = [&] {
        auto* line = new QFrame(pop);
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        column->addWidget(line);
    };
    divider();
    for (const lanerow::PopoverEntry& entry : popoverEntries(laneID)) {
        auto* button = new QPushButton(entry.title, pop);
        button->setFlat(true);
        button->setFont(Font::bodyText());
        button->setObjectName(entry.title);
        const QColor colour = entry.warning ? Color::warning() : foregroundColor(Foreground::primary);
        button->setIcon(showlist::symbolIcon(entry.symbol, colour));
        button->setIconSize(QSize(14, 14));
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 0; color: %1;").arg(colour.name()));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Copied out because entry refers into a temporary list that is gone once the loop ends,
        // long before a click.
        const auto action = entry.action;
        connect(button, &QPushButton::clicked, pop, [self, pop, laneID, action] {
            if (!self)
                return;
            self->colorPopoverLaneID.reset();
            // Closed first: panels and alerts come after it.
            pop->closeThen([self, laneID, action] {
                // Checked a second time, since the view can be destroyed between the click and the
                // end of the closing.
                if (self)
                    self->runPopoverEntry(laneID, action);
            });
            // Deferred, because this code runs inside the click of a button that is a child of
            // pop.
            pop->deleteLater();
        });
        column->addWidget(button);
        if (entry.dividerAfter)
            divider();
    }
    // popUp takes a widget to point at, so a one-pixel child is placed at the requested spot; it
    // is deleted along with the popover.
    auto* anchor = new QWidget(this);
    anchor->setGeometry(at.x(), at.y(), 1, 1);
    connect(pop, &QObject::destroyed, anchor, &QObject::deleteLater);
    connect(pop, &QObject::destroyed, this, [self, laneID] {
        // Deletion is deferred, so another lane's popover may already be open by now; the
        // comparison keeps its mark from being wiped.
        if (self && self->colorPopoverLaneID == laneID)
            self->colorPopoverLaneID.reset();
    });
    popover_ = pop;
    pop->popUp(anchor);
}

} // namespace brevant
