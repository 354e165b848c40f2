/*
 * Builds the timecode settings page: a group for chasing incoming timecode, then groups for the
 * outgoing frame rate, MTC, MIDI clock and LTC. The controllers hold the settings. A row reads its
 * value through a getter and writes through a setter, and the controllers' change signals lead
 * back to refresh(), which reloads rows, option lists and visibility. The chase group listens to
 * its own controller and refreshes itself, apart from the page. Constructors build the rows first,
 * connect signals next and refresh last, because refresh() dereferences the rows. The chase status
 * line also polls on a timer while it is shown.
 */
#include "Views/Settings/TimecodePage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "App/Settings/AudioPageModel.h"
#include "App/Settings/ChaseGroupModel.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

// Decodes the text as UTF-8, which is how QString::fromStdString reads a std::string, so names
// with accents or other scripts come through whole.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// A column of rows shown or hidden together.
QWidget* rowBlock(std::initializer_list<QWidget*> rows)
{
    // The block starts without a parent and takes one when it is added to a group. Adding the rows
    // to its layout makes them its children, so one setVisible on the block covers the rows and
    // their caption together.
    auto* block = new QWidget;
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (QWidget* row : rows)
        column->addWidget(row);
    return block;
}

// Wraps a plain getter and setter in the Binding that SwitchRow takes. The inner lambda only
// adapts the const bool& parameter to a setter that takes bool by value.
SwitchRow* switchRow(const QString& title, std::function<bool()> get, std::function<void(bool)> set)
{
    return new SwitchRow(title, Binding<bool>(std::move(get), [set](const bool& on) { set(on); }));
}

// Lets a picker, whose values are QVariants, edit an int setting. QVariant::toInt gives 0 for a
// value that does not convert, so options used with this binding must carry integers as their
// values.
Binding<QVariant> intBinding(std::function<int()> get, std::function<void(int)> set)
{
    return Binding<QVariant>([get] { return QVariant(get()); }, [set](const QVariant& v) { set(v.toInt()); });
}

} // namespace

// --- Destination check list ---

MidiDestinationRows::MidiDestinationRows(Toggle toggle, QWidget* parent)
    : QWidget(parent), toggle_(std::move(toggle)), column_(new QVBoxLayout(this)),
      empty_(makeLabel(QStringLiteral("No MIDI devices found."), Font::caption(), Color::secondaryLabel())),
      list_(new QWidget)
{
    // Starts in the state that matches an empty lines_: the "nothing found" label shows and the
    // list is hidden. The early return in setContent relies on this, since a first call with no
    // destinations changes nothing.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(2);
    column_->addWidget(empty_);
    column_->addWidget(list_);
    // The layout installs itself on list_ through its parent argument, so the pointer is not kept;
    // later code reaches it through list_->layout().
    new QVBoxLayout(list_);
    list_->layout()->setContentsMargins(0, 0, 0, 0);
    list_->layout()->setSpacing(2);
    list_->hide();
}

