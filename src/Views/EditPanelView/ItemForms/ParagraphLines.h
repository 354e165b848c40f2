#pragma once

#include <QFont>
#include <QStringView>
#include <QTextOption>
#include <cstdint>
#include <vector>

namespace brevant {

// Where the lines of one long paragraph start when it wraps at one width, exactly as a layout of
// the whole paragraph breaks them, found a few lines at a time. Qt lays a paragraph out whole,
// shaping every glyph of it on each keystroke; here an edit lays out again only from shortly
// before it until the new lines meet the old ones, and lines past what is asked for wait until
// they are asked for (inside one long word every later line moves, so they never meet).
//
// The text is the caller's: every call takes the paragraph as it is now.
class ParagraphLines {
public:
    ParagraphLines(const QFont& font, const QTextOption& option, qreal width);

    // Forgets every line: the next question lays the text out from its start.
    void reset();
    // The text changed at `from`: `removed` characters gave way to `added` ones.
    void edit(int from, int removed, int added);

    // The start of `line`, laying out as far as it; -1 when the paragraph has fewer lines.
    int lineStart(QStringView text, int line);
    // The line holding `position`; a position where a line starts belongs to that line.
    int lineAt(QStringView text, int position);
    // Every line laid out: the exact count.
    int lineCount(QStringView text);
    // Lines laid out since the last edit plus the old lines after them: exact once complete.
    int estimatedLineCount() const;
    bool complete() const { return complete_; }

    // Characters laid out so far, all calls together: what the work is proportional to.
    std::int64_t charactersLaidOut() const { return laidOut_; }

private:
    // Lays out a stretch from the last known line start and keeps the starts it can trust.
    void layOutMore(QStringView text);

    QFont font_;
    QTextOption option_;
    qreal width_;
    // Starts of the lines known, the first always 0; the extent of the last is known only when complete.
    std::vector<int> starts_{0};
    // Runs of lines laid out before an edit, each starting past it and what its breaks read, moved
    // by it: a new line meeting one of their starts goes on as they did. Each run is a stretch laid
    // out in one go; between runs lie stretches not laid out since.
    struct Run {
        std::vector<int> starts;
        std::size_t next = 0;
        bool complete = false; // it ran to the end of the text
    };
    // Takes the lines of a run that a new line starting at `start` meets; false when none does.
    bool rejoined(int start);

    std::vector<Run> runs_;
    bool complete_ = false;
    // Characters the next stretch lays out.
    int stretch_ = 0;
    std::int64_t laidOut_ = 0;
};

} // namespace brevant
