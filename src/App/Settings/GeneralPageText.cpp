/*
 * Words the counts, sizes and notices of the General page, leaving plurals to countText and sizes
 * to AppNumber::bytes. The functions only format what they are given; they neither count nor
 * remove files.
 */
#include "App/Settings/GeneralPageText.h"

#include "App/Settings/SettingsOption.h"
#include "Kit/AppNumber.h"

namespace brevant::GeneralPageText {

QString usageText(std::int64_t files, std::int64_t bytes)
{
    // The file count alone decides, so a byte total passed with zero files is not shown.
    if (files == 0)
        return QStringLiteral("None");
    return countText(files, QStringLiteral("file")) + QStringLiteral(" · ") + AppNumber::bytes(bytes);
}

QString reportCountText(std::int64_t count)
{
    return count == 0 ? QStringLiteral("None") : countText(count, QStringLiteral("report"));
}

QString removalNotice(std::int64_t files, std::int64_t bytes)
{
    // A negative count is treated like zero here, so the notice never claims a removal that did
    // not happen.
    if (files <= 0)
        return QStringLiteral("No unused rendered audio.");
    return QStringLiteral("Removed ") + countText(files, QStringLiteral("rendered file")) + QStringLiteral(" (")
           + AppNumber::bytes(bytes) + QStringLiteral(").");
}

QString crashCaption()
{
    return QStringLiteral("Kept on this computer; nothing is sent unless you send it.");
}

QString crashHelp(const QString& appName)
{
    return QStringLiteral("When ") + appName
           + QStringLiteral(" quits unexpectedly, the crash details are kept on this computer and filed at the next "
                            "launch. Nothing is sent automatically: Send Crash Report opens a mail to support with the "
                            "latest report attached.");
}

} // namespace brevant::GeneralPageText
