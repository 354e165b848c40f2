#pragma once

class QWidget;

namespace brevant {

// Whether the widget or one of its parents in its window takes typed text: show keys and clicks
// away leave such a field alone.
bool isTextInput(const QWidget* widget);

} // namespace brevant
