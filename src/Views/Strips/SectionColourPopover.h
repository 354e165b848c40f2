#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "Views/Support/Popover.h"

class QToolButton;

namespace brevant {

class ColorSwatchRow;

// A section's right-click panel in edit mode: its colour swatches and "Edit Section",
// "Copy Section" and "Delete Section". A button closes the panel, then acts on the next turn of
// the event loop; a swatch sets the colour, then closes.
class SectionColourPopover : public Popover {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(std::optional<QString>)> onColour;
        std::function<void()> onEdit;
        std::function<void()> onCopy;
        std::function<void()> onDelete;
    };

    SectionColourPopover(const std::optional<std::string>& colourHex, Actions actions, QWidget* parent = nullptr);

    // Opens with its top-left corner under a point of `anchor` (a 1 × 1 DIP anchor).
    void popUpAt(QWidget* anchor, const QPoint& point);

    ColorSwatchRow* swatches() const { return swatches_; }
    QToolButton* editButton() const { return edit_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* deleteButton() const { return delete_; }

private:
    Actions actions_;
    ColorSwatchRow* swatches_ = nullptr;
    QToolButton* edit_ = nullptr;
    QToolButton* copy_ = nullptr;
    QToolButton* delete_ = nullptr;
};

} // namespace brevant
