#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "App/Link/LinkShowSignature.h"
#include "App/Link/LinkState.h"
#include "Models/Backup/BackupPackage.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// The control messages of the link, one JSON object each with the case name under "t".
// Admission runs a key exchange: the backup's hello carries its share and a fresh session id
// (the PIN field stays empty), the main answers with `challenge` (its share alone), the backup
// with `proof` (its tag), and only then the main with its own `proof` and the welcome: a guesser
// learns nothing about its guess before it has proven one. Binary values travel as lower-case
// hexadecimal.
namespace LinkMessages {

struct Hello {
    std::int64_t version = 1;
    std::string app;
    std::string name;
    std::string pin; // always sent empty
    std::string share;
    std::string session;
    bool operator==(const Hello&) const = default;
};
struct Welcome {
    std::int64_t version = 1;
    std::string app;
    std::string name;
    LinkShowSignature show;
    bool operator==(const Welcome&) const = default;
};
struct Denied {
    std::string reason;
    bool operator==(const Denied&) const = default;
};
struct Ping {
    double t0 = 0;
    bool operator==(const Ping&) const = default;
};
struct Pong {
    double t0 = 0;
    double t1 = 0;
    bool operator==(const Pong&) const = default;
};
struct State {
    LinkState state;
    bool operator==(const State&) const = default;
};
struct Fired {
    Uuid id;
    bool operator==(const Fired&) const = default;
};
struct ShowSignature {
    LinkShowSignature show;
    bool operator==(const ShowSignature&) const = default;
};
struct TransferBegin {
    BackupManifest manifest;
    std::string folderName;
    bool operator==(const TransferBegin&) const = default;
};
struct Want {
    std::vector<std::string> paths;
    bool operator==(const Want&) const = default;
};
struct FileBegin {
    std::string path;
    std::int64_t size = 0;
    bool operator==(const FileBegin&) const = default;
};
struct FileEnd {
    std::string path;
    bool operator==(const FileEnd&) const = default;
};
struct Ack {
    std::int64_t received = 0;
    bool operator==(const Ack&) const = default;
};
struct TransferFailed {
    std::string reason;
    bool operator==(const TransferFailed&) const = default;
};
struct Pull {
    bool operator==(const Pull&) const = default;
};
struct TransferEnd {
    bool operator==(const TransferEnd&) const = default;
};
struct Challenge {
    std::string share;
    bool operator==(const Challenge&) const = default;
};
struct Proof {
    std::string tag;
    bool operator==(const Proof&) const = default;
};

} // namespace LinkMessages

using LinkMessage =
    std::variant<LinkMessages::Hello, LinkMessages::Welcome, LinkMessages::Denied, LinkMessages::Ping,
                 LinkMessages::Pong, LinkMessages::State, LinkMessages::Fired, LinkMessages::ShowSignature,
                 LinkMessages::TransferBegin, LinkMessages::Want, LinkMessages::FileBegin, LinkMessages::FileEnd,
                 LinkMessages::Ack, LinkMessages::TransferFailed, LinkMessages::Pull, LinkMessages::TransferEnd,
                 LinkMessages::Challenge, LinkMessages::Proof>;

// The case name written under "t".
std::string_view linkMessageName(const LinkMessage& message);

// The JSON text (sorted keys, no spaces, "/" escaped); none when a number in it is not finite,
// which JSON cannot carry (the caller sends nothing and logs the message's name).
std::optional<std::string> encodeLinkMessage(const LinkMessage& message);
// One message from a JSON text; none for anything that does not read as one.
std::optional<LinkMessage> decodeLinkMessage(std::string_view text);

// A text from a peer made fit to show: control characters removed, at most 256 characters.
std::string peerText(std::string_view text);

} // namespace brevant