// Shows the given destinations, rebuilding the boxes only when the computed lines differ from
// those on display. The page calls this on every refresh, so the comparison spares the widgets
// when some unrelated setting changed. A rebuild deletes the old boxes, so pointers taken earlier
// from checkBoxes() do not survive it.
void MidiDestinationRows::setContent(const std::vector<MidiDestination>& destinations,
                                     const std::set<std::string>& selected)
{
    auto lines = MidiDestinationList::lines(destinations, selected);
    // Equal lines are enough to stop when there are some. When both are empty, the label must also
    // be showing. isVisibleTo(this) asks whether the label would show if this widget did, so the
    // test also works while the page is off screen, where isVisible() would be false.
    if (lines == lines_ && (!lines.empty() || empty_->isVisibleTo(this)))
        return;
    lines_ = std::move(lines);
    // Cleared before the widgets are deleted, so the vector holds no pointers to destroyed boxes.
    boxes_.clear();
    // The boxes take no focus, so building them again never takes a field's focus away.
    QLayout* column = list_->layout();
    // takeAt hands the layout item to the caller but leaves its widget a child of list_, so both
    // have to be deleted here. Deleting a row's holder takes its check box, label and connection
    // with it.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    empty_->setVisible(lines_.empty());
    list_->setVisible(!lines_.empty());
    if (lines_.empty())
        return;
    column->addWidget(makeLabel(QStringLiteral("Also send to:"), Font::caption(), Color::secondaryLabel()));
    for (const auto& line : lines_) {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* box = new QCheckBox(qs(line.name));
        // Keeps the box out of the focus chain, which the rebuild above depends on.
        box->setFocusPolicy(Qt::NoFocus);
        box->setChecked(line.checked);
        // The handler captures its own copy of the name instead of a reference into lines_, which
        // a later setContent replaces.
        const std::string name = line.name;
        // clicked is emitted for a user's action but not for setChecked, so filling in the boxes
        // never calls the toggle. Only the name is passed on, not the new check state: the
        // receiver flips its own selection.
        connect(box, &QCheckBox::clicked, this, [this, name] {
            if (toggle_)
                toggle_(name);
        });
        row->addWidget(box);
        if (!line.connected)
            row->addWidget(makeLabel(QStringLiteral("not connected"), Font::captionSmall(), Color::secondaryLabel()));
        // The stretch takes the spare width, keeping the box and its "not connected" note together
        // at the left.
        row->addStretch(1);
        column->addWidget(holder);
        boxes_.push_back(box);
    }
}

// --- Chase status line ---

ChaseStatusLine::ChaseStatusLine(ChaseController& chase, std::function<double()> clock, std::function<float()> level,
                                 std::function<std::optional<std::string>()> lockedChannel, QWidget* parent)
    : QWidget(parent), chase_(chase), clock_(std::move(clock)), levelOf_(std::move(level)),
      lockedChannel_(std::move(lockedChannel)),
      status_(makeLabel(QString(), Font::bodyText(), Color::secondaryLabel(), this)),
      timecode_(makeLabel(QString(), Font::readout(), Color::secondaryLabel(), this)),
      level_(makeLabel(QString(), Font::readout(), Color::secondaryLabel(), this))
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(status_, 0, Qt::AlignVCenter);
    line->addWidget(timecode_, 0, Qt::AlignVCenter);
    line->addWidget(level_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    timer_.setInterval(intervalMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &ChaseStatusLine::tick);
    // Fills the labels at once, so the line has text before it is first shown. The timer is not
    // started here; showEvent does that.
    tick();
}

QString ChaseStatusLine::statusText() const
{
    return qs(chase_.status().label());
}

// Hands the model the last reading, the time it arrived and the current time. The clock is called
// without a check, so it must not be empty, and it has to run on the same time base as
// lastReadingAt() for the two to be comparable.
QString ChaseStatusLine::timecodeText() const
{
    return ChaseGroupModel::timecodeText(chase_.lastReading(), chase_.lastReadingAt(), clock_());
}

// Both callbacks are optional. Without a level source the level passed on is 0, and without a
// channel source no locked channel is passed.
QString ChaseStatusLine::levelText() const
{
    std::optional<std::string> locked;
    if (lockedChannel_)
        locked = lockedChannel_();
    return ChaseGroupModel::levelText(levelOf_ ? levelOf_() : 0.0f, locked);
}

// Brings the labels up to date from the controller. It runs from the timer, from showEvent and
// from the chase group's refresh(), so it must stay cheap and free of side effects on the
// controller.
void ChaseStatusLine::tick()
{
    // Leaves a label alone when its text is the same. At one tick every 200 ms, or five a second,
    // a steady status then causes no label updates.
    const auto set = [](QLabel* label, const QString& text) {
        if (label->text() != text)
            label->setText(text);
    };
    set(status_, statusText());
    set(timecode_, timecodeText());
    // The level belongs to LTC only. With MTC as the source the label is hidden and levelText() is
    // not called, so the level callback is not polled either.
    const bool ltc = chase_.source() == ChaseController::Source::ltc;
    level_->setVisible(ltc);
    if (ltc)
        set(level_, levelText());
}

// Ticks before starting the timer, because a QTimer first fires after a full interval; otherwise
// old text could stay up for 200 ms.
void ChaseStatusLine::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    tick();
    timer_.start();
}

