#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "App/Link/LinkController.h"
#include "App/Link/LinkShowSignature.h"
#include "App/WebRemote/RemoteAddress.h"

namespace brevant {

// A line of a page with its colour: secondary, warning, or the verified green.
struct StatusLine {
    enum class Tone { secondary, warning, verified };
    QString text;
    Tone tone = Tone::secondary;
    bool operator==(const StatusLine&) const = default;
};

// The texts of the Remote and Link pages, pure functions of the controllers' published state.
namespace NetworkPageText {

// A typed port: any whole number the integer format reads (64 bits); none for other text.
std::optional<std::int64_t> typedPort(const QString& text);
// A network port a listener can hold: 1 to 65535.
bool isNetworkPort(std::int64_t port);

// --- Remote ---
// The problem in the warning colour, else "Listening — n devices connected." or "Starting…"
// while on; nothing while off.
std::optional<StatusLine> remoteStatus(const std::optional<std::string>& problem, bool enabled, bool listening,
                                       std::int64_t clients);
QString addressTitle(const RemoteAddress& address);
// Empty for the kinds that need no explanation.
QString addressExplanation(const RemoteAddress& address);
QString noAddressText();
QString remoteHint();
QString remoteHintHelp();

// --- Link ---
// “A”, “B”, “C”, “D” and 2 more
QString list(const std::vector<std::string>& names);
QString differenceText(const LinkShowSignature::Difference& difference);
bool differs(const LinkShowSignature::Difference& difference);
// "< 1 ms" below half a millisecond, else whole milliseconds, halves away from zero.
QString roundTripText(double seconds);

struct PickerItem {
    QString title;
    QString tag;
    bool operator==(const PickerItem&) const = default;
};
// "None found" for nothing at all; each found main ("Stage — Tour"); a typed address no found
// main is named by, last.
std::vector<PickerItem> mainPickerItems(const std::vector<LinkController::FoundMain>& found,
                                        const std::string& mainAddress);

// The transfer line; none without a transfer. `busy` lines show the spinner.
struct TransferLine {
    StatusLine line;
    bool busy = false;
    bool operator==(const TransferLine&) const = default;
};
std::optional<TransferLine> transferLine(const std::optional<LinkController::TransferStatus>& transfer,
                                         LinkController::Role role);
// Whether "Get Show from Main" may be pressed.
bool canPullShow(bool mainConnected, const std::optional<LinkController::TransferStatus>& transfer);
bool offersFollowAgain(const LinkController::Status& status);
bool isWarning(const LinkController::Status& status);
QString followingText(const std::vector<std::string>& backupNames);
QString missingCueText(const std::string& name);

} // namespace NetworkPageText
} // namespace brevant
