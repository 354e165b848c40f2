/*
 * Turns the moment into local time, then lays it out in the fixed locale.
 */
#include "Kit/AppDate.h"

#include "Kit/BrevantLocale.h"

namespace brevant {

QString DateFormat::format(const QDateTime& when) const
{
    return brevantLocale().toString(when.toLocalTime(), QStringView(pattern));
}

} // namespace brevant
