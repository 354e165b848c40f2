/*
 * Turns a named help-line hint into a variant map that a widget can carry as a property.
 */
#include "Views/EditPanelView/EditPanelHints.h"

#include <QStringList>
#include <QWidget>

#include "App/Help/HelplineText.h"

namespace brevant::editHints {

QVariantMap hint(const QString& name)
{
    if (const HelplineHint* fixed = HelplineText::named(name)) {
        QVariantMap map{{QStringLiteral("name"), name},
                        {QStringLiteral("title"), fixed->title},
                        {QStringLiteral("detail"), fixed->detail},
                        {QStringLiteral("shortcuts"), fixed->shortcuts},
                        {QStringLiteral("symbol"), fixed->symbol.value_or(QString())}};
        // Without a tint the key is left out of the map, not stored empty.
        if (fixed->tint)
            map.insert(QStringLiteral("tint"), *fixed->tint);
        return map;
    }
    // An unknown name gives an empty map.
    return {};
}

void attach(QWidget* widget, const char* name)
{
    widget->setProperty("helplineHint", hint(QString::fromUtf8(name)));
}

} // namespace brevant::editHints
