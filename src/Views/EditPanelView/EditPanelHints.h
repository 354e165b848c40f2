#pragma once

#include <QString>
#include <QVariantMap>

class QWidget;

namespace brevant::editHints {

// Attaches the named hint of the edit panel (a `HelplineText` member) to a widget: the strip
// reads the widget property "helplineHint" (title, detail, shortcuts, symbol) and the member
// name stays with it under "name".
void attach(QWidget* widget, const char* name);
// The hint by member name; empty for a name the panel does not use.
QVariantMap hint(const QString& name);

} // namespace brevant::editHints
