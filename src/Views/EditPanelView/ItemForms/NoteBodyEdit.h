#pragma once

#include <QPlainTextEdit>
#include <optional>
#include <string>

#include "App/Support/Binding.h"

namespace brevant {

// The note's body: writes only what the user types, never what a refresh shows.
class NoteBodyEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NoteBodyEdit(Binding<std::string> body, QWidget* parent = nullptr);
    // Shows the stored body when it differs from the text, keeping the cursor where it was.
    void refresh();

private:
    // One edit of the document, as positions in it: brings `shown_` up to date by the changed
    // range only, and keeps long paragraphs' layouts between keystrokes.
    void edited(int from, int removed, int added);
    void typed();
    // Wraps anywhere when a run is too long to break at words. `Edit` is the last change of the
    // document: typing looks only around it; without one (or after a deletion) the whole text is read.
    struct Edit {
        int from = 0;
        int removed = 0;
        int added = 0;
    };
    void fitWrapping(const std::optional<Edit>& edit);

    Binding<std::string> body_;
    // The document's plain text, kept by each edit rather than read whole on each keystroke.
    QString shown_;
    // The edit since the last text change, empty when there were several.
    std::optional<Edit> pendingEdit_;
    bool editSeen_ = false;
    bool replacing_ = false;
    // The stored text `shown_` was last written as or read from: a refresh finding it unchanged
    // decodes and compares nothing (a long note would be, in full, on every keystroke).
    std::string written_;
};

} // namespace brevant
