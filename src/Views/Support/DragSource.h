#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Models/Common/Uuid.h"

class QDrag;
class QMimeData;
class QObject;
class QWidget;

namespace brevant {

// What the application itself is dragging, so that drop targets can tell a reorder inside the
// application from files dropped from outside. Never stored or sent.
struct DragSource {
    enum class Kind { cue, title, lane };

    Kind kind = Kind::cue;
    Uuid id;

    static DragSource cue(const Uuid& id) { return {Kind::cue, id}; }
    static DragSource title(const Uuid& id) { return {Kind::title, id}; }
    static DragSource lane(const Uuid& id) { return {Kind::lane, id}; }

    bool operator==(const DragSource&) const = default;

    // The titles of a playlist cue being dragged together.
    struct Titles {
        Uuid cue;
        std::vector<Uuid> ids;
        bool operator==(const Titles&) const = default;
    };

    // The payload of the drag the application started last; cleared by the next left press
    // anywhere in the application, by the application going inactive, or by the next begin().
    static const std::optional<DragSource>& current();
    static const std::optional<Titles>& titles();

    // Called by every drag source when a drag starts (none and none when it refuses one). The
    // first call installs the clearing watcher on the application object.
    static void begin(std::optional<DragSource> source, std::optional<Titles> titles = std::nullopt);

    // The MIME type of in-application drags; the item's UUID travels as text/plain beside it.
    static QString mimeType();
    std::unique_ptr<QMimeData> mimeData() const;

    // Starts a drag of this payload from `source` and runs it to its end.
    void exec(QWidget* source, std::optional<Titles> titles = std::nullopt) const;
};

// A drag from `source`, owned by its window: a view rebuilt while the drag runs deletes its rows,
// and a drag deleted under its own run crashes the toolkit. The caller deletes it once it ends.
QDrag* newDrag(QWidget* source);

// Runs a move drag of `mime` from a list row with a clear 1 x 1 picture (the rows show where
// things go themselves). `run`, when set, runs it instead of QDrag::exec (tests send the events).
void execRowDrag(QWidget* source, std::unique_ptr<QMimeData> mime, const std::function<Qt::DropAction(QDrag&)>& run);

} // namespace brevant
