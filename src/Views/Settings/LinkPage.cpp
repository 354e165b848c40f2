/*
 * Shows the settings and live state of the link between two computers, with different groups for
 * the main and the backup role. Edits are written straight to the link controller, whose signals
 * all lead to one refresh that reads everything back from it. refresh first picks the groups that
 * fit the role, then fills only those. The transfer line is a small widget used once in each
 * role's part, and both read the same transfer state from the controller.
 */
#include "Views/Settings/LinkPage.h"

#include <QHBoxLayout>

#include "App/Link/LinkController.h"
#include "App/Settings/NetworkPageText.h"
#include "Kit/AppNumber.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Settings/ControlRows.h"
#include "Views/Settings/RemotePage.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

using Role = LinkController::Role;

// These tags link the picker to the role: the options carry them, the binding's getter returns
// them and its setter compares against the same words. Changing a word here without changing the
// setter would make that choice fall through to off.
QString roleTag(Role role)
{
    switch (role) {
    case Role::main:
        return QStringLiteral("main");
    case Role::backup:
        return QStringLiteral("backup");
    default:
        return QStringLiteral("off");
    }
}

// refresh runs on every link signal, often for a change elsewhere on the page, so a label whose
// text is still right is left alone.
void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

// A field that follows the controller while the operator is not typing in it.
void showUnlessFocused(QLineEdit* field, const std::string& value)
{
    // Each keystroke is stored in the controller, and its signal can bring refresh back here while
    // the operator is still typing. Writing the text then would move the cursor to the end. A
    // value that changed during typing appears at the first refresh after the field has lost
    // focus.
    const QString text = QString::fromStdString(value);
    if (!field->hasFocus() && field->text() != text)
        field->setText(text);
}

} // namespace

