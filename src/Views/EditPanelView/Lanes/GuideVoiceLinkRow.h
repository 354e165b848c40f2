#pragma once

#include <QWidget>
#include <functional>

class QPushButton;

namespace brevant {

class PublishedState;
class FormRow;
class GuideVoiceList;
class ReadoutRow;

// The show's guide voice in the edit panel, read only, with the way to the settings where it is
// chosen.
class GuideVoiceLinkRow : public QWidget {
    Q_OBJECT
public:
    // Opens the Settings window on the page named (the opener stores it as "settingsTab").
    struct SettingsOpener {
        std::function<void(const QString& page)> open;
        std::function<bool()> available;
    };
    GuideVoiceLinkRow(PublishedState& state, GuideVoiceList& voices, SettingsOpener opener, QWidget* parent = nullptr);

    ReadoutRow* voiceRow() const { return voice_; }
    QPushButton* settingsButton() const { return button_; }
    void refresh();

private:
    PublishedState& state_;
    GuideVoiceList& voices_;
    SettingsOpener opener_;
    ReadoutRow* voice_;
    QPushButton* button_;
};

} // namespace brevant
