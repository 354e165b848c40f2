#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace brevant {

// The long file jobs running in the background (waveform peaks, spectral colouring), counted in
// files. Producers announce files with add() and report each finished one with complete(); a job
// disappears when its last file is done. The main window's header shows a spinner while any job
// is open, with summary() as its text. Main thread only: no lock of its own.
class BackgroundActivity : public QObject {
    Q_OBJECT
public:
    enum class Kind { waveforms = 0, spectral = 1 };
    // Every kind, in summary order.
    static constexpr std::array<Kind, 2> allKinds{Kind::waveforms, Kind::spectral};
    // 0 and 1 give a kind, any other value none.
    static std::optional<Kind> kindFromRawValue(int rawValue);
    static QString label(Kind kind);

    // While in jobs(): 0 <= done < total.
    struct Job {
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const Job&) const = default;
    };

    explicit BackgroundActivity(QObject* parent = nullptr);

    // Empty when nothing runs.
    const std::map<Kind, Job>& jobs() const { return jobs_; }

    // Announces `count` more files of `kind`; extends a running job. A count below 1 is ignored.
    void add(Kind kind, std::int64_t count);
    // Reports `count` files of `kind` finished; the job ends when that reaches its total (or
    // more). A kind without a job, or a count below 1, changes nothing.
    void complete(Kind kind, std::int64_t count);
    // One line per open job, waveforms first: "Analysing waveforms — 3 of 12 files".
    QString summary() const;

signals:
    void jobsChanged();

private:
    std::map<Kind, Job> jobs_;
};

} // namespace brevant
