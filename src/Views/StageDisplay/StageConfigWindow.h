#pragma once

#include <QWidget>
#include <map>
#include <vector>

#include "Models/StageDisplay/StagePanel.h"
#include "Views/StageDisplay/StageDisplayView.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;

namespace brevant {

class IconButton;
class PresetCard;

// One panel's row in the stage settings: on switch, symbol, title, size menu and row link, all
// writing through the settings' binding of that panel. Refreshed in place on every change.
class StagePanelRow : public QWidget {
    Q_OBJECT

public:
    StagePanelRow(StageDisplaySettings& settings, StagePanel panel, QWidget* parent = nullptr);
    StagePanel panel() const { return panel_; }
    void refresh();

    QCheckBox* onSwitch() const { return onSwitch_; }
    QComboBox* sizeMenu() const { return sizeMenu_; }
    // The link button; hidden (a 24 × 24 gap in its place) when there is nothing to link to.
    IconButton* linkButton() const { return linkButton_; }
    QString linkSymbol() const { return linkSymbol_; }
    QColor linkTint() const { return linkTint_; }
    bool isTinted() const { return tinted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StageDisplaySettings& settings_;
    StagePanel panel_;
    QCheckBox* onSwitch_;
    QWidget* symbol_;
    QLabel* title_;
    QComboBox* sizeMenu_;
    IconButton* linkButton_;
    QWidget* linkGap_;
    QString linkSymbol_;
    QColor linkTint_;
    bool symbolOn_ = true;
    bool tinted_ = false;
};

// The Stage Display Settings window's content: a live preview, the presets and the panel list.
class StageConfigView : public QWidget {
    Q_OBJECT

public:
    StageConfigView(PublishedState& appState, PlaybackEngine& engine, TimecodeController& timecode,
                    StageDisplaySettings& settings, StageDisplayView::Clock clock, QWidget* parent = nullptr);

    StageDisplayView* preview() const { return preview_; }
    const std::vector<PresetCard*>& presetCards() const { return cards_; }
    QListWidget* panelList() const { return list_; }
    StagePanelRow* row(StagePanel panel) const;
    // The rows in list order.
    std::vector<StagePanelRow*> rows() const;

private:
    void refresh();
    void rebuildRows();
    void listReordered();

    StageDisplaySettings& settings_;
    StageDisplayView* preview_;
    std::vector<PresetCard*> cards_;
    QListWidget* list_;
};

namespace StageConfigWindowController {

inline constexpr QSize contentSize{540, 716};

// Fronts the open settings window or opens a new one centred on the main window's screen.
QWidget* open(PublishedState& appState, PlaybackEngine& engine, TimecodeController& timecode,
              StageDisplaySettings& settings, StageDisplayView::Clock clock = {});

} // namespace StageConfigWindowController
} // namespace brevant
