#pragma once

#include <QWidget>

#include "Views/NotesPanelView/NotesPanelLogic.h"

class QLabel;
class QScrollArea;
class QStackedLayout;
class QTextBrowser;

namespace brevant {

class PublishedState;
class EmptyStateView;
class PaintedView;
class PlaybackEngine;
class SectionHeader;

// The operator's cue sheet in show mode: for the selected cue the note the playhead has reached
// and the triggers that fired last, or a playlist cue's now-playing block. Reads on the engine's
// ticks and on announced changes; a widget is written only when what it shows changed.
class NotesPanelView : public QWidget {
    Q_OBJECT
public:
    NotesPanelView(PublishedState& state, PlaybackEngine& engine, QWidget* parent = nullptr);

    const notespanel::Reading& reading() const { return reading_; }
    // Reads now and writes what changed.
    void refresh();

    // --- For tests ---
    QString headerTitle() const;
    QString placeholderTitle() const; // empty while the placeholder is hidden
    QString noteTitleText() const;
    QTextBrowser* noteBody() const { return noteBody_; }
    QString midiRowText() const; // empty while the row is hidden
    QString oscRowText() const;
    // The now-playing block's texts, top to bottom, of the parts shown.
    QStringList nowPlayingTexts() const;

private:
    struct FiredRow;
    struct NowPlaying;

    void build();
    void showReading(const notespanel::Reading& reading);
    void showNowPlaying(const Track& cue);
    void showTriggerRow(FiredRow& row, const std::optional<QString>& text);

    PublishedState& state_;
    PlaybackEngine& engine_;
    notespanel::Reading reading_;
    bool shown_ = false;

    SectionHeader* header_ = nullptr;
    QString headerText_;
    QStackedLayout* pages_ = nullptr;
    EmptyStateView* placeholder_ = nullptr;
    QWidget* notePage_ = nullptr;
    QLabel* noteTitle_ = nullptr;
    QTextBrowser* noteBody_ = nullptr;
    std::unique_ptr<NowPlaying> nowPlaying_;
    std::unique_ptr<FiredRow> midiRow_;
    std::unique_ptr<FiredRow> oscRow_;

public:
    ~NotesPanelView() override;
};

} // namespace brevant
