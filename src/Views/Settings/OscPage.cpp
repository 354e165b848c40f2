/*
 * Builds three groups of the same shape, one per OSC channel, and moves values between their
 * fields and the controller's single Settings value. Small selector functions map a channel to its
 * port, host and switch in Settings, so the rest of the code can treat the channels alike. Typed
 * hosts and ports go through commit(), which changes a copy of the settings and applies it once.
 * The controller's settingsChanged signal then leads to refresh(), which shows the stored values.
 */
#include "Views/Settings/OscPage.h"

#include "App/Settings/NetworkPageText.h"
#include "App/ShowControl/OscController.h"
#include "Kit/AppNumber.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

using Settings = OSCController::Settings;

// Returns a reference into the given Settings, so one function serves for reading and writing. The
// reference lasts only as long as that object. The default case stands for the control channel.
std::int64_t& portOf(Settings& settings, OscPage::Channel channel)
{
    switch (channel) {
    case OscPage::Channel::feedback:
        return settings.feedbackPort;
    case OscPage::Channel::triggers:
        return settings.triggerPort;
    default:
        return settings.port;
    }
}

// Returns null for the control channel, which has no host. Callers must check for that or know
// that the channel has one.
std::string* hostOf(Settings& settings, OscPage::Channel channel)
{
    switch (channel) {
    case OscPage::Channel::feedback:
        return &settings.feedbackHost;
    case OscPage::Channel::triggers:
        return &settings.triggerHost;
    default:
        return nullptr;
    }
}

bool& switchOf(Settings& settings, OscPage::Channel channel)
{
    switch (channel) {
    case OscPage::Channel::feedback:
        return settings.feedbackEnabled;
    case OscPage::Channel::triggers:
        return settings.triggerOutputEnabled;
    default:
        return settings.enabled;
    }
}

} // namespace

// The osc object is dereferenced at once and must exist. The three groups come from one table, and
// refresh() runs last, when the parts of all three channels are set.
OscPage::OscPage(SettingsView& view, QWidget* parent) : SettingsPage(parent), osc_(*view.objects().osc)
{
    struct Texts {
        Channel channel;
        QString group;
        QString check;
        QString portLabel;
        QString note;
        QString help;
    };
    const Texts texts[] = {
        {Channel::control, QStringLiteral("OSC Control"), QStringLiteral("Receive OSC Commands"),
         QStringLiteral("Listen Port"), QStringLiteral("For Companion, lighting desks and other show control."),
         QStringLiteral("Lets show-control gear (Bitfocus Companion, lighting desks) trigger GO/Stop/Next/Previous and "
                        "select or fire tracks by index over OSC.")},
        {Channel::feedback, QStringLiteral("OSC Feedback"), QStringLiteral("Send Status Feedback"),
         QStringLiteral("Port"), QStringLiteral("Sends play state back, e.g. for Companion button LEDs."),
         QStringLiteral("Mirrors play state, the selected track, and mode back to this host — e.g. so a Companion "
                        "button's LED reflects playback.")},
        {Channel::triggers, QStringLiteral("OSC Triggers"), QStringLiteral("Send Timeline Triggers"),
         QStringLiteral("Port"),
         QStringLiteral("Where cue OSC markers go — usually a lighting desk, not the control surface."),
         QStringLiteral(
             "Where the OSC markers on a track's timeline are sent. Kept separate from the feedback host: cue "
             "triggers usually go to a lighting desk or media server, not to the control surface.")},
    };
    OSCController* osc = &osc_;
    for (const Texts& text : texts) {
        const Channel channel = text.channel;
        // A reference to the member, so the widgets assigned below land in the page's own Parts
        // and are later found through parts().
        Parts& part = channel == Channel::control ? control_ : channel == Channel::feedback ? feedback_ : triggers_;
        auto* group = new InspectorGroup(text.group);
        part.on = new SwitchRow(text.check, Binding<bool>(
                                                [osc, channel] {
                                                    // A local copy is needed because switchOf() takes a
                                                    // mutable Settings.
                                                    Settings s = osc->settings();
                                                    return switchOf(s, channel);
                                                },
                                                [osc, channel](const bool& on) {
                                                    // Starts from the current settings and changes one
                                                    // flag, so the other channels and the ports keep
                                                    // their values.
                                                    Settings s = osc->settings();
                                                    switchOf(s, channel) = on;
                                                    osc->applySettings(s);
                                                }));
        group->addRow(part.on);
        part.block = new GovernedBlock;
        if (channel != Channel::control) {
            part.host = new QLineEdit;
            part.host->setFixedWidth(hostWidth);
            part.host->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            part.host->setPlaceholderText(hostPlaceholder);
            part.host->setAccessibleName(text.group + QStringLiteral(" Host"));
            // Qt emits editingFinished on Return and on losing focus, so it can come twice for one
            // edit, or without an edit. The isModified() test lets through only text that the user
            // has changed and that has not yet been committed.
            connect(part.host, &QLineEdit::editingFinished, this, [this, channel] {
                QLineEdit* host = parts(channel).host;
                if (host->isModified())
                    commit(channel, std::nullopt);
            });
            part.block->addWidget(new SettingsRow(QStringLiteral("Host"), std::nullopt, part.host));
        }
        part.port = new FormField(
            [osc, channel] {
                Settings s = osc->settings();
                return AppNumber::integer.format(portOf(s, channel));
            },
            [this, channel](const QString& typed) { return commit(channel, typed); }, Metrics::fieldPort);
        part.port->setAccessibleName(text.group + QStringLiteral(" ") + text.portLabel);
        part.block->addWidget(new SettingsRow(text.portLabel, std::nullopt, part.port));
        group->addRow(part.block);
        group->addRow(new SettingsCaption(text.note, text.help));
        addGroup(group);
    }
    connect(&osc_, &OSCController::settingsChanged, this, &OscPage::refresh);
    refresh();
}

