#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Views/EditPanelView/ItemForms/NoteText.h"
#include "Views/EditPanelView/ItemForms/ParagraphLines.h"

class QPainter;
class QPalette;

namespace brevant {

// Wrapping at words unless the text holds a run too long to break at words in reasonable time:
// then anywhere. With the last change, only the text around it is read.
QTextOption::WrapMode noteWrapMode(QStringView text, QTextOption::WrapMode current,
                                   const std::optional<TextChange>& change);

// The lines of a plain text wrapped at one width, all of the same height, laid out only where
// asked: short paragraphs are laid out whole and kept; long ones find their lines a stretch at a
// time and lay out, to draw, only the lines shown.
class NoteLayout {
public:
    // `text` is read on every call: the layout follows it through `edit` and `reset`.
    NoteLayout(const QString& text, const QFont& font);

    // Each forgets every line when it changes something.
    void setFont(const QFont& font);
    void setWidth(qreal width);
    void setWrapMode(QTextOption::WrapMode mode);
    QTextOption::WrapMode wrapMode() const { return option_.wrapMode(); }
    qreal width() const { return width_; }

    void reset();
    void edit(const TextChange& change);
    // Text being composed by an input method, shown at `position` (none when empty).
    void setPreedit(int position, const QString& preedit, int preeditCursor);

    int lineHeight() const { return lineHeight_; }
    // Every line; past what a long paragraph laid out since an edit, as many as it had before.
    int lineCount();
    int lineOf(int position);
    int lineStart(int line);
    // Where End puts the cursor: on a wrapped line, before the character it ends with.
    int lineEnd(int line);
    // The position nearest `x` on `line`: on a wrapped line, before the character it ends with.
    int positionAt(int line, qreal x);
    qreal xOf(int position);

    // Draws lines [first, last] with their tops at `top` + n line heights, the selection
    // highlighted and the cursor at `cursor` (none when negative).
    void draw(QPainter& painter, qreal left, qreal top, int first, int last, int selectionStart, int selectionEnd,
              int cursor, const QPalette& palette);

private:
    struct Paragraph {
        int start = 0;
        int length = 0;
        int lineCount = 1;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        // Short paragraphs: laid out whole, each line one line height below the last.
        std::unique_ptr<QTextLayout> whole;
        // Long ones: their line starts, and the lines laid out to be drawn, by their start.
        std::unique_ptr<ParagraphLines> lines;
        std::map<int, std::unique_ptr<QTextLayout>> shown;
    };
    // One line as laid out for drawing: `offset` is the text position of its layout's start.
    struct Line {
        QTextLayout* layout = nullptr;
        QTextLine line;
        int offset = 0;
        int start = 0;
        int end = 0;
        bool lastOfParagraph = true;
        // The line's top in its layout's coordinates.
        qreal y = 0;
    };

    void build(Paragraph& paragraph);
    void layOutWhole(Paragraph& paragraph);
    QTextOption optionFor(const Paragraph& paragraph) const;
    std::size_t paragraphAt(int position) const;
    std::size_t paragraphOfLine(int line);
    void countLines();
    Line lineAt(int line);
    QStringView textOf(const Paragraph& paragraph) const;

    const QString& text_;
    QFont font_;
    QTextOption option_;
    qreal width_ = 100;
    int lineHeight_ = 1;
    std::vector<Paragraph> paragraphs_;
    // First line of each paragraph, and of the one past the last: kept up to date by countLines.
    std::vector<int> firstLines_;
    bool counted_ = false;
    int preeditPosition_ = -1;
    QString preedit_;
    int preeditCursor_ = 0;
};

} // namespace brevant
