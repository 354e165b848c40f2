#include "Views/MainWindow/MainSplit.h"

#include <QVBoxLayout>
#include <cmath>

#include "App/AppState/PublishedState.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Views/MainWindow/MainPanels.h"
#include "Views/MainWindow/MainWindowMath.h"
#include "Views/MainWindow/TimecodeSection.h"
#include "Views/Support/SplitHandle.h"

namespace brevant {

ContextPanelView::ContextPanelView(PublishedState& state, PlaybackEngine& engine, TimecodeController* timecode,
                                   const MainPanels& panels, QWidget* parent)
    : QWidget(parent), state_(state), engine_(engine), timecode_(timecode), panels_(panels)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    rebuildModePanel();
    rebuildSection();
    connect(&state_, &PublishedState::modeChanged, this, &ContextPanelView::rebuildModePanel);
    if (timecode_)
        connect(timecode_, &TimecodeController::displayChanged, this, &ContextPanelView::rebuildSection);
}

void ContextPanelView::rebuildModePanel()
{
    const bool edit = state_.mode() == AppMode::edit;
    if (modePanel_ && edit == modePanelIsEdit_)
        return;
    auto* stack = static_cast<QVBoxLayout*>(layout());
    QWidget* panel = edit ? panels_.makeEditPanel(this) : panels_.makeNotesPanel(this);
    if (modePanel_) {
        // The layout hands back the old widget's item, ours to delete.
        delete stack->replaceWidget(modePanel_, panel);
        delete modePanel_;
    } else {
        stack->addWidget(panel, 1);
    }
    modePanel_ = panel;
    modePanelIsEdit_ = edit;
}

void ContextPanelView::rebuildSection()
{
    const bool shown = timecode_ && timecode_->showLargeTimecode();
    const bool below = shown && timecode_->largeTimecodeBelow();
    if (section_ && shown && below == sectionBelow_)
        return;
    // A section never moves: the new place gets a new section that measures its width anew.
    delete section_;
    section_ = nullptr;
    sectionBelow_ = below;
    if (!shown)
        return;
    section_ = new TimecodeSectionView(state_, engine_, *timecode_, this);
    section_->setObjectName(below ? QStringLiteral("timecodeSectionBelow") : QStringLiteral("timecodeSectionAbove"));
    auto* stack = static_cast<QVBoxLayout*>(layout());
    stack->insertWidget(below ? stack->count() : 0, section_);
}

BottomSplitView::BottomSplitView(std::optional<double>& showListWidth, QWidget* showList, QWidget* context,
                                 double minLeft, double minRight, QWidget* parent)
    : QWidget(parent), showListWidth_(showListWidth), showList_(showList), context_(context), minLeft_(minLeft),
      minRight_(minRight)
{
    showList_->setParent(this);
    context_->setParent(this);
    handle_ = new SplitHandle(SplitHandle::Axis::vertical, this);
    handle_->setOnDrag([this](double position) {
        showListWidth_ = position;
        relayout();
    });
}

void BottomSplitView::relayout()
{
    const double w = width();
    const double h = height();
    const double left = std::round(mainwindow::bottomLeftWidth(w, showListWidth_, minLeft_, minRight_));
    showList_->setGeometry(0, 0, int(left), int(h));
    handle_->setGeometry(int(left), 0, 1, int(h));
    handle_->setPosition(left);
    handle_->setRange(minLeft_, mainwindow::bottomMaxLeft(w, minLeft_, minRight_));
    context_->setGeometry(int(left) + 1, 0, std::max(0, int(w - left - 1)), int(h));
    handle_->raise();
}

void BottomSplitView::resizeEvent(QResizeEvent*)
{
    relayout();
}

MainSplitView::MainSplitView(PlaybackSectionView* playback, BottomSplitView* bottom, QWidget* parent)
    : QWidget(parent), playback_(playback), bottom_(bottom)
{
    playback_->setParent(this);
    bottom_->setParent(this);
    handle_ = new SplitHandle(SplitHandle::Axis::horizontal, this);
    connect(playback_, &PlaybackSectionView::minimumHeightChanged, this, [this] {
        updateGeometry();
        relayout();
    });
    handle_->setOnDrag([this](double position) {
        if (const auto share = mainwindow::splitShareFor(position, height())) {
            share_ = share;
            relayout();
        }
    });
}

double MainSplitView::playbackMin() const
{
    return playback_->minimumHeightReport();
}

QSize MainSplitView::minimumSizeHint() const
{
    return {0, int(std::ceil(playbackMin() + 1 + mainwindow::lowerAreaMinimum))};
}

void MainSplitView::relayout()
{
    const double h = height();
    const double w = width();
    const double minimum = playbackMin();
    const double maxTop = mainwindow::splitMaxTop(h, minimum);
    const double top = std::round(mainwindow::splitTopHeight(h, maxTop, minimum, share_));
    playback_->setGeometry(0, 0, int(w), int(top));
    handle_->setGeometry(0, int(top), int(w), 1);
    handle_->setPosition(top);
    handle_->setRange(minimum, maxTop);
    bottom_->setGeometry(0, int(top) + 1, int(w), std::max(0, int(h - top - 1)));
    handle_->raise();
}

void MainSplitView::resizeEvent(QResizeEvent*)
{
    relayout();
}

} // namespace brevant
