// Which feed version may be offered, and the version order it relies on.

#include <gtest/gtest.h>

#include "Platform/Update/UpdaterGatekeeper.h"

using namespace brevant;

// Numeric parts compare as numbers, so 3.10 is above 3.9, and extra parts make a version later. A
// word such as beta ranks below both the plain release and a further number, and separators don't
// matter. Numbers too large for 64 bits stop at 18446744073709551615: two such values are equal,
// while 18446744073709551614 is still below them.
TEST(UpdateVersionOrder, Table)
{
    struct Case {
        const char* first;
        const char* second;
        VersionOrder order;
    };
    const Case cases[] = {
        {"3.2", "3.5", VersionOrder::ascending},
        {"3.10", "3.9", VersionOrder::descending},
        {"3.2", "3.2", VersionOrder::same},
        {"3.2", "3.2.0.1", VersionOrder::ascending},
        {"2.0.0 beta 6", "2.0.0", VersionOrder::ascending},
        {"2.0.0", "2.0.0 beta 6", VersionOrder::descending},
        {"2.0.0 beta 6", "2.0.0 beta 7", VersionOrder::ascending},
        {"2.0.0 alpha 9", "2.0.0 beta 1", VersionOrder::ascending},
        {"2.0.0 rc 1", "2.0.0 beta 9", VersionOrder::descending},
        {"2.0.0 beta", "2.0.0.1", VersionOrder::ascending},
        {"2.0.0-beta.6", "2.0.0 beta 6", VersionOrder::same},
        {"99999999999999999999999", "99999999999999999999998", VersionOrder::same}, // both saturate
        {"18446744073709551614", "99999999999999999999999", VersionOrder::ascending},
        {"", "0", VersionOrder::ascending},
        {"007", "7", VersionOrder::same},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(c.first, c.second), c.order) << c.first << " vs " << c.second;
}

// The major part is the first non-empty piece between dots, so ".5.1" gives "5". Text with no such
// piece, like "...", comes back whole.
TEST(UpdateGatekeeper, MajorPart)
{
    const std::pair<const char*, const char*> cases[] = {{"3.2.1", "3"}, {"12", "12"}, {".5.1", "5"},
                                                         {"3..1", "3"},  {"", ""},     {"...", "..."}};
    for (const auto& [version, major] : cases)
        EXPECT_EQ(UpdaterGatekeeper::major(version), major) << version;
}

// The result is an index into the feed, not a version. From 3.2, the feed 3.1, 3.5, 4.0, 3.7 gives
// 3: 3.1 is older, 4.0 has another major part, and 3.7 beats 3.5. Of two equal candidates the
// first wins, and nullopt means there is nothing to offer.
TEST(UpdateGatekeeper, BestValidUpdate)
{
    struct Case {
        const char* running;
        std::vector<std::string> feed;
        std::optional<std::size_t> offered;
    };
    const Case cases[] = {
        {"3.2", {"3.1", "3.5", "4.0", "3.7"}, 3},
        {"3.2", {"3.2"}, std::nullopt},
        {"3.2", {"3.6", "3.6"}, 0},
        {"3.2", {"4.0", "5.1"}, std::nullopt},
        {"345", {"345.1", "346", "34.9"}, 0},
        {"345", {"345"}, std::nullopt},
        {"3.2", {"03.5"}, std::nullopt}, // major parts compare as text
        {"3.2", {}, std::nullopt},
        // A replayed old feed offers nothing.
        {"3.4", {"3.1", "3.2", "3.3 beta 1"}, std::nullopt},
        {"3.4 beta 2", {"3.4", "3.4 beta 1"}, 0},
        {"0", {"0.1"}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdaterGatekeeper::bestValidUpdate(c.feed, c.running), c.offered) << c.running;
}
