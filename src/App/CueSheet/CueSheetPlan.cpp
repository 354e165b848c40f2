/*
 * Turns a cue sheet into a paged PDF in two passes. The first measures tables as row heights and
 * lets the layout cut them into slices per page; the second paints the planned pages in order.
 * Worker threads shape event texts a few cues ahead, while the calling thread alone draws.
 * Measuring and shaping must use the same column width, since the plan refers to event text by
 * line number. The finished bytes, PDF or CSV, are handed to an atomic file write.
 */
#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <future>
#include <malloc.h>
#include <memory>
#include <mutex>

#include "App/CueSheet/CueSheetPDF.h"
#include "App/CueSheet/EventText.h"
#include "App/CueSheet/PageViews.h"
#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/FileError.h"

namespace brevant::CueSheetPDF {

using CueSheet::Table;

// One event with a bar is enough to give the whole page a Bar column. The type column appears only
// in time order, because in type order the events are already grouped by kind.
EventColumns::EventColumns(const CueSheet::CuePage& page, const Options& options)
    : bar(std::any_of(page.events.begin(), page.events.end(), [](const auto& event) { return event.bar.has_value(); })),
      timecode(options.timecode), type(options.order == Options::Order::time)
{}

std::vector<Column> eventHeader(const EventColumns& columns)
{
    std::vector<Column> header{{QStringLiteral("Time"), 50.0, Qt::AlignRight}};
    if (columns.bar)
        header.push_back({QStringLiteral("Bar"), 36.0, Qt::AlignRight});
    if (columns.timecode)
        header.push_back({QStringLiteral("Timecode"), 72.0, Qt::AlignLeft});
    if (columns.type)
        header.push_back({QStringLiteral("Type"), 74.0, Qt::AlignLeft});
    header.push_back({QStringLiteral("What"), std::nullopt, Qt::AlignLeft});
    return header;
}

double whatWidth(const EventColumns& columns, const Paper& paper)
{
    // Relies on eventHeader putting What last. The other columns ask for at most 50 + 36 + 72 + 74
    // = 232 points, and What has no width of its own.
    return cells(eventHeader(columns), 0, paper.bodyWidth()).back().width;
}

// Never less than 1: eventRows steps through an event's lines by this number, and a step of 0
// would not end.
int maxRowLines(const Paper& paper)
{
    // Under a titled table's heading and column titles on a fresh page.
    return std::max(1, static_cast<int>(std::floor((paper.rest() - 2 * bandHeight - 2 * eventPadding) / eventLine)));
}

namespace {

// The page's events of each group, as indices, in the groups' order (as eventGroups makes them,
// without copying the events).
std::vector<std::vector<std::size_t>> groupMembers(const std::vector<CueSheet::Event>& events, Options::Order order)
{
    if (events.empty())
        return {};
    // In type order groupIndex is used as an unchecked index, so it has to stay within 0 to 5; a
    // further kind group needs a larger vector here.
    std::vector<std::vector<std::size_t>> groups(order == Options::Order::time ? 1 : 6);
    for (std::size_t i = 0; i < events.size(); ++i)
        groups[order == Options::Order::time ? 0 : static_cast<std::size_t>(CueSheet::groupIndex(events[i].kind))]
            .push_back(i);
    // After this a group's position no longer equals its groupIndex.
    std::erase_if(groups, [](const auto& members) { return members.empty(); });
    return groups;
}

} // namespace

std::vector<std::vector<PrintRow>> eventRows(const CueSheet::CuePage& page, const Options& options, const Paper& paper)
{
    const double width = whatWidth(EventColumns(page, options), paper);
    const int most = maxRowLines(paper);
    std::vector<std::vector<PrintRow>> groups;
    for (const auto& members : groupMembers(page.events, options.order)) {
        std::vector<PrintRow> rows;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto& event = page.events[members[i]];
            const int lines = eventTextLines(event.name, event.detail, width);
            for (int first = 0; first < lines; first += most)
                rows.push_back({static_cast<int>(i), first, std::min(most, lines - first)});
        }
        groups.push_back(std::move(rows));
    }
    return groups;
}

