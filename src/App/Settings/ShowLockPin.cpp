/*
 * Reduces typed text to at most four digits and derives from them what the field shows and which
 * PIN is stored. commit() filters before it calls apply(), so there the outcome only says whether
 * to store or remove.
 */
#include "App/Settings/ShowLockPin.h"

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowLock.h"

namespace brevant::ShowLockPin {

QString kept(const QString& typed)
{
    QString digits;
    for (const QChar c : typed) {
        if (digits.size() == length)
            break;
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

Outcome apply(const QString& typed)
{
    const QString digits = kept(typed);
    if (digits != typed)
        return {digits, std::nullopt};
    if (digits.size() == length)
        return {std::nullopt, digits.toStdString()};
    return {};
}

QString commit(PublishedState& state, const QString& typed)
{
    const QString digits = kept(typed);
    if (state.lock().isShowLocked())
        return digits;
    // "12a34" arrives as "1234" and is stored; "123" yields no PIN, so a stored one is removed.
    const Outcome outcome = apply(digits);
    state.lock().setLockPIN(outcome.store);
    return digits;
}

} // namespace brevant::ShowLockPin
