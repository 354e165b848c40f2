#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace brevant {

// One explanation the helpline strip can show.
struct HelplineHint {
    QString title;
    QString detail;
    QStringList shortcuts; // one key cap each, in display order
    std::optional<QString> symbol; // none: the strip's default symbol
    std::optional<QString> tint; // a palette colour of the theme by name ("lane"); none: secondary

    bool operator==(const HelplineHint&) const = default;
};

} // namespace brevant