// Also reached when a parent is hidden, for example when the chase group hides the status row
// because chasing is off, so polling stops then too.
void ChaseStatusLine::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QWidget::hideEvent(event);
}

// --- Chase group ---

ChaseSettingsGroup::ChaseSettingsGroup(ChaseController& chase, SettingsView& view, QWidget* parent)
    : QWidget(parent), chase_(chase), view_(view)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    const SettingsServices& services = view.services();
    // These three lists are snapshots that refresh() reads without asking the system again. MIDI
    // sources and input devices are replaced only by their refresh buttons; apps also change
    // through the watcher and through status changes.
    midiSources_ = services.midiSources();
    inputDevices_ = view.catalogue().devices(AudioScope::input);
    apps_ = services.listApps();
    // Watching is optional; without it the app list still updates by button and by status change.
    // The callback must not run before this constructor has built its rows, since refresh()
    // dereferences them.
    if (services.watchApps)
        services.watchApps(this, [this] {
            listApps();
            refresh();
        });

    // The bindings below capture this raw pointer, so the controller has to outlive the rows.
    ChaseController* c = &chase;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new InspectorGroup(QStringLiteral("Timecode Chase"), std::nullopt, std::nullopt, this);
    column->addWidget(group);

    follow_ = switchRow(
        QStringLiteral("Follow Incoming Timecode"), [c] { return c->isEnabled(); },
        [c](bool on) { c->setEnabled(on); });
    group->addRow(follow_);

    // The picker works with the strings "ltc" and "mtc", so the values in followOptions() have to
    // match them. When writing, anything other than "ltc" selects MTC.
    source_ =
        new PickerRow(QStringLiteral("Follow"),
                      Binding<QVariant>(
                          [c] {
                              return QVariant(c->source() == ChaseController::Source::ltc ? QStringLiteral("ltc")
                                                                                          : QStringLiteral("mtc"));
                          },
                          [c](const QVariant& v) {
                              c->setSource(v.toString() == QStringLiteral("ltc") ? ChaseController::Source::ltc
                                                                                 : ChaseController::Source::mtc);
                          }));
    source_->setOptions(ChaseGroupModel::followOptions());
    group->addRow(source_);

    midiRefresh_ = makeRefreshButton(QStringLiteral("Refresh MIDI sources"));
    connect(midiRefresh_, &QAbstractButton::clicked, this, [this] {
        midiSources_ = view_.services().midiSources();
        refresh();
    });
    midiSource_ =
        new PickerRow(QStringLiteral("MIDI Source"),
                      optionalTextBinding([c] { return c->mtcSourceName(); },
                                          [c](std::optional<std::string> name) { c->setMtcSourceName(name); }),
                      midiRefresh_);
    group->addRow(midiSource_);

    // No system gate on Linux: following another application is always offered.
    from_ = new PickerRow(
        QStringLiteral("From"),
        Binding<QVariant>(
            [c] {
                return QVariant(c->ltcInputKind() == ChaseController::LtcInputKind::app ? QStringLiteral("app")
                                                                                        : QStringLiteral("device"));
            },
            [c](const QVariant& v) {
                c->setLtcInputKind(v.toString() == QStringLiteral("app") ? ChaseController::LtcInputKind::app
                                                                         : ChaseController::LtcInputKind::device);
            }));
    from_->setOptions({{QStringLiteral("Audio Input"), QStringLiteral("device")},
                       {QStringLiteral("Another App"), QStringLiteral("app")}});
    group->addRow(from_);

    deviceRefresh_ = makeRefreshButton(QStringLiteral("Refresh input devices"));
    connect(deviceRefresh_, &QAbstractButton::clicked, this, [this] {
        inputDevices_ = view_.catalogue().devices(AudioScope::input);
        refresh();
    });
    inputDevice_ = new PickerRow(QStringLiteral("Input Device"),
                                 optionalTextBinding([c] { return c->ltcDeviceUID(); },
                                                     [c](std::optional<std::string> uid) { c->setLtcDeviceUID(uid); }),
                                 deviceRefresh_);
    deviceChannel_ = new PickerRow(QStringLiteral("Channel"),
                                   intBinding([c] { return c->ltcChannel(); }, [c](int i) { c->setLtcChannel(i); }));
    deviceRows_ = rowBlock({inputDevice_, deviceChannel_,
                            new SettingsCaption(QStringLiteral("Auto follows the channel timecode arrives on."),
                                                QStringLiteral("LTC from an interface input. Auto listens to every "
                                                               "channel and follows the one timecode arrives on."))});
    group->addRow(deviceRows_);

    appRefresh_ = makeRefreshButton(QStringLiteral("Refresh apps"));
    connect(appRefresh_, &QAbstractButton::clicked, this, [this] {
        listApps();
        refresh();
    });
    // Stores the app's name before its key, so that a refresh following the new key already reads
    // the name that belongs to it. If no name is found for the selection, the stored name stays as
    // it was and only the key is set.
    app_ = new PickerRow(QStringLiteral("App"),
                         optionalTextBinding([c] { return c->ltcAppKey(); },
                                             [this, c](std::optional<std::string> key) {
                                                 if (const auto name = ChaseGroupModel::appNameForSelection(apps_, key))
                                                     c->setLtcAppName(name);
                                                 c->setLtcAppKey(key);
                                             }),
                         appRefresh_);
    appChannel_ = new PickerRow(QStringLiteral("Channel"),
                                intBinding([c] { return c->ltcAppChannel(); }, [c](int i) { c->setLtcAppChannel(i); }));
    muteApp_ = switchRow(
        QStringLiteral("Silence That App’s Own Output"), [c] { return c->ltcAppMuted(); },
        [c](bool on) { c->setLtcAppMuted(on); });
    appRows_ = rowBlock({app_, appChannel_, muteApp_,
                         new SettingsCaption(QStringLiteral("Auto finds the timecode channel."),
                                             QStringLiteral("Brevant hears each device the app plays to, channel by "
                                                            "channel — no extra audio device, no cable, and the app's "
                                                            "music stays off the timecode channel. Auto finds that "
                                                            "channel."))});
    group->addRow(appRows_);

    // No value stands for an unpinned rate, which the caption calls Auto. The getter returns
    // nullopt for it, and the setter clears the pin both when no name is given and when the name
    // does not parse as a rate.
    rate_ = new PickerRow(QStringLiteral("Frame Rate"), optionalTextBinding(
                                                            [c]() -> std::optional<std::string> {
                                                                if (!c->ltcRate())
                                                                    return std::nullopt;
                                                                return std::string(c->ltcRate()->rawValue());
                                                            },
                                                            [c](std::optional<std::string> name) {
                                                                c->setLtcRate(name ? TimecodeRate::fromRawValue(*name)
                                                                                   : std::optional<TimecodeRate>());
                                                            }));
    rate_->setOptions(ChaseGroupModel::rateOptions());
    rateRows_ =
        rowBlock({rate_, new SettingsCaption(QStringLiteral("Pin it if Auto mistakes 24 for 25 fps."),
                                             QStringLiteral("Auto reads the rate from the signal itself. Pin it "
                                                            "when a generator runs off, or when 24 and 25 fps "
                                                            "are hard to tell apart on a short lock."))});
    group->addRow(rateRows_);

    // The line is wrapped in a row so that refresh() can hide the label and the status together.
    statusLine_ = new ChaseStatusLine(chase, services.clock, services.ltcInputLevel, services.ltcLockedChannelName);
    statusRow_ = new SettingsRow(QStringLiteral("Status"), std::nullopt, statusLine_);
    group->addRow(statusRow_);

    group->addRow(new SettingsCaption(
        QStringLiteral("While chasing, GO, pre-roll, crossfades and auto-advance are off."),
        QStringLiteral("Brevant follows another machine or another app: cues start, seek and stop with the incoming "
                       "timecode. While chasing, GO, pre-roll, crossfades and auto-advance are off; if the timecode "
                       "stops, playback carries on for a second and then stops. MTC from an app on this computer "
                       "arrives through its JACK MIDI port.")));

    // A row's own setter can come back through this signal, so refresh() has to stay a pure reload
    // that writes no setting.
    connect(&chase, &ChaseController::settingsChanged, this, [this] { refresh(); });
    // The app list is read again only when an app is the chosen LTC input, so status changes for a
    // device input do not list the applications each time.
    connect(&chase, &ChaseController::statusChanged, this, [this] {
        if (chase_.ltcInputKind() == ChaseController::LtcInputKind::app)
            listApps();
        refresh();
    });
    // Sets the first options and visibility; until here all the rows count as visible and several
    // pickers have no options.
    refresh();
}

