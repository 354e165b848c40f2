#pragma once

#include <QLineEdit>

#include "Views/Settings/SettingsWidgets.h"

namespace brevant {

class OSCController;
class SettingsView;
class SwitchRow;

// The three OSC channels: commands in, status feedback out, cue triggers out. Hosts and ports
// are taken when the field is committed (Return or leaving it), both fields of a channel in one
// change, so the controller restarts once per commit and never per keystroke.
class OscPage : public SettingsPage {
    Q_OBJECT
public:
    enum class Channel { control, feedback, triggers };
    static inline const QString hostPlaceholder = QStringLiteral("e.g. 127.0.0.1");
    static constexpr int hostWidth = 140;

    explicit OscPage(SettingsView& view, QWidget* parent = nullptr);

    void refresh() override;

    SwitchRow* channelSwitch(Channel channel) const;
    GovernedBlock* block(Channel channel) const;
    FormField* portField(Channel channel) const;
    // None for the command channel.
    QLineEdit* hostField(Channel channel) const;

private:
    struct Parts {
        SwitchRow* on = nullptr;
        GovernedBlock* block = nullptr;
        QLineEdit* host = nullptr;
        FormField* port = nullptr;
    };
    const Parts& parts(Channel channel) const;
    // Applies what was typed in the channel's fields; false when nothing could be taken.
    bool commit(Channel channel, const std::optional<QString>& typedPort);

    OSCController& osc_;
    Parts control_;
    Parts feedback_;
    Parts triggers_;
};

} // namespace brevant
