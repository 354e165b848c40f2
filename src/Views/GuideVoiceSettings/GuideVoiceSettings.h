#pragma once

#include <QFutureWatcher>
#include <QToolButton>
#include <memory>
#include <vector>

#include "Platform/Media/Speech.h"
#include "Views/FormControls/Forms.h"

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

namespace brevant {

class PublishedState;
class PlaybackEngine;
class SettingsRow;

// The installed voices, read off the main thread: the synthesiser's worker may be busy with a
// whole phrase, so nothing here waits for it. Read at start and on each opening of the menu
// (espeak-ng announces no change of its voices).
class GuideVoiceList : public QObject {
    Q_OBJECT
public:
    explicit GuideVoiceList(std::shared_ptr<Speech> speech, QObject* parent = nullptr);
    ~GuideVoiceList() override;
    // The list of the system's voices kept with the application state, made on first use.
    static GuideVoiceList& of(PublishedState& state);

    const std::vector<SpeechVoice>& voices() const { return voices_; }
    bool loaded() const { return loaded_; }
    Speech* speech() const { return speech_.get(); }
    const std::shared_ptr<Speech>& sharedSpeech() const { return speech_; }
    // Reads the voices again; `changed` follows when they arrive. A read under way is reused.
    void refresh();
    // Waits for the read under way (tests only).
    void waitForRead();

signals:
    void changed();

private:
    std::shared_ptr<Speech> speech_;
    std::vector<SpeechVoice> voices_;
    bool loaded_ = false;
    QFutureWatcher<std::vector<SpeechVoice>> read_;
};

// The voice button: its menu, built each time it opens, offers the standard voice and one
// submenu of voices per language; choosing one keeps the show's speed.
class GuideVoiceMenu : public QToolButton {
    Q_OBJECT
public:
    GuideVoiceMenu(PublishedState& state, GuideVoiceList& voices, QWidget* parent = nullptr);
    // Fills the menu from the voices read so far.
    void rebuild();
    void refresh();

private:
    PublishedState& state_;
    GuideVoiceList& voices_;
    QMenu* menu_;
};

// The show's guide voice: menu, speed, preview and captions. Every change is one show edit.
class GuideVoiceSettingsGroup : public InspectorGroup {
    Q_OBJECT
public:
    GuideVoiceSettingsGroup(PublishedState& state, PlaybackEngine& engine, GuideVoiceList& voices,
                            QWidget* parent = nullptr);

    GuideVoiceMenu* menu() const { return menu_; }
    QComboBox* speed() const { return speed_; }
    QPushButton* preview() const { return preview_; }
    QLabel* missingCaption() const { return missing_; }
    QLabel* savedCaption() const { return saved_; }
    SettingsRow* voiceRow() const { return voiceRow_; }
    SettingsRow* previewRow() const { return previewRow_; }
    void refresh();
    // Speaks the preview text in the shown voice; an unspoken preview leaves its reason in the
    // engine's notice.
    void speakPreview();

private:
    PublishedState& state_;
    PlaybackEngine& engine_;
    GuideVoiceList& voices_;
    GuideVoiceMenu* menu_;
    QComboBox* speed_;
    QPushButton* preview_;
    QLabel* missing_;
    QLabel* saved_;
    SettingsRow* voiceRow_;
    SettingsRow* previewRow_;
};

} // namespace brevant
