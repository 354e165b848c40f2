#pragma once

#include <optional>

#include "Models/ShowControl/KeyStroke.h"

class QKeyEvent;

namespace brevant {

// A Qt key press as the key tables see it: Ctrl, Meta and Alt stand for the three modifiers
// that make a key unbindable, and named keys carry their table codes.
KeyStroke::Event keyStrokeEvent(const QKeyEvent& event);

// The key stroke of a Qt key press, or none when the key cannot be bound.
std::optional<KeyStroke> keyStrokeFromEvent(const QKeyEvent& event);

} // namespace brevant