std::vector<Table> summaryTables(const Document& doc)
{
    return {Table{22, std::vector<double>(doc.cues.size(), 18.0), 0},
            Table{44, std::vector<double>(doc.layout.size(), 15.0), 16}};
}

std::vector<Table> cueTables(const CueSheet::CuePage& page, const Options& options, const Paper& paper)
{
    std::vector<Table> tables;
    const auto rows = eventRows(page, options, paper);
    const bool titled = options.order == Options::Order::type;
    for (std::size_t g = 0; g < rows.size(); ++g) {
        // Type order adds a title above the column titles, hence 44 instead of 22.
        Table table{titled ? 44.0 : 22.0, {}, 16};
        for (const PrintRow& row : rows[g])
            table.rows.push_back(row.height());
        tables.push_back(std::move(table));
    }
    // The stems table follows the event groups and is added even when the cue has no stems.
    tables.push_back(Table{44, std::vector<double>(page.stems.size(), 15.0), 16});
    return tables;
}

double cueHeaderHeight(const CueSheet::CuePage& page, const Options& options)
{
    // Facts stand two to a line, so 5 facts take 3 lines: 52 + 10 + 45 = 107 points. Contents
    // raise that to 122, and a waveform to 238.
    double height = 52 + 10 + 15 * std::ceil(static_cast<double>(page.facts.size()) / 2);
    if (!page.contents.empty())
        height += 15;
    if (options.waveform && !page.isPlaylist)
        height += 116;
    return height;
}

std::vector<Page> plan(const Document& doc, const Options& options, const Paper& paper)
{
    std::vector<Page> pages;
    if (options.summary) {
        const auto laid = CueSheet::layout(summaryTables(doc), paper.firstSummary(), paper.rest(), false);
        for (std::size_t i = 0; i < laid.size(); ++i)
            pages.push_back({Page::Kind::summary, 0, i == 0, laid[i]});
    }
    for (std::size_t k = 0; k < doc.pages.size(); ++k) {
        const auto& page = doc.pages[k];
        // Only the first page of a cue gives up room for the header; the following pages have the
        // full rest.
        const auto laid = CueSheet::layout(cueTables(page, options, paper),
                                           paper.firstCue() - cueHeaderHeight(page, options), paper.rest(), true);
        for (std::size_t i = 0; i < laid.size(); ++i)
            pages.push_back({Page::Kind::cue, static_cast<int>(k), i == 0, laid[i]});
    }
    // With no summary and no cues, one summary page without slices is still planned, so the PDF
    // has a page to draw.
    if (pages.empty())
        pages.push_back({Page::Kind::summary, 0, true, {}});
    return pages;
}

namespace {

void paintPlanned(QPainter& painter, const Page& page, int number, int count, const Document& doc,
                  const Options& options, const PeakMap& peaks, const Paper& paper, const ShapedCue* shaped)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    {
        const GatherText gather(painter); // drawn before the painter's state is restored
        pageFrame(painter, paper, doc.title, number, count);
        const QRectF body(Paper::margin, Paper::margin, paper.bodyWidth(), paper.bodyHeight());
        if (page.kind == Page::Kind::summary) {
            // A cue index outside the document leaves the page with its frame only. A cue without
            // peaks is painted with a null pointer in their place.
            paintSummaryPage(painter, body, doc, options, page.first, page.slices);
        } else if (page.cue >= 0 && static_cast<std::size_t>(page.cue) < doc.pages.size()) {
            const auto& cue = doc.pages[static_cast<std::size_t>(page.cue)];
            const auto found = peaks.find(cue.cueID);
            paintCuePage(painter, body, doc, cue, options, page.first, page.slices,
                         found == peaks.end() ? nullptr : &found->second, paper, shaped);
        }
    }
    painter.restore();
}

