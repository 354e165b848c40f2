#pragma once

#include <QColor>
#include <QEvent>
#include <QVariant>

class QWidget;

namespace brevant {

// Settings a window sets once for every widget inside it: dynamic properties found by walking up
// the parent chain. Widgets that use them re-read them on ParentChange and on the change event
// the setters below send down the tree.
namespace inherited {

inline constexpr const char* accentProperty = "inspectorAccent";
inline constexpr const char* rowSpacingProperty = "inspectorRowSpacing";
inline constexpr const char* fieldStyleProperty = "inspectorFieldStyle";

// The event the setters send to every widget below the one they changed.
QEvent::Type changeEventType();

// The nearest value set on `widget` or one of its ancestors, or an invalid variant.
QVariant lookup(const QWidget* widget, const char* property);

// The tint of group rules: Color::accent() where nobody set one.
QColor inspectorAccent(const QWidget* widget);
// Space between the rows of groups: 0 where nobody set one.
double inspectorRowSpacing(const QWidget* widget);
// Whether line edits at `widget` take the form field look.
bool usesFieldStyle(const QWidget* widget);

void setInspectorAccent(QWidget* widget, const QColor& accent);
void setInspectorRowSpacing(QWidget* widget, double spacing);
void setFieldStyle(QWidget* widget, bool on);

} // namespace inherited
} // namespace brevant