// Must choose the same channels as the constructor does when it fills the parts; the default is
// the control channel.
const OscPage::Parts& OscPage::parts(Channel channel) const
{
    switch (channel) {
    case Channel::feedback:
        return feedback_;
    case Channel::triggers:
        return triggers_;
    default:
        return control_;
    }
}

SwitchRow* OscPage::channelSwitch(Channel channel) const
{
    return parts(channel).on;
}
GovernedBlock* OscPage::block(Channel channel) const
{
    return parts(channel).block;
}
FormField* OscPage::portField(Channel channel) const
{
    return parts(channel).port;
}
QLineEdit* OscPage::hostField(Channel channel) const
{
    return parts(channel).host;
}

// Takes both fields of a channel in one step. If the port holds 9000 uncommitted when the host is
// committed, typedPort is empty, the port's text is read because it is modified, and both values
// go out in a single applySettings(). The result is true if either field was taken.
bool OscPage::commit(Channel channel, const std::optional<QString>& typedPort)
{
    const Parts& part = parts(channel);
    Settings next = osc_.settings();
    bool taken = false;
    // The port being committed, or the one typed but not yet committed beside a committed host.
    const std::optional<QString> portText =
        typedPort ? typedPort : (part.port->isModified() ? std::optional<QString>(part.port->text()) : std::nullopt);
    if (portText) {
        // Text that does not parse as a port leaves the stored port in next as it was, and an
        // edited host is still applied.
        if (const auto port = NetworkPageText::typedPort(*portText)) {
            portOf(next, channel) = *port;
            taken = true;
        }
    }
    // For the control channel host is null, so the test stops before it reaches part.host, which
    // is null there as well.
    if (std::string* host = hostOf(next, channel); host && part.host->isModified()) {
        *host = part.host->text().toStdString();
        // The text is now in next; clearing the flag keeps a later editingFinished from applying
        // it again.
        part.host->setModified(false);
        taken = true;
    }
    if (taken)
        osc_.applySettings(next);
    // Cleared even when the port was not accepted, so that a later host commit does not pick up
    // the same text again.
    part.port->setModified(false);
    // Runs whether or not something was applied, so the fields are reread from the settings in
    // both cases.
    refresh();
    return taken;
}

void OscPage::refresh()
{
    for (const Channel channel : {Channel::control, Channel::feedback, Channel::triggers}) {
        const Parts& part = parts(channel);
        part.on->refresh();
        Settings s = osc_.settings();
        part.block->setGoverned(switchOf(s, channel));
        part.port->refresh();
        // A host field with focus is left alone, so that a change coming from elsewhere does not
        // overwrite what the user is typing. The null test also covers the control channel, for
        // which hostOf() would return null below.
        if (part.host && !part.host->hasFocus()) {
            const QString host = QString::fromStdString(*hostOf(s, channel));
            if (part.host->text() != host)
                part.host->setText(host);
            // Text that came from the settings does not count as an edit, also when it was already
            // the same and setText() was skipped.
            part.host->setModified(false);
        }
    }
}

} // namespace brevant