// Shapes the event texts of the cues a little ahead of the page being written, a few cues per
// task on worker threads, so that writing the file only places glyphs.
class ShapingAhead {
public:
    // The task count is rounded up: 9 cues give (9 + 3) / 4 = 3 tasks, the last with a single cue.
    ShapingAhead(const Document& doc, const Options& options, const Paper& paper)
        : doc_(doc), options_(options), paper_(paper), futures_((doc.pages.size() + cuesPerTask - 1) / cuesPerTask),
          shaped_(futures_.size())
    {
        // One thread is left for the caller, which draws meanwhile, with at least 1 and at most 4
        // workers.
        pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    }
    // Running tasks hold this object's address, so it must stay where it is.
    ShapingAhead(const ShapingAhead&) = delete;
    ShapingAhead& operator=(const ShapingAhead&) = delete;
    // Drops the tasks that haven't started, for instance when an error ends the export early, so
    // that the pool's own destructor waits only for the running ones.
    ~ShapingAhead() { pool_.clear(); }

    // The shaped texts of cue k; cues are asked for in order.
    const ShapedEventTexts& cue(std::size_t k)
    {
        const std::size_t task = k / cuesPerTask;
        // With 4 workers this is 8, so the first call starts tasks 0 to 8, which is up to 36 cues.
        // Later calls start one more task each time the writing moves on to the next, which bounds
        // the texts held in memory.
        const std::size_t ahead = 2 * static_cast<std::size_t>(pool_.maxThreadCount());
        for (; started_ < futures_.size() && started_ <= task + ahead; ++started_)
            start(started_);
        for (; done_ < task; ++done_)
            shaped_[done_] = {}; // written
        // Waits for the worker if it isn't done, and rethrows what it threw. get() also empties
        // the future, so the other cues of the task skip this and read the stored result.
        if (futures_[task].valid())
            shaped_[task] = futures_[task].get();
        static const ShapedEventTexts none; // a cue asked for again: drawn the usual way
        // The reference holds until a cue of a later task is asked for, because that call clears
        // this task's texts.
        return k % cuesPerTask < shaped_[task].size() ? shaped_[task][k % cuesPerTask] : none;
    }

private:
    static constexpr std::size_t cuesPerTask = 4;

    void start(std::size_t task)
    {
        const std::size_t first = task * cuesPerTask;
        const std::size_t last = std::min(first + cuesPerTask, doc_.pages.size());
        // A packaged_task can't be copied; sharing it keeps the lambda given to the pool copyable
        // and the task alive until it has run.
        auto shape = std::make_shared<std::packaged_task<std::vector<ShapedEventTexts>()>>([this, first, last] {
            std::vector<ShapedEventTexts> texts;
            for (std::size_t k = first; k < last; ++k) {
                const CueSheet::CuePage& page = doc_.pages[k];
                // This has to be the width eventRows counted lines with, or a row's first line and
                // count would pick out the wrong text.
                texts.emplace_back(page, whatWidth(EventColumns(page, options_), paper_));
            }
            return texts;
        });
        futures_[task] = shape->get_future();
        pool_.start([shape] { (*shape)(); });
    }

    // Read by the workers without a lock, so the document must outlive this object and stay
    // unchanged meanwhile.
    const Document& doc_;
    const Options options_;
    const Paper paper_;
    std::vector<std::future<std::vector<ShapedEventTexts>>> futures_;
    std::vector<std::vector<ShapedEventTexts>> shaped_;
    std::size_t started_ = 0;
    std::size_t done_ = 0;
    QThreadPool pool_; // last: its tasks end before the rest goes
};

// Qt writes each page through two buffers of 10 MB. glibc gives blocks that size back to the
// system when they are freed and maps them again for the next page, which took a third of an
// export's time; while an export runs, freed memory is kept for the next page.
class KeepFreedMemory {
public:
    KeepFreedMemory()
    {
        const std::lock_guard lock(mutex_);
        // The settings apply to the whole process, so exports that overlap are counted: the first
        // raises the limits and the last restores them. At 32 MB the mapping limit lies above the
        // 10 MB buffers, which therefore come from the heap.
        if (users_++ == 0)
            set(32 << 20, 256 << 20);
    }
    ~KeepFreedMemory()
    {
        const std::lock_guard lock(mutex_);
        if (--users_ == 0)
            set(128 << 10, 128 << 10); // glibc's defaults
    }
    KeepFreedMemory(const KeepFreedMemory&) = delete;
    KeepFreedMemory& operator=(const KeepFreedMemory&) = delete;

private:
    static void set(int mapAbove, int trimAbove)
    {
        ::mallopt(M_MMAP_THRESHOLD, mapAbove);
        ::mallopt(M_TRIM_THRESHOLD, trimAbove);
    }

