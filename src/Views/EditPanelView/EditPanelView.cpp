/*
 * Builds the edit panel: a header naming the subject and below it one form that is kept, refilled
 * or replaced. Signals of the show, the selection, the routing device and the timecode rate
 * request a batched refresh. That refresh resolves the subject, updates the header, swaps the form
 * when its content key changes and hands it fresh inputs. Buttons in the header only write to the
 * selection, and the panel follows through the same signals. A refresh can set off edits that ask
 * for another one, so passes repeat until none was asked for.
 */
#include "Views/EditPanelView/EditPanelView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowSelection.h"
#include "App/Support/RefreshBatch.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Views/EditPanelView/EditPanelHints.h"
#include "Views/EditPanelView/Lanes/LaneForm.h"
#include "Views/EditPanelView/Lanes/LanesPage.h"
#include "Views/EditPanelView/ItemForms/LoopForm.h"
#include "Views/EditPanelView/ItemForms/MidiTriggerForm.h"
#include "Views/EditPanelView/ItemForms/NoteForm.h"
#include "Views/EditPanelView/ItemForms/OscTriggerForm.h"
#include "Views/EditPanelView/CueForms/PlaylistCueForm.h"
#include "Views/EditPanelView/ItemForms/SectionForm.h"
#include "Views/EditPanelView/CueForms/TrackSettingsForm.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/FormControls/Rows.h"
#include "Views/QtPrompter.h"
#include "Views/Support/InheritedSettings.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

// A child widget paints its palette's window colour only with auto-fill on.
void fill(QWidget* widget, const QColor& colour)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

// The subject's 7-DIP dot.
class SubjectDot : public QWidget {
public:
    explicit SubjectDot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }
    void setColour(const QColor& colour)
    {
        if (colour == colour_)
            return;
        colour_ = colour;
        update();
    }
    const QColor& colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_;
};

// A form still to come: an empty page.
class PlaceholderPage : public EditPage {
public:
    using EditPage::EditPage;
};

// Its default key equals the one resolveSubject gives without a cue, so the page is kept while
// nothing is selected.
class EmptyPage : public EditPage {
public:
    explicit EmptyPage(QWidget* parent = nullptr) : EditPage({}, parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new EmptyStateView(QStringLiteral("No Selection"),
                                             QStringLiteral("Select a cue in the show list to edit it."),
                                             QStringLiteral("slider.horizontal.3"), this));
    }
};

} // namespace

// The segment buttons take picker_ as their parent, and members are initialised in declaration
// order, so picker_ must be declared before them. dot_ has to be a SubjectDot, because showSubject
// casts it to one unchecked.
EditPanelHeader::EditPanelHeader(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), dot_(new SubjectDot(this)), title_(new QLabel(this)),
      subtitle_(new ElidedLabel(QString(), Qt::ElideMiddle, this)), picker_(new QWidget(this)),
      track_(new QPushButton(QStringLiteral("Track"), picker_)),
      lanes_(new QPushButton(QStringLiteral("Lanes"), picker_)),
      close_(new IconButton(symbolGlyph(QStringLiteral("xmark"), Font::controlIcon()), QString(), this))
{
    setFixedHeight(barHeight);
    fill(this, Color::appBar());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    setSectionLabel(title_, QString(), Foreground::secondary);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    subtitle_->setFont(Font::rowTitle());
    // With its width hint ignored, a long name takes the space left over and does not widen the
    // header.
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(subtitle_, 1, Qt::AlignVCenter);
    row->addSpacing(8);

    auto* segments = new QHBoxLayout(picker_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    const auto segment = [&](QPushButton* button, EditPanelSection page, const char* side) {
        button->setCheckable(true);
        // A click leaves the focus in the field being edited; replacePage takes it away when the
        // form changes.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedHeight(20);
        button->setObjectName(QString::fromLatin1(side));
        // Choosing a segment only sets the page.
        connect(button, &QPushButton::clicked, this, [this, page] { state_.selection().setEditPanelSection(page); });
        segments->addWidget(button);
    };
    segment(track_, EditPanelSection::track, "left");
    segment(lanes_, EditPanelSection::lanes, "right");
    picker_->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 0 10px; border: 1px solid palette(mid); background: palette(button); }"
        "QPushButton#left { border-top-left-radius: 5px; border-bottom-left-radius: 5px; border-right: none; }"
        "QPushButton#right { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }"
        "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }"));
    picker_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    editHints::attach(picker_, "editPanelSectionPicker");
    row->addWidget(picker_, 0, Qt::AlignVCenter);

    editHints::attach(close_, "editPanelBack");
    connect(close_, &QAbstractButton::clicked, this, [this] { state_.selection().clearTimelineSelection(); });
    row->addWidget(close_, 0, Qt::AlignVCenter);
}