void ChaseSettingsGroup::listApps()
{
    apps_ = view_.services().listApps();
}

// Reloads the group from the controller and the stored lists. Pickers whose choices depend on the
// system or on another setting get new options here; source, origin and rate got fixed options in
// the constructor and only reload their value.
void ChaseSettingsGroup::refresh()
{
    const bool ltc = chase_.source() == ChaseController::Source::ltc;
    const bool app = chase_.ltcInputKind() == ChaseController::LtcInputKind::app;
    follow_->refresh();
    source_->refresh();
    midiSource_->setOptions(ChaseGroupModel::midiSourceOptions(midiSources_, chase_.mtcSourceName()));
    inputDevice_->setOptions(ChaseGroupModel::inputDeviceOptions(inputDevices_));
    // The channel choices follow the selected input device, so they are worked out again from its
    // channel count whenever the settings change.
    deviceChannel_->setOptions(ChaseGroupModel::deviceChannelOptions(
        ChaseGroupModel::deviceChannelCount(inputDevices_, chase_.ltcDeviceUID())));
    app_->setOptions(ChaseGroupModel::appOptions(apps_, chase_.ltcAppKey(), chase_.ltcAppName()));
    appChannel_->setOptions(
        ChaseGroupModel::appChannelOptions(view_.services().appChannelNames(), chase_.ltcAppChannel()));
    muteApp_->refresh();
    from_->refresh();
    rate_->refresh();
    // MTC shows only the MIDI source, whatever LTC input kind is stored. LTC shows the origin and
    // rate rows plus one of the two blocks: with an app as input, appRows_ is visible and
    // deviceRows_ is hidden.
    midiSource_->setVisible(!ltc);
    from_->setVisible(ltc);
    deviceRows_->setVisible(ltc && !app);
    appRows_->setVisible(ltc && app);
    rateRows_->setVisible(ltc);
    statusRow_->setVisible(chase_.isEnabled());
    // Updates the status at once instead of leaving it to the next timer tick, and does so even
    // while the row is hidden and the timer stopped.
    statusLine_->tick();
}

