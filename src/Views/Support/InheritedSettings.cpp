/*
 * Keeps settings as dynamic properties on a widget and resolves them from the nearest ancestor
 * that has one. A setter writes the property and then sends the change event synchronously, first
 * to the descendants and last to the widget itself. The getters walk the parents anew on every
 * call and supply the default, so no value is cached here.
 */
#include "Views/Support/InheritedSettings.h"

#include <QCoreApplication>
#include <QWidget>
#include <algorithm>

#include "Views/Theme/Theme.h"

namespace brevant::inherited {
namespace {

void setAndNotify(QWidget* widget, const char* property, const QVariant& value)
{
    // Written before any event goes out, because receivers look the value up again while handling
    // it.
    widget->setProperty(property, value);
    const auto children = widget->findChildren<QWidget*>();
    for (QWidget* child : children) {
        QEvent event(changeEventType());
        QCoreApplication::sendEvent(child, &event);
    }
    QEvent own(changeEventType());
    QCoreApplication::sendEvent(widget, &own);
}

} // namespace

QEvent::Type changeEventType()
{
    // Registered once: each registration returns a new number, and senders and receivers must
    // compare the same one.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QVariant lookup(const QWidget* widget, const char* property)
{
    // Only dynamic properties are read: QObject::property searches each meta-object by name
    // first, which made this walk a visible share of building and painting a form.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QList<QByteArray> names = w->dynamicPropertyNames();
        if (std::any_of(names.cbegin(), names.cend(), [property](const QByteArray& name) { return name == property; }))
            return w->property(property);
    }
    return {};
}

QColor inspectorAccent(const QWidget* widget)
{
    const QVariant value = lookup(widget, accentProperty);
    return value.isValid() ? value.value<QColor>() : Color::accent();
}

double inspectorRowSpacing(const QWidget* widget)
{
    const QVariant value = lookup(widget, rowSpacingProperty);
    return value.isValid() ? value.toDouble() : 0.0;
}

bool usesFieldStyle(const QWidget* widget)
{
    // An invalid variant converts to false, so the style is off where nobody set it.
    return lookup(widget, fieldStyleProperty).toBool();
}

void setInspectorAccent(QWidget* widget, const QColor& accent)
{
    setAndNotify(widget, accentProperty, accent);
}

void setInspectorRowSpacing(QWidget* widget, double spacing)
{
    setAndNotify(widget, rowSpacingProperty, spacing);
}

void setFieldStyle(QWidget* widget, bool on)
{
    setAndNotify(widget, fieldStyleProperty, on);
    // Repaints the descendants even if they do not handle the change event.
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->update();
}

} // namespace brevant::inherited
