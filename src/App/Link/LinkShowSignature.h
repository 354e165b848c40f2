#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Models/Show/Show.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// A show's fingerprint as the link carries it: per cue a timeline digest (where audio sits in
// time) and a mix digest (how it sounds and what it sends).
struct LinkShowSignature {
    struct Cue {
        Uuid id;
        std::string name;
        std::string digest;
        std::string mix;
        bool operator==(const Cue&) const = default;
    };

    struct Difference {
        std::vector<std::string> missing;
        std::vector<std::string> changed;
        std::vector<std::string> mixChanged;
        bool operator==(const Difference&) const = default;
    };

    std::string showName;
    std::vector<Cue> cues;

    bool operator==(const LinkShowSignature&) const = default;

    LinkShowSignature() = default;
    explicit LinkShowSignature(const Show& show);

    // The lines each digest hashes, exposed so that tests can check them.
    static std::vector<std::string> digestLines(const Track& track);
    static std::vector<std::string> mixDigestLines(const Track& track);
    static std::string digest(const Track& track);
    static std::string mixDigest(const Track& track);
    // Seconds as whole milliseconds, halves away from zero.
    static std::string ms(double seconds);
    // The shortest text that reads back to the same double, with a fraction digit for whole values.
    static std::string numberText(double value);
    // Lines joined by line feeds, SHA-256 in lower-case hexadecimal.
    static std::string sha256(const std::vector<std::string>& lines);

    // With this signature as the main's and `other` as the open show's: the main's cues that
    // the other lacks, whose timeline differs and whose mix differs, by name.
    Difference difference(const LinkShowSignature& other) const;

    nlohmann::json toJson() const;
    static LinkShowSignature fromJson(const nlohmann::json& value);
};

} // namespace brevant
