/*
 * Words the state of the remote server and of the link between a main and a backup computer, and
 * answers small questions such as whether a show may be pulled. Results depend only on the
 * arguments, so a page can call these again on any change. An empty optional means there is no
 * line to show. Where several conditions hold at once, the order of the tests decides which text
 * wins.
 */
#include "App/Settings/NetworkPageText.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Kit/AppNumber.h"

namespace brevant::NetworkPageText {

std::optional<std::int64_t> typedPort(const QString& text)
{
    // Range is not checked here: 70000 is returned as a number and then fails isNetworkPort, so a
    // caller can tell bad text from a bad port.
    return AppNumber::integer.parse(text);
}

bool isNetworkPort(std::int64_t port)
{
    return port >= 1 && port <= 65535;
}

std::optional<StatusLine> remoteStatus(const std::optional<std::string>& problem, bool enabled, bool listening,
                                       std::int64_t clients)
{
    // Tested first, so a problem is shown even while the remote is off.
    if (problem)
        return StatusLine{QString::fromStdString(*problem), StatusLine::Tone::warning};
    // Only a count of exactly 1 drops the plural: "0 devices", "1 device", "2 devices".
    if (enabled && listening)
        return StatusLine{QStringLiteral("Listening — ") + QString::number(clients) + QStringLiteral(" device")
                              + (clients == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" connected."),
                          StatusLine::Tone::secondary};
    if (enabled)
        return StatusLine{QStringLiteral("Starting…"), StatusLine::Tone::secondary};
    return std::nullopt;
}

QString addressTitle(const RemoteAddress& address)
{
    switch (address.kind) {
    case RemoteAddress::Kind::selfAssigned:
        return QStringLiteral("Self-assigned · ") + QString::fromStdString(address.name);
    case RemoteAddress::Kind::sharing:
        return QStringLiteral("Internet Sharing");
    // Other kinds show their plain name, and addressExplanation returns an empty text for them.
    default:
        return QString::fromStdString(address.name);
    }
}

QString addressExplanation(const RemoteAddress& address)
{
    switch (address.kind) {
    case RemoteAddress::Kind::sharing:
        return QStringLiteral("For a device joined to this computer's Internet Sharing.");
    case RemoteAddress::Kind::selfAssigned:
        return QStringLiteral("Only for a device connected straight to this computer, with no router — by cable, for "
                              "example.");
    default:
        return {};
    }
}

QString noAddressText()
{
    return QStringLiteral("This computer has no network address. Connect it to the show network.");
}

QString remoteHint()
{
    return QStringLiteral("Scan a code below, or open the address and enter the PIN.");
}

QString remoteHintHelp()
{
    return QStringLiteral("Scan the QR code below with a phone or tablet on the same network — it signs in by itself — "
                          "or open the address and enter the PIN. The remote has GO, Stop, Prev/Next, Panic (tapped "
                          "twice), the running order, the countdown and the song sections. A locked show refuses cue "
                          "changes from it.");
}

QString list(const std::vector<std::string>& names)
{
    QStringList quoted;
    // Quotes at most four names. Six names give four quoted ones and "and 2 more"; five give "and
    // 1 more".
    for (std::size_t i = 0; i < names.size() && i < 4; ++i)
        quoted << QStringLiteral("“") + QString::fromStdString(names[i]) + QStringLiteral("”");
    QString text = quoted.join(QStringLiteral(", "));
    if (names.size() >= 5)
        text += QStringLiteral(" and ") + QString::number(names.size() - 4) + QStringLiteral(" more");
    return text;
}

bool differs(const LinkShowSignature::Difference& difference)
{
    // differenceText relies on this test: once it passes, at least one of its parts is filled and
    // the joined text cannot be empty.
    return !difference.missing.empty() || !difference.changed.empty() || !difference.mixChanged.empty();
}

QString differenceText(const LinkShowSignature::Difference& difference)
{
    if (!differs(difference))
        return QStringLiteral("This computer holds the main's show.");
    // The parts keep a fixed order and are joined by semicolons. With A missing and B changed, the
    // middle reads: missing here: “A”; different here: “B”.
    QStringList parts;
    if (!difference.missing.empty())
        parts << QStringLiteral("missing here: ") + list(difference.missing);
    if (!difference.changed.empty())
        parts << QStringLiteral("different here: ") + list(difference.changed);
    if (!difference.mixChanged.empty())
        parts << QStringLiteral("levels, fades or triggers differ here: ") + list(difference.mixChanged);
    return QStringLiteral("Not the main's show — ") + parts.join(QStringLiteral("; "))
           + QStringLiteral(". Get the show from the main.");
}

QString roundTripText(double seconds)
{
    // Written as a negation so that NaN, like a negative time, lands here and never reaches the
    // integer cast below.
    if (!(seconds >= 0.0005))
        return QStringLiteral("< 1 ms");
    // The stored double for 0.0005 s sits a hair below it; a tolerance keeps halves rounding up.
    const double milliseconds = std::min(std::round(seconds * 1000 + 1e-9), 9.0e15);
    // The cap of 9.0e15 keeps this cast within 64 bits even for an infinite time. For 0.0015 s the
    // value is 1.5, which rounds to "2 ms".
    return AppNumber::integer.format(static_cast<std::int64_t>(milliseconds)) + QStringLiteral(" ms");
}

std::vector<PickerItem> mainPickerItems(const std::vector<LinkController::FoundMain>& found,
                                        const std::string& mainAddress)
{
    std::vector<PickerItem> items;
    // The placeholder needs both to be empty: a stored address alone gets its own entry below, so
    // the list is never empty.
    if (found.empty() && mainAddress.empty())
        items.push_back({QStringLiteral("None found"), QString()});
    bool named = false;
    // The tag is the main's name without the show, so a selection still matches when that main
    // opens another show.
    for (const auto& main : found) {
        QString title = QString::fromStdString(main.name);
        if (!main.show.empty())
            title += QStringLiteral(" — ") + QString::fromStdString(main.show);
        items.push_back({title, QString::fromStdString(main.name)});
        named = named || main.name == mainAddress;
    }
    // With only "Stage" found and "Booth" stored, "Booth" is appended as both title and tag. With
    // "Stage" stored, nothing is added, which avoids a double entry.
    if (!mainAddress.empty() && !named)
        items.push_back({QString::fromStdString(mainAddress), QString::fromStdString(mainAddress)});
    return items;
}

std::optional<TransferLine> transferLine(const std::optional<LinkController::TransferStatus>& transfer,
                                         LinkController::Role role)
{
    using Kind = LinkController::TransferStatus::Kind;
    if (!transfer)
        return std::nullopt;
    switch (transfer->kind) {
    case Kind::preparing:
        return TransferLine{{QStringLiteral("Packaging the show…"), StatusLine::Tone::secondary}, true};
    case Kind::sending:
    case Kind::receiving: {
        // The verb follows this computer's role, not the transfer's kind, so both kinds can share
        // one branch.
        const QString verb =
            role == LinkController::Role::main ? QStringLiteral("Sending") : QStringLiteral("Receiving");
        return TransferLine{{verb + QStringLiteral(" ") + AppNumber::bytes(transfer->done) + QStringLiteral(" of ")
                                 + AppNumber::bytes(transfer->total),
                             StatusLine::Tone::secondary},
                            true};
    }
    case Kind::received: {
        const std::filesystem::path file(transfer->text);
        // The text holds a file path in this case, and the name shown is that of the folder around
        // the file: a path ending in Tour/show.json gives “Tour”.
        const QString folder = QString::fromStdString(file.parent_path().filename().string());
        return TransferLine{{QStringLiteral("Received “") + folder + QStringLiteral("” — every file checks out."),
                             StatusLine::Tone::verified},
                            false};
    }
    case Kind::failed:
        // Here the same field holds the message itself, shown unchanged.
        return TransferLine{{QString::fromStdString(transfer->text), StatusLine::Tone::warning}, false};
    }
    // Reached only by a kind outside the cases above; it then shows no line, as without a
    // transfer.
    return std::nullopt;
}

bool canPullShow(bool mainConnected, const std::optional<LinkController::TransferStatus>& transfer)
{
    using Kind = LinkController::TransferStatus::Kind;
    if (!mainConnected)
        return false;
    // A finished transfer, whether received or failed, allows another pull. Preparing, sending and
    // receiving block it, so a second pull cannot be started over a running one.
    return !transfer || transfer->kind == Kind::received || transfer->kind == Kind::failed;
}

bool offersFollowAgain(const LinkController::Status& status)
{
    using Kind = LinkController::Status::Kind;
    // Other kinds, including those isWarning picks out, do not offer it.
    return status.kind == Kind::suspended || status.kind == Kind::ready;
}

bool isWarning(const LinkController::Status& status)
{
    using Kind = LinkController::Status::Kind;
    // A new status kind counts as no warning until it is added here.
    return status.kind == Kind::problem || status.kind == Kind::denied || status.kind == Kind::mainLost;
}

QString followingText(const std::vector<std::string>& backupNames)
{
    // Without names the line becomes an instruction for setting up a backup, not an empty
    // "Following:".
    if (backupNames.empty())
        return QStringLiteral("No backup is following. On the backup computer, choose Backup here and pick this "
                              "computer.");
    QStringList names;
    for (const auto& name : backupNames)
        names << QString::fromStdString(name);
    return QStringLiteral("Following: ") + names.join(QStringLiteral(", "));
}

QString missingCueText(const std::string& name)
{
    return QStringLiteral("The main plays ") + QString::fromStdString(name)
           + QStringLiteral(" — this computer can't follow it.");
}

} // namespace brevant::NetworkPageText
