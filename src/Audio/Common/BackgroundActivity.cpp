/*
 * Keeps a done and total count per kind of job and turns them into display text. add() raises the
 * total and complete() the done count, erasing the job once the two meet, so a later add() starts
 * again from 0. Each change ends with jobsChanged().
 */
#include "Audio/Common/BackgroundActivity.h"

#include <QStringList>

namespace brevant {
namespace {

// Counts are numbers of files and never come near the limit; overflowing one is a bug.
std::int64_t checkedSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // The builtin returns true when the sum does not fit; qFatal then ends the program instead of
    // letting a wrapped count through.
    if (__builtin_add_overflow(a, b, &sum))
        qFatal("BackgroundActivity: file count overflow");
    return sum;
}

} // namespace

std::optional<BackgroundActivity::Kind> BackgroundActivity::kindFromRawValue(int rawValue)
{
    switch (rawValue) {
    case 0:
        return Kind::waveforms;
    case 1:
        return Kind::spectral;
    default:
        return std::nullopt;
    }
}

QString BackgroundActivity::label(Kind kind)
{
    switch (kind) {
    case Kind::waveforms:
        return QStringLiteral("Analysing waveforms");
    case Kind::spectral:
        return QStringLiteral("Building spectral coloring");
    }
    return {};
}

BackgroundActivity::BackgroundActivity(QObject* parent) : QObject(parent)
{}

void BackgroundActivity::add(Kind kind, std::int64_t count)
{
    if (count < 1)
        return;
    // Creates the job at 0 of 0 when the kind has none open.
    Job& job = jobs_[kind];
    job.total = checkedSum(job.total, count);
    emit jobsChanged();
}

void BackgroundActivity::complete(Kind kind, std::int64_t count)
{
    // A negative count would push done below 0; callers only ever report finished files.
    if (count < 1)
        return;
    const auto it = jobs_.find(kind);
    if (it == jobs_.end())
        return;
    const std::int64_t done = checkedSum(it->second.done, count);
    // Keeps done below total for open jobs: at 11 of 12, one more file gives 12, which is not
    // below 12, so the job is erased.
    if (done < it->second.total)
        it->second.done = done;
    else
        jobs_.erase(it);
    emit jobsChanged();
}

QString BackgroundActivity::summary() const
{
    QStringList lines;
    // Walks allKinds so that the line order does not depend on the map.
    for (const Kind kind : allKinds) {
        const auto it = jobs_.find(kind);
        if (it == jobs_.end())
            continue;
        const Job& job = it->second;
        lines << label(kind) + QStringLiteral(" \u2014 ") + QString::number(job.done) + QStringLiteral(" of ")
                     + QString::number(job.total)
                     + (job.total == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    }
    return lines.join(u'\n');
}

} // namespace brevant