// --- The page ---

TimecodePage::TimecodePage(SettingsView& view, QWidget* parent) : SettingsPage(parent), view_(view)
{
    // Either controller may be absent. Without a chase controller its group is left out. Without a
    // timecode controller the constructor stops after the chase group, the remaining members stay
    // null, and refresh() returns early on the same condition.
    if (ChaseController* chase = view.objects().chase) {
        chase_ = new ChaseSettingsGroup(*chase, view);
        addGroup(chase_);
    }
    TimecodeController* timecode = view.objects().timecode;
    if (!timecode)
        return;

    auto* outgoing = new InspectorGroup(QStringLiteral("Outgoing Frame Rate"));
    // Rates travel through the picker as their raw value text. A value that does not parse is
    // ignored, leaving the current rate in place.
    rate_ = new PickerRow(
        QStringLiteral("Frame Rate"),
        Binding<QVariant>([timecode] { return QVariant(qs(std::string(timecode->rate().rawValue()))); },
                          [timecode](const QVariant& v) {
                              if (const auto rate = TimecodeRate::fromRawValue(v.toString().toStdString()))
                                  timecode->setRate(*rate);
                          }));
    // The rates are a fixed set, so the options are filled once here and refresh() only reloads
    // the selection.
    SettingsOptions rates;
    for (const auto value : TimecodeRate::allCases) {
        const TimecodeRate rate(value);
        rates.push_back({qs(std::string(rate.label())), qs(std::string(rate.rawValue()))});
    }
    rate_->setOptions(rates);
    outgoing->addRow(rate_);
    outgoing->addRow(new SettingsCaption(
        QStringLiteral("For MTC and LTC alike."),
        QStringLiteral("The rate Brevant sends, over MIDI Timecode and over LTC alike. What it follows is read from "
                       "the incoming signal (Timecode Chase above).")));
    addGroup(outgoing);

    auto* mtc = new InspectorGroup(QStringLiteral("MIDI Timecode (MTC) Output"));
    mtc_ = switchRow(
        QStringLiteral("Send MIDI Timecode"), [timecode] { return timecode->enabled(); },
        [timecode](bool on) { timecode->setEnabled(on); });
    mtc->addRow(mtc_);
    mtcBlock_ = new GovernedBlock;
    mtcVirtual_ = switchRow(
        QStringLiteral("Virtual Port (“Brevant MTC”)"), [timecode] { return timecode->virtualPortEnabled(); },
        [timecode](bool on) { timecode->setVirtualPortEnabled(on); });
    mtcBlock_->addWidget(mtcVirtual_);
    mtcDestinations_ =
        new MidiDestinationRows([timecode](const std::string& name) { timecode->toggleDestination(name); });
    mtcBlock_->addWidget(mtcDestinations_);
    mtc->addRow(mtcBlock_);
    addGroup(mtc);

    // The address is kept in the row bindings, so clock() has to keep returning the same object
    // for as long as this page lives.
    MidiClockController* clock = &timecode->clock();
    auto* clockGroup = new InspectorGroup(QStringLiteral("MIDI Clock Output"));
    clock_ = switchRow(
        QStringLiteral("Send MIDI Clock"), [clock] { return clock->enabled(); },
        [clock](bool on) { clock->setEnabled(on); });
    clockGroup->addRow(clock_);
    clockBlock_ = new GovernedBlock;
    clockVirtual_ = switchRow(
        QStringLiteral("Virtual Port (“Brevant Clock”)"), [clock] { return clock->virtualPortEnabled(); },
        [clock](bool on) { clock->setVirtualPortEnabled(on); });
    clockBlock_->addWidget(clockVirtual_);
    clockDestinations_ = new MidiDestinationRows([clock](const std::string& name) { clock->toggleDestination(name); });
    clockBlock_->addWidget(clockDestinations_);
    clockBlock_->addWidget(new SettingsCaption(
        QStringLiteral("24 ppq at the cue's tempo; a cue without a beat grid sends none. Devices stay off until "
                       "checked."),
        QStringLiteral("24 pulses per beat at the playing cue's tempo, with Start, Stop and Song Position. Bar 1 is "
                       "the cue's first bar line; a cue without a beat grid sends no clock. Devices are off until you "
                       "check them — a clock arriving unasked starts a drum machine.")));
    clockGroup->addRow(clockBlock_);
    addGroup(clockGroup);

    auto* ltc = new InspectorGroup(QStringLiteral("SMPTE (LTC) Output"));
    ltc_ = switchRow(
        QStringLiteral("Send SMPTE Timecode (LTC)"), [timecode] { return timecode->ltcEnabled(); },
        [timecode](bool on) { timecode->setLtcEnabled(on); });
    ltc->addRow(ltc_);
    ltcBlock_ = new GovernedBlock;
    ltcDevice_ = new PickerRow(
        QStringLiteral("Device"),
        optionalTextBinding([timecode] { return timecode->ltcDeviceUID(); },
                            [timecode](std::optional<std::string> uid) { timecode->setLtcDeviceUID(std::move(uid)); }));
    ltcBlock_->addWidget(ltcDevice_);
    // The channel is stored as a zero-based number. The cast gives the picker a plain int, the
    // same type as the option values that refresh() builds.
    ltcChannel_ = new PickerRow(QStringLiteral("Channel"),
                                intBinding([timecode] { return static_cast<int>(timecode->ltcChannel()); },
                                           [timecode](int channel) { timecode->setLtcChannel(channel); }));
    ltcBlock_->addWidget(ltcChannel_);
    ltcBlock_->addWidget(new SettingsCaption(
        QStringLiteral("LTC needs a channel of its own — on a stereo interface, put the Main Mix on one channel "
                       "(Audio → Routing…)."),
        QStringLiteral("LTC plays alone on this channel — on a spare channel of the main device or on another "
                       "interface. To put timecode next to the music on a plain stereo interface, route the Main Mix "
                       "to a single channel under Audio → Routing…. The frame rate is the one set under Outgoing "
                       "Frame Rate above.")));
    ltcLevel_ = FormField::create(Binding<double>([timecode] { return timecode->ltcLevelDb(); },
                                                  [timecode](const double& db) { timecode->setLtcLevelDb(db); }),
                                  AppNumber::decimal(0, 1), Metrics::fieldDecimal);
    ltcBlock_->addWidget(new SettingsRow(QStringLiteral("Level"), QStringLiteral("dBFS"), ltcLevel_));
    ltc->addRow(ltcBlock_);
    addGroup(ltc);

    // A braced list in a for loop needs elements of one type, so these signals must share a class
    // and a signature. That is why the clock and engine signals below have loops of their own.
    // Passing this as context ends the connections when the page is destroyed.
    for (auto signal :
         {&TimecodeController::rateChanged, &TimecodeController::enabledChanged,
          &TimecodeController::virtualPortEnabledChanged, &TimecodeController::selectedDestinationNamesChanged,
          &TimecodeController::destinationsChanged, &TimecodeController::ltcChanged})
        connect(timecode, signal, this, [this] { refresh(); });
    for (auto signal :
         {&MidiClockController::enabledChanged, &MidiClockController::virtualPortEnabledChanged,
          &MidiClockController::selectedDestinationNamesChanged, &MidiClockController::destinationsChanged})
        connect(clock, signal, this, [this] { refresh(); });
    // The number of LTC channels is worked out from the engine's state as well, so a change of
    // output device has to rebuild the channel list even when no timecode setting changed.
    PlaybackEngine* engine = view.objects().engine;
    for (auto signal : {&PlaybackEngine::outputDeviceUIDChanged, &PlaybackEngine::backupOutputDeviceUIDChanged,
                        &PlaybackEngine::adoptedDeviceChanged})
        connect(engine, signal, this, [this] { refresh(); });
    connect(&view, &SettingsView::audioDevicesChanged, this, [this] { refresh(); });
    refresh();
}