    static inline std::mutex mutex_;
    // Guarded by mutex_, which also covers the mallopt calls so that one export's start and
    // another's end can't interleave.
    static inline int users_ = 0;
};

} // namespace

void paintPage(QPainter& painter, const Page& page, int number, int count, const Document& doc, const Options& options,
               const PeakMap& peaks, const Paper& paper)
{
    paintPlanned(painter, page, number, count, doc, options, peaks, paper, nullptr);
}

void setUp(QPdfWriter& writer, const Paper& paper)
{
    // At 72 dots per inch one painter unit is one point, the unit of the paper size and the row
    // heights.
    writer.setResolution(72);
    writer.setPageSize(
        QPageSize(QSizeF(paper.width, paper.height), QPageSize::Point, QString(), QPageSize::ExactMatch));
    // The margins are part of the painting, through Paper::margin; margins here would shift the
    // page a second time.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setTitle(QString());
    writer.setCreator(QString());
}

QByteArray pdfBytes(const Document& doc, const Options& options, const PeakMap& peaks, const Paper& paper)
{
    const KeepFreedMemory keepFreed;
    const std::vector<Page> pages = plan(doc, options, paper);
    QByteArray bytes;
    // Pages of a cue take about 8 kB: room for them saves copying the file as it grows.
    bytes.reserve(static_cast<qsizetype>(pages.size()) * 10000 + 100000);
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw FileError("Couldn't prepare the PDF in memory.");
    {
        // The inner scope ends the painter and then the writer before the buffer is closed and the
        // bytes are checked.
        QPdfWriter writer(&buffer);
        setUp(writer, paper);
        QPainter painter;
        if (!painter.begin(&writer))
            throw FileError("Couldn't start drawing the PDF.");
        const int count = static_cast<int>(pages.size());
        ShapingAhead shaping(doc, options, paper);
        const KeepLines keep;
        // Taken once on the drawing thread. The workers pass on only glyph indexes, positions and
        // a bold flag, and the fonts are put back from here.
        const GlyphFaces faces = GlyphFaces::current();
        for (int i = 0; i < count; ++i) {
            // Starting the painter has already opened the first page, so a new one is needed only
            // from the second on.
            if (i > 0 && !writer.newPage()) {
                painter.end();
                throw FileError("Couldn't start page " + std::to_string(i + 1) + " of the PDF.");
            }
            const Page& page = pages[static_cast<std::size_t>(i)];
            if (page.kind == Page::Kind::cue && page.cue >= 0
                && static_cast<std::size_t>(page.cue) < doc.pages.size()) {
                // A cue that runs over several pages asks for the same texts again; they are still
                // held, as its task hasn't been passed.
                const ShapedCue shaped{shaping.cue(static_cast<std::size_t>(page.cue)), faces};
                paintPlanned(painter, page, i + 1, count, doc, options, peaks, paper, &shaped);
            } else {
                paintPlanned(painter, page, i + 1, count, doc, options, peaks, paper, nullptr);
            }
        }
        if (!painter.end())
            throw FileError("Couldn't finish the PDF.");
    }
    buffer.close();
    if (bytes.isEmpty())
        throw FileError("The PDF came out empty.");
    return bytes;
}

void write(const Document& doc, const Options& options, const PeakMap& peaks, const std::filesystem::path& to,
           const Paper& paper)
{
    // The whole PDF exists before the target is touched, so an error while drawing leaves an
    // earlier file as it was.
    const QByteArray bytes = pdfBytes(doc, options, peaks, paper);
    writeFileAtomically(to, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void writeCsv(const Document& doc, const Options& options, const std::filesystem::path& to)
{
    const QByteArray bytes = CueSheet::csvBytes(doc, options);
    writeFileAtomically(to, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace brevant::CueSheetPDF
