/*
 * Starts from the C locale and turns grouping off for writing and reading alike, so "1,000" is
 * refused.
 */
#include "Kit/BrevantLocale.h"

namespace brevant {

const QLocale& brevantLocale()
{
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        return c;
    }();
    return locale;
}

} // namespace brevant