// Reloads the outgoing groups from the two controllers; the chase group is not touched, as it
// follows its own signals. When a timecode controller exists the engine must exist too, because it
// is dereferenced below.
void TimecodePage::refresh()
{
    TimecodeController* timecode = view_.objects().timecode;
    if (!timecode)
        return;
    MidiClockController& clock = timecode->clock();
    rate_->refresh();
    mtc_->refresh();
    mtcVirtual_->refresh();
    // The switch itself sits outside the governed block, so it stays apart from the rows whose
    // state depends on it. The clock and LTC groups are arranged the same way.
    mtcBlock_->setGoverned(timecode->enabled());
    mtcDestinations_->setContent(timecode->destinations(), timecode->selectedDestinationNames());
    clock_->refresh();
    clockVirtual_->refresh();
    clockBlock_->setGoverned(clock.enabled());
    clockDestinations_->setContent(clock.destinations(), clock.selectedDestinationNames());
    ltc_->refresh();
    ltcBlock_->setGoverned(timecode->ltcEnabled());
    // The main output entry comes first and is added by hand; the devices the view currently knows
    // follow it, identified by uid and not by name.
    SettingsOptions devices{{QStringLiteral("Main Output Device"), QString()}};
    for (const AudioDevice& device : view_.audioDevices())
        devices.push_back({qs(device.name), qs(device.uid)});
    ltcDevice_->setOptions(devices);
    // A short-lived model, built from the present devices and engine state just to learn how many
    // channels the LTC device has.
    const AudioPageModel audio(view_.catalogue(),
                               AudioPageInputs::of(*view_.objects().engine, timecode, view_.audioDevices()));
    SettingsOptions channels;
    // Labels count from 1 and values from 0: a count of 2 gives "Channel 1" with value 0 and
    // "Channel 2" with value 1. A count of 0 leaves the picker without options.
    for (int i = 0; i < audio.ltcDeviceChannelCount(); ++i)
        channels.push_back({QStringLiteral("Channel %1").arg(i + 1), i});
    ltcChannel_->setOptions(channels);
    ltcLevel_->refresh();
}

} // namespace brevant