// Puts the busy bar to the left of the text, which takes the remaining width.
TransferLineView::TransferLineView(QWidget* parent)
    : QWidget(parent), spinner_(new QProgressBar(this)), text_(captionLabel(QString(), this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // A busy bar: no progress is told but the byte counts.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(16, 16);
    line->addWidget(spinner_, 0, Qt::AlignVCenter);
    line->addWidget(text_, 1, Qt::AlignVCenter);
}

// Shows the controller's current transfer as worded for its role. With nothing to tell, the whole
// widget hides and keeps its old text, which is replaced before it is next shown.
void TransferLineView::showTransfer(LinkController& link)
{
    const auto line = NetworkPageText::transferLine(link.transfer(), link.role());
    setVisible(line.has_value());
    if (!line)
        return;
    // Only the spinner depends on busy, so a finished or failed transfer can still show its text
    // without it.
    spinner_->setVisible(line->busy);
    setTextIfChanged(text_, line->line.text);
    applyTone(text_, line->line.tone);
}

// Builds the groups for both roles at once, whatever the current role is, and leaves it to refresh
// to show the right ones. The view argument is not used.
LinkPage::LinkPage(SettingsView&, LinkController& link, QWidget* parent) : SettingsPage(parent), link_(link)
{
    // The callbacks below capture this pointer, so the controller has to outlive the page.
    LinkController* controller = &link_;

    auto* linkGroup = new InspectorGroup(QStringLiteral("Brevant Link"));
    role_ = new PickerRow(QStringLiteral("This Computer Is"),
                          Binding<QVariant>([controller] { return QVariant(roleTag(controller->role())); },
                                            [controller](const QVariant& value) {
                                                // Turns the tag back into a role: "backup" gives
                                                // Role::backup, and a tag that is neither "main" nor
                                                // "backup", an empty one included, gives Role::off.
                                                const QString tag = value.toString();
                                                controller->setRole(tag == QStringLiteral("main")     ? Role::main
                                                                    : tag == QStringLiteral("backup") ? Role::backup
                                                                                                      : Role::off);
                                            }));
    role_->setOptions({{QStringLiteral("Off"), roleTag(Role::off)},
                       {QStringLiteral("Main"), roleTag(Role::main)},
                       {QStringLiteral("Backup"), roleTag(Role::backup)}});
    linkGroup->addRow(role_);
    status_ = captionLabel();
    linkGroup->addRow(status_);
    linkGroup->addRow(new SettingsCaption(
        QStringLiteral("The backup plays along with the main, so a switcher can take over if the main fails. Both "
                       "computers need the same show."),
        QStringLiteral(
            "Run the show on two computers at once: the backup plays every cue with the main — the same "
            "song, the same spot, its loops, section jumps, click and setlist — so an audio switcher can take "
            "the backup's outputs the moment the main fails. If the main goes silent, the backup plays on by "
            "itself. Both computers need the same show: make a backup package on the main, or get the show "
            "over the link below.")));
    addGroup(linkGroup);

    mainGroup_ = new InspectorGroup(QStringLiteral("Main"));
    // Only 1-65535 is a port: anything else shows the port again.
    port_ = new FormField([controller] { return AppNumber::integer.format(controller->port()); },
                          [controller](const QString& typed) {
                              // The tests run in order, so setPort is called only with a number
                              // that was parsed and passed isNetworkPort. A false from any of the
                              // three, setPort's own answer included, turns the entry down.
                              const auto port = NetworkPageText::typedPort(typed);
                              return port && NetworkPageText::isNetworkPort(*port) && controller->setPort(*port);
                          },
                          Metrics::fieldPort);
    port_->setAlignment(Qt::AlignCenter);
    port_->setAccessibleName(QStringLiteral("Link Port"));
    mainGroup_->addRow(new SettingsRow(QStringLiteral("Port"), std::nullopt, port_));
    // The control only asks for a new PIN. The digits it shows are set by refresh from the
    // controller.
    pin_ = new PinControl([controller] { controller->regeneratePIN(); });
    mainGroup_->addRow(new SettingsRow(QStringLiteral("PIN"), std::nullopt, pin_));
    following_ = captionLabel();
    mainGroup_->addRow(following_);
    mainTransfer_ = new TransferLineView;
    mainGroup_->addRow(mainTransfer_);
    addGroup(mainGroup_);

    followGroup_ = new InspectorGroup(QStringLiteral("Main to Follow"));
    // This picker and the address field below edit the same value, mainAddress. A main picked here
    // therefore appears in the field at the next refresh, and an address typed there becomes the
    // picker's current value.
    mainPicker_ = new PickerRow(
        QStringLiteral("Main"),
        Binding<QVariant>(
            [controller] { return QVariant(QString::fromStdString(controller->mainAddress())); },
            [controller](const QVariant& value) { controller->setMainAddress(value.toString().toStdString()); }));
    followGroup_->addRow(mainPicker_);
    address_ = new QLineEdit;
    address_->setPlaceholderText(QStringLiteral("host or host:port"));
    address_->setFixedWidth(SettingsLayout::controlWidth);
    address_->setAccessibleName(QStringLiteral("Or Address"));
    // Every keystroke is stored; the link waits 0.8 s after the last one before reconnecting.
    connect(address_, &QLineEdit::textEdited, this,
            [controller](const QString& text) { controller->setMainAddress(text.toStdString()); });
    followGroup_->addRow(new SettingsRow(QStringLiteral("Or Address"), std::nullopt, address_));
    mainPIN_ = new QLineEdit;
    mainPIN_->setFixedWidth(Metrics::fieldPort);
    mainPIN_->setAlignment(Qt::AlignCenter);
    mainPIN_->setAccessibleName(QStringLiteral("Main's PIN"));
    // textEdited fires for the operator's typing but not for setText, so when refresh fills the
    // field the value is not sent back to the controller. Using textChanged would close that loop.
    connect(mainPIN_, &QLineEdit::textEdited, this,
            [controller](const QString& text) { controller->setMainPIN(text.toStdString()); });
    followGroup_->addRow(new SettingsRow(QStringLiteral("Main's PIN"), std::nullopt, mainPIN_));
    roundTrip_ = new ReadoutRow(QStringLiteral("Round Trip"), QString());
    followGroup_->addRow(roundTrip_);
    difference_ = captionLabel();
    followGroup_->addRow(difference_);
    missingCue_ = captionLabel();
    // A missing cue is a warning whenever it is shown, so its tone is set once here. The
    // difference label can be good or bad news and gets its tone in refresh.
    applyTone(missingCue_, StatusLine::Tone::warning);
    followGroup_->addRow(missingCue_);
    triggers_ =
        new SwitchRow(QStringLiteral("Send MIDI and OSC cue triggers while following"),
                      Binding<bool>([controller] { return controller->sendTriggersWhileFollowing(); },
                                    [controller](const bool& on) { controller->setSendTriggersWhileFollowing(on); }));
    followGroup_->addRow(triggers_);
    followGroup_->addRow(new SettingsCaption(
        QStringLiteral("Off: only the main sends them, so gear fed by both gets each trigger once."),
        QStringLiteral("Off, only the main sends them — a lighting desk fed by both computers would get every trigger "
                       "twice. Timecode output is not affected.")));
    // The button sits in a line of its own so that refresh can hide the line as a whole. The
    // stretch pushes the button to the right.
    followAgainLine_ = new QWidget;
    auto* againLayout = new QHBoxLayout(followAgainLine_);
    againLayout->setContentsMargins(0, 0, 0, 0);
    againLayout->addStretch(1);
    followAgain_ = settingsButton(QStringLiteral("Follow Main Again"));
    connect(followAgain_, &QPushButton::clicked, this, [controller] { controller->followMainAgain(); });
    againLayout->addWidget(followAgain_);
    followGroup_->addRow(followAgainLine_);
    addGroup(followGroup_);

    showGroup_ = new InspectorGroup(QStringLiteral("Show"));
    showGroup_->addRow(new SettingsCaption(
        QStringLiteral("Copies the main's show and audio to Documents › Brevant Link — best not while the show runs."),
        QStringLiteral(
            "Copies the main's show and every audio file it plays to this computer, into Documents › Brevant "
            "Link. Files this computer already holds unchanged are not sent again. Better not while the show "
            "runs.")));
    auto* transferRow = new QWidget;
    auto* transferLayout = new QHBoxLayout(transferRow);
    transferLayout->setContentsMargins(0, 0, 0, 0);
    transferLayout->setSpacing(8);
    // A second transfer line, as the one in the main's group is hidden while this computer is the
    // backup.
    backupTransfer_ = new TransferLineView;
    transferLayout->addWidget(backupTransfer_, 1);
    transferLayout->addSpacing(8);
    // Shown by refresh only once a transfer has ended as received, so there is a show to open when
    // it can be clicked.
    openReceived_ = settingsButton(QStringLiteral("Open Received Show"));
    connect(openReceived_, &QPushButton::clicked, this, [controller] { controller->openReceivedShow(); });
    transferLayout->addWidget(openReceived_);
    pull_ = settingsButton(QStringLiteral("Get Show from Main"));
    connect(pull_, &QPushButton::clicked, this, [controller] { controller->pullShow(); });
    transferLayout->addWidget(pull_);
    showGroup_->addRow(transferRow);
    addGroup(showGroup_);

    // The braced list needs signals of one signature. They all go to the same full refresh, so it
    // does not matter which one arrives or in what order.
    for (auto signal :
         {&LinkController::settingsChanged, &LinkController::statusChanged, &LinkController::foundChanged,
          &LinkController::backupNamesChanged, &LinkController::showDifferenceChanged,
          &LinkController::missingCueNameChanged, &LinkController::roundTripChanged, &LinkController::transferChanged})
        connect(&link_, signal, this, &LinkPage::refresh);
    refresh();
}

// Fills the page from the controller in three steps: the parts common to all roles, the main's
// group, then the backup's groups. Groups that are hidden keep their old contents, which is
// harmless because a role change runs this again before they are seen.
void LinkPage::refresh()
{
    using namespace NetworkPageText;
    const Role role = link_.role();
    role_->refresh();

    // With the link off the status line is hidden, though its text and tone are still kept
    // current.
    status_->setVisible(role != Role::off);
    setTextIfChanged(status_, QString::fromStdString(link_.status().label()));
    applyTone(status_, isWarning(link_.status()) ? StatusLine::Tone::warning : StatusLine::Tone::secondary);

    // At most one role's part is visible. Role::backup hides the main's group and shows the other
    // two, and Role::off hides all three.
    mainGroup_->setVisible(role == Role::main);
    followGroup_->setVisible(role == Role::backup);
    showGroup_->setVisible(role == Role::backup);

    if (role == Role::main) {
        port_->refresh();
        pin_->setPin(link_.pin());
        setTextIfChanged(following_, followingText(link_.backupNames()));
        mainTransfer_->showTransfer(link_);
    }
    // Everything below belongs to the two backup groups, so main and off both stop here. Anything
    // that has to be updated for every role must go above this line.
    if (role != Role::backup)
        return;

    // The choices are rebuilt each time, because mains come and go on the network. The current
    // address is passed in along with the found mains.
    SettingsOptions items;
    for (const auto& item : mainPickerItems(link_.found(), link_.mainAddress()))
        items.push_back({item.title, item.tag});
    mainPicker_->setOptions(items);
    // Runs after setOptions, so that the current address is read against the new choices and not
    // the previous ones.
    mainPicker_->refresh();
    showUnlessFocused(address_, link_.mainAddress());
    showUnlessFocused(mainPIN_, link_.mainPIN());

    // There may be no measurement yet, in which case the row is hidden. The optional is tested
    // again before it is read, as reading an empty one is undefined.
    roundTrip_->setVisible(link_.roundTrip().has_value());
    if (link_.roundTrip())
        roundTrip_->setValue(roundTripText(*link_.roundTrip()));
    // Three cases: no comparison hides the label, a comparison that differs shows it as a warning,
    // and one that does not differ shows it in the secondary tone.
    const auto& difference = link_.showDifference();
    difference_->setVisible(difference.has_value());
    if (difference) {
        setTextIfChanged(difference_, differenceText(*difference));
        applyTone(difference_, differs(*difference) ? StatusLine::Tone::warning : StatusLine::Tone::secondary);
    }
    const auto& missing = link_.missingCueName();
    missingCue_->setVisible(missing.has_value());
    if (missing)
        setTextIfChanged(missingCue_, missingCueText(*missing));
    triggers_->refresh();
    // Whether following again is on offer depends on the link's status alone, so the line appears
    // and goes with it.
    followAgainLine_->setVisible(offersFollowAgain(link_.status()));

    backupTransfer_->showTransfer(link_);
    // The transfer is optional, so its presence is tested before its kind. A transfer still under
    // way leaves the open button hidden.
    const bool received = link_.transfer() && link_.transfer()->kind == LinkController::TransferStatus::Kind::received;
    openReceived_->setVisible(received);
    // Fetching depends on two things: whether a main is connected at all, passed as a yes or no
    // without its name, and the state of the current transfer.
    pull_->setEnabled(canPullShow(link_.connectedMainName().has_value(), link_.transfer()));
}

} // namespace brevant
