#pragma once

#include <QWidget>
#include <functional>

#include "Views/EditPanelView/EditPage.h"
#include "Views/EditPanelView/EditPanelLogic.h"

class QLabel;
class QPushButton;

namespace brevant {

class AppState;
class ElidedLabel;
class IconButton;
class KeyMapController;
class PlaybackEngine;
class Prompter;
struct LaneActions;
class TimecodeController;
class WaveformStore;

// The header bar: the subject's dot, title and subtitle, the page picker and the close button.
class EditPanelHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 32;
    explicit EditPanelHeader(AppState& state, QWidget* parent = nullptr);
    void showSubject(const EditSubject& subject, bool cueSelected, EditPanelSection page);

    QWidget* dot() const { return dot_; }
    QLabel* title() const { return title_; }
    ElidedLabel* subtitle() const { return subtitle_; }
    QWidget* picker() const { return picker_; }
    QPushButton* trackSegment() const { return track_; }
    QPushButton* lanesSegment() const { return lanes_; }
    IconButton* closeButton() const { return close_; }

private:
    AppState& state_;
    QWidget* dot_;
    QLabel* title_;
    ElidedLabel* subtitle_;
    QWidget* picker_;
    QPushButton* track_;
    QPushButton* lanes_;
    IconButton* close_;
};

// The inspector of edit mode: works out what is selected and shows the one form that edits it,
// refreshed in place while the subject stays.
class EditPanelView : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        AppState& state;
        PlaybackEngine& engine;
        WaveformStore& store;
        TimecodeController* timecode = nullptr;
        std::function<void()> openRouting;
        std::function<bool()> routingAvailable;
        // Starts measuring a playlist cue's titles; the application state's own when unset.
        std::function<void(const Uuid&)> measure;
        // Learns section keys; without it the key row cannot learn.
        KeyMapController* keys = nullptr;
        // Asks for a lane's audio file; a dialog over the panel's window when unset.
        Prompter* prompter = nullptr;
        // Stores the page and opens the Settings window; unset, or not available, until it registers.
        std::function<void(const QString& page)> openSettings{};
        std::function<bool()> settingsAvailable{};
        // Calls `changed` (while `context` lives) whenever a window registers its opener.
        std::function<void(QObject* context, std::function<void()> changed)> watchOpeners{};
    };

    explicit EditPanelView(Parts parts, QWidget* parent = nullptr);
    ~EditPanelView() override;

    const EditSubject& subject() const { return subject_; }
    EditPanelHeader* header() const { return header_; }
    EditPage* page() const { return page_; }
    // Works the subject out again and refreshes or replaces the form.
    void refresh();
    // Pages built so far (for tests and benchmarks).
    int pagesBuilt() const { return pagesBuilt_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshOnce();
    void replacePage(const EditContentKey& key);
    EditPage* makePage(const EditContentKey& key);
    LaneActions laneActions();
    EditPageInputs inputs(const EditContentKey& key) const;

    Parts parts_;
    LaneLookup lanes_;
    EditSubject subject_;
    EditPanelHeader* header_;
    QWidget* content_;
    EditPage* page_ = nullptr;
    bool refreshing_ = false;
    bool again_ = false;
    int pagesBuilt_ = 0;
};

} // namespace brevant
