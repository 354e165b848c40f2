#pragma once

#include <QFuture>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "App/CueSheet/CueSheetPDF.h"
#include "Models/Cue/Lane.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace brevant {

class PublishedState;
class CueSheetPageView;
class FileRevealer;
class IconButton;
class PresetCard;
class Prompter;
class SettingsStore;
struct Show;
class TimecodeController;
class WaveformStore;

// What the cue sheet window works with besides the long-lived controllers; each has the
// application's own when left empty.
struct CueSheetWindowServices {
    using PeaksFunction = std::function<QFuture<CueSheet::PeakMap>(const Show&, WaveformStore&)>;

    Prompter* prompter = nullptr; // Qt dialogs over the window
    FileRevealer* revealer = nullptr; // the desktop's file manager
    PeaksFunction peaks; // CueSheet::peaks
    std::optional<bool> automatedRun; // isAutomatedRun()
    std::optional<CueSheetPDF::Paper> paper; // by the system's measurement system
};

// The show facts the preview's waveform peaks are made from; new peaks only when these change.
struct CueSheetPeakSources {
    std::vector<Uuid> cues;
    std::vector<std::vector<Lane>> lanes;
    std::vector<double> durations;
    std::set<Uuid> special;

    static CueSheetPeakSources of(const Show& show);
    bool operator==(const CueSheetPeakSources&) const = default;
};

// The file name the save panel proposes: the show's name (or "Show"), " Cue Sheet", the card
// title of a matched preset other than Complete, and the format's extension. A "/" cannot be
// part of a file name and becomes "-".
QString proposedCueSheetName(const std::string& showName, const CueSheet::Options& options, CueSheet::Format format);

// The Cue Sheet window's content: a live preview of the printed pages beside the content
// options and the export bar.
class CueSheetConfigView : public QWidget {
    Q_OBJECT

public:
    CueSheetConfigView(PublishedState& appState, TimecodeController& timecode, WaveformStore& store,
                       SettingsStore& settings, CueSheetWindowServices services = {}, QWidget* parent = nullptr);
    ~CueSheetConfigView() override;

    const CueSheet::Options& options() const { return options_; }
    CueSheet::Format format() const { return format_; }
    int pageIndex() const { return pageIndex_; }
    int shownPage() const { return shownPage_; }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    bool isExporting() const { return exporting_; }
    const CueSheet::PeakMap& peaks() const;
    const CueSheet::Document& document() const { return *document_; }

    // The export flow: save panel, then the file written once its peaks (if any) are ready.
    void exportSheet();

    // The parts of the window, for the window's own tests.
    const std::array<PresetCard*, 4>& presetCards() const { return cards_; }
    QCheckBox* switchBox(std::string_view key) const;
    QAbstractButton* orderButton(CueSheet::Options::Order order) const;
    QLabel* orderCaption() const { return orderCaption_; }
    QAbstractButton* formatButton(CueSheet::Format format) const;
    QLabel* countLabel() const { return countLabel_; }
    QLabel* pageLabel() const { return pageLabel_; }
    IconButton* previousButton() const { return previous_; }
    IconButton* nextButton() const { return next_; }
    QPushButton* exportButton() const { return export_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* csvNote() const { return csvNote_; }
    CueSheetPageView* pageView() const { return pageView_; }

private:
    QWidget* makePreview();
    QWidget* makeSettings();
    QWidget* makePresets(QWidget* parent);
    QWidget* makeContents(QWidget* parent);
    QWidget* makeOrder(QWidget* parent);
    QWidget* makeExportBar(QWidget* parent);

    void setOptions(CueSheet::Options options);
    void setFormat(CueSheet::Format format);
    void setExporting(bool exporting);
    void showChanged();
    void requestPeaks();
    // Runs `done` on the main thread with the peaks, or none when they were cancelled or failed;
    // never after this view is gone.
    void whenPeaksReady(QFuture<CueSheet::PeakMap> future, std::function<void(std::optional<CueSheet::PeakMap>)> done);
    void finishExport(const Show& show, TimecodeRate rate, const CueSheet::Options& options,
                      const std::filesystem::path& to, const CueSheet::PeakMap& peaks);
    void refresh();
    Prompter& prompter();
    FileRevealer& revealer();

    PublishedState& appState_;
    TimecodeController& timecode_;
    WaveformStore& store_;
    SettingsStore& settings_;
    CueSheetWindowServices services_;
    std::unique_ptr<Prompter> ownPrompter_;
    std::unique_ptr<FileRevealer> ownRevealer_;
    bool automatedRun_;
    CueSheetPDF::Paper paper_;

    CueSheet::Options options_;
    CueSheet::Format format_ = CueSheet::Format::pdf;
    int pageIndex_ = 0;
    std::shared_ptr<const CueSheet::PeakMap> peaks_;
    bool exporting_ = false;
    CueSheetPeakSources sources_;
    std::uint64_t peakGeneration_ = 0;

    // Made afresh on every redraw.
    std::shared_ptr<const CueSheet::Document> document_;
    std::vector<CueSheetPDF::Page> pages_;
    int shownPage_ = 0;

    std::array<PresetCard*, 4> cards_{};
    std::array<QCheckBox*, 8> switches_{};
    QButtonGroup* orderGroup_ = nullptr;
    QLabel* orderCaption_ = nullptr;
    QButtonGroup* formatGroup_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    IconButton* previous_ = nullptr;
    IconButton* next_ = nullptr;
    QPushButton* export_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* csvNote_ = nullptr;
    CueSheetPageView* pageView_ = nullptr;
};

namespace CueSheetWindowController {

inline constexpr QSize contentSize{880, 760};

// Fronts the visible Cue Sheet window, or opens a new one centred with freshly loaded options.
QWidget* open(PublishedState& appState, TimecodeController& timecode, WaveformStore& store, SettingsStore& settings,
              CueSheetWindowServices services = {});

} // namespace CueSheetWindowController
} // namespace brevant