void EditPanelHeader::showSubject(const EditSubject& subject, bool cueSelected, EditPanelSection page)
{
    static_cast<SubjectDot*>(dot_)->setColour(subject.color);
    dot_->setVisible(cueSelected);
    const QString title = subject.title.toUpper();
    if (title_->text() != title)
        title_->setText(title);
    const QString subtitle = subject.subtitle.value_or(QString());
    subtitle_->setText(subtitle);
    subtitle_->setToolTip(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
    // A playlist cue resolves to its own form on either page, so the picker would change nothing
    // there.
    const bool pickerShown = !subject.nested && cueSelected && subject.content.kind != EditContentKind::playlist;
    picker_->setVisible(pickerShown);
    // Setting the check state from code emits no clicked signal, so this does not write the page
    // back to the selection.
    track_->setChecked(page == EditPanelSection::track);
    lanes_->setChecked(page == EditPanelSection::lanes);
    close_->setVisible(subject.nested);
    close_->setToolTip(page == EditPanelSection::lanes ? QStringLiteral("Back to the lane list")
                                                       : QStringLiteral("Back to track settings"));
}

// lanes_ is made from the member parts_, since the parameter has been moved from by then; parts_
// must therefore be declared before lanes_. The lookup keeps the state's address, so the state has
// to outlive the panel.
EditPanelView::EditPanelView(Parts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), lanes_(laneLookup(parts_.state))
{
    fill(this, Color::appBackground());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new EditPanelHeader(parts_.state, this);
    editHints::attach(header_, "editPanel");
    stack->addWidget(header_);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    fill(divider, Color::hairline());
    stack->addWidget(divider);
    content_ = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    inherited::setFieldStyle(content_, true);
    stack->addWidget(content_, 1);

    AppState& state = parts_.state;
    // A storm of commands rebuilds the form once, after the last of a batch, not once per cue.
    const auto refreshPanel = [this] { parts_.state.refreshBatch().request(this, [this] { refresh(); }); };
    for (auto signal :
         {&AppState::showChanged, &AppState::playlistMeasuringChanged, &AppState::routingDeviceInUseChanged})
        connect(&state, signal, this, refreshPanel);
    for (auto signal : {&ShowSelection::selectedTrackIDChanged, &ShowSelection::selectedNoteIDChanged,
                        &ShowSelection::selectedMidiTriggerIDChanged, &ShowSelection::selectedOSCTriggerIDChanged,
                        &ShowSelection::selectedSectionIDChanged, &ShowSelection::selectedLoopIDChanged,
                        &ShowSelection::selectedLaneIDChanged, &ShowSelection::selectedLaneIDsChanged,
                        &ShowSelection::editPanelSectionChanged})
        connect(&state.selection(), signal, this, refreshPanel);
    if (parts_.timecode)
        connect(parts_.timecode, &TimecodeController::rateChanged, this, refreshPanel);
    // A window registering later enables the buttons that lead to it at once.
    if (parts_.watchOpeners)
        parts_.watchOpeners(this, refreshPanel);
}

// The child forms are deleted by QWidget's destructor, after this body has run and the panel's own
// members are gone. Qt would drop the connections by itself only later, in QObject's destructor.
EditPanelView::~EditPanelView()
{
    // A field committing as its form goes down must not reach a half-destroyed panel.
    disconnect(&parts_.state, nullptr, this, nullptr);
    disconnect(&parts_.state.selection(), nullptr, this, nullptr);
    if (parts_.timecode)
        disconnect(parts_.timecode, nullptr, this, nullptr);
}

// The widget already counts as visible during its show event, so refresh passes its visibility
// test.
void EditPanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void EditPanelView::refresh()
{
    // Hidden (show mode), the panel does no work; showing it catches up.
    if (!isVisible())
        return;
    // A focused field committing while its form is replaced changes the show again.
    if (refreshing_) {
        again_ = true;
        return;
    }
    refreshing_ = true;
    do {
        // Cleared before the pass, so a request made during it is still set when the loop tests
        // it.
        again_ = false;
        refreshOnce();
    } while (again_);
    refreshing_ = false;
}

// The header, the accent and the form are all fed from the one subject resolved here. Having no
// cue gives a key too, that of the empty page, so there is a page to fill in that case as well.
void EditPanelView::refreshOnce()
{
    const AppState& state = parts_.state;
    subject_ = resolveSubject(currentSelections(state), lanes_);
    header_->showSubject(subject_, state.selection().selectedTrack() != nullptr, state.selection().editPanelSection());
    // Kind, cue and item all count: going from one note to another builds a new form, while an
    // edit of the same note keeps it.
    const bool replacing = !page_ || !(page_->key() == subject_.content);
    const QVariant accent = QVariant::fromValue(subject_.color);
    if (content_->property(inherited::accentProperty) != accent) {
        // A form built below reads it as it is made; only a kept form needs telling.
        if (replacing)
            content_->setProperty(inherited::accentProperty, accent);
        else
            inherited::setInspectorAccent(content_, subject_.color);
    }
    if (replacing)
        replacePage(subject_.content);
    // When replacePage returned early, the old form is still in place and its key does not fit the
    // new inputs. The next pass resolves the subject again.
    if (again_)
        return;
    page_->refresh(inputs(subject_.content));
    // A new page is shown once filled, so it is laid out once, with its contents.
    if (page_->isHidden())
        page_->show();
}

// The cue is looked up by the form's key and not by the selection. If it is no longer in the show,
// the pointer stays null and EditPage leaves the rows as they were.
EditPageInputs EditPanelView::inputs(const EditContentKey& key) const
{
    const AppState& state = parts_.state;
    EditPageInputs in;
    if (key.cueID) {
        if (const auto index = state.show().tracks.indexOf(*key.cueID))
            in.cue = state.show().tracks.shared(*index);
    }
    in.rate = parts_.timecode ? parts_.timecode->rate() : TimecodeRate();
    in.routingAvailable = parts_.routingAvailable && parts_.routingAvailable();
    // An opener without an availability test counts as available here, whereas routing without its
    // test counts as unavailable.
    in.settingsAvailable = parts_.openSettings && (!parts_.settingsAvailable || parts_.settingsAvailable());
    // Only the playlist form gets these two, so a measuring or routing change leaves the inputs of
    // the other forms equal and their refresh returns at once.
    if (key.kind == EditContentKind::playlist) {
        in.measuring = key.cueID && state.playlistMeasuring().count(*key.cueID) > 0;
        in.routing = state.lanes().routingInUse();
    }
    return in;
}

void EditPanelView::replacePage(const EditContentKey& key)
{
    if (page_) {
        // Text typed into the old form goes into its own item before the form goes.
        if (QWidget* focus = QApplication::focusWidget(); focus && page_->isAncestorOf(focus))
            focus->clearFocus();
        // Clearing the focus can make a field commit and ask for another pass, for which this key
        // may be out of date. The old form then stays, and the next pass normally finds no focus
        // left in it to clear.
        if (again_)
            return;
        page_->hide();
        content_->layout()->removeWidget(page_);
        // If this runs inside a handler of the old form, deleting it directly would pull the
        // object away under that handler. Deletion waits for the event loop, so the form is hidden
        // and taken out of the layout first.
        page_->deleteLater();
        page_ = nullptr;
    }
    page_ = makePage(key);
    ++pagesBuilt_;
    // Shown by the refresh that follows rather than on the layout's queued show, so focus and
    // hit tests see it at once.
    content_->layout()->addWidget(page_);
}

LaneActions EditPanelView::laneActions()
{
    LaneActions actions{parts_.openRouting, parts_.routingAvailable, {}, parts_.openSettings, parts_.settingsAvailable};
    // The function keeps the panel's address, so it must not be called once the panel is gone. The
    // forms that receive it are children of content_.
    actions.linkLane = [this](const Uuid& cueID, const Uuid& laneID) {
        // Made on each call with the window the panel is in at that time, and used only when
        // parts_ brings no prompter.
        QtPrompter dialogs(window());
        linkLaneFromPanel(parts_.state, parts_.prompter ? *parts_.prompter : dialogs, parts_.store, &parts_.engine,
                          cueID, laneID);
    };
    return actions;
}

// The ids are dereferenced unchecked, so a key must carry what its kind needs: cue and item for
// the nested kinds, the cue alone for track, lanes and playlist, neither for empty. resolveSubject
// builds its keys that way.
EditPage* EditPanelView::makePage(const EditContentKey& key)
{
    AppState& state = parts_.state;
    switch (key.kind) {
    case EditContentKind::note:
        return new NoteForm(state, *key.cueID, *key.itemID, content_);
    case EditContentKind::midiTrigger:
        return new MidiTriggerForm(state, *key.cueID, *key.itemID, content_);
    case EditContentKind::oscTrigger:
        return new OscTriggerForm(state, *key.cueID, *key.itemID, content_);
    case EditContentKind::section:
        return new SectionForm(state, parts_.keys, *key.cueID, *key.itemID, content_);
    case EditContentKind::loop:
        return new LoopForm(state, *key.cueID, *key.itemID, content_);
    case EditContentKind::track:
        return new TrackSettingsForm(state, *key.cueID, content_);
    case EditContentKind::playlist: {
        PlaylistCueForm::Actions actions;
        // Without a function from the owner, measuring goes through the state with the panel's
        // store.
        actions.measure = parts_.measure ? parts_.measure : [this](const Uuid& id) {
            parts_.state.measurePlaylistTitles(id, parts_.store);
        };
        actions.openRouting = parts_.openRouting;
        return new PlaylistCueForm(state, *key.cueID, std::move(actions), content_);
    }
    case EditContentKind::lane:
        return new LaneForm(state, *key.cueID, *key.itemID, laneActions(), content_);
    case EditContentKind::lanes:
        return new LanesPage(state, parts_.engine, parts_.store, *key.cueID, laneActions(), content_);
    case EditContentKind::empty:
        return new EmptyPage(content_);
    // Each kind of the enum has its case above, so this catches only one added later.
    default:
        return new PlaceholderPage(key, content_);
    }
}

} // namespace brevant
