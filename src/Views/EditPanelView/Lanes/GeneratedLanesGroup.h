#pragma once

#include <QWidget>

#include "Views/EditPanelView/Lanes/GeneratedLaneRenders.h"
#include "Views/EditPanelView/Lanes/GuideVoiceLinkRow.h"

class QLabel;
class QPushButton;

namespace brevant {

class ShowHistory;
class GuideVoiceList;
class InspectorGroup;
class MenuRow;
class PlaybackEngine;
class SwitchRow;
class WaveformStore;

// A generated lane's render status: its symbol, then its word, in the status's colour.
class RenderStatusView : public QWidget {
    Q_OBJECT
public:
    explicit RenderStatusView(QWidget* parent = nullptr);
    void setStatus(const QString& symbol, const QString& text);
    const QString& symbol() const { return symbol_; }
    const QString& text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString text_;
};

// The cue's click and guide lanes: live or rendered click, rate and count-in, the guide render,
// the show's guide voice and the update of every stale guide. Render state lives in
// GeneratedLaneRenders, so this group may be rebuilt at any time.
class GeneratedLanesGroup : public QWidget {
    Q_OBJECT
public:
    GeneratedLanesGroup(ShowHistory& state, PlaybackEngine& engine, WaveformStore& store, const Uuid& cueID,
                        GuideVoiceLinkRow::SettingsOpener settings = {}, QWidget* parent = nullptr);

    // The render state of the application state's lifetime.
    static GeneratedLaneRenders& renders(ShowHistory& state);
    // The installed voices, read in the background; one per application state.
    static GuideVoiceList& voices(ShowHistory& state);

    void refresh();
    void chooseClickSource(ClickSource source);
    void renderGuide();
    void updateAllGuides();

    InspectorGroup* clickGroup() const { return click_; }
    InspectorGroup* guideGroup() const { return guide_; }
    SwitchRow* clickSwitch() const { return clickSwitch_; }
    MenuRow* sourceMenu() const { return source_; }
    QLabel* sourceCaption() const { return sourceCaption_; }
    QLabel* precondition() const { return precondition_; }
    RenderStatusView* clickStatus() const { return clickStatus_; }
    QPushButton* updateClick() const { return updateClick_; }
    QPushButton* removeClickAudio() const { return removeClick_; }
    QLabel* countInCaption() const { return countIn_; }
    RenderStatusView* guideStatus() const { return guideStatus_; }
    QPushButton* guideButton() const { return guideButton_; }
    QLabel* guideUnmet() const { return guideUnmet_; }
    QPushButton* updateAll() const { return updateAll_; }
    GuideVoiceLinkRow* voiceRow() const { return voiceRow_; }

private:
    ShowHistory& state_;
    PlaybackEngine& engine_;
    WaveformStore& store_;
    Uuid cueID_;
    GeneratedLaneRenders& renders_;
    InspectorGroup* click_;
    InspectorGroup* guide_;
    SwitchRow* clickSwitch_;
    MenuRow* source_;
    QLabel* precondition_;
    QLabel* sourceCaption_;
    RenderStatusView* clickStatus_;
    QWidget* clickStatusRow_;
    QPushButton* updateClick_;
    QPushButton* removeClick_;
    MenuRow* rate_;
    MenuRow* countInMenu_;
    QLabel* countIn_;
    SwitchRow* hideClick_;
    SwitchRow* guideSwitch_;
    RenderStatusView* guideStatus_;
    QPushButton* guideButton_;
    QLabel* guideUnmet_;
    GuideVoiceLinkRow* voiceRow_;
    QPushButton* updateAll_;
    SwitchRow* hideGuide_;
};

} // namespace brevant
