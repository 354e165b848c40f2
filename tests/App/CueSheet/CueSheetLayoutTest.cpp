/*
 * Checks how tables of given row heights are divided over pages, with plain numbers so that an
 * expected result can be worked out by hand. The first test compares whole results for single
 * situations; the second checks what must hold for a larger mixed run without fixing its page
 * breaks. A slice names a table, its first row and the row after its last, and the header's height
 * counts again on each page where the table goes on.
 */
#include <gtest/gtest.h>

#include "App/CueSheet/CueSheet.h"

namespace brevant::CueSheet {
namespace {

using Pages = std::vector<std::vector<Slice>>;

Table table(double header, std::vector<double> rows, double gap = 16)
{
    return Table{header, std::move(rows), gap};
}

TEST(CueSheetLayout, Cases)
{
    // first and rest are the heights free on page one and on later pages. With first 80, a header
    // of 20 and rows of 30, two rows end exactly at 80 and the third goes on; with occupied set,
    // the table of 110 moves whole to page two.
    struct Case {
        const char* name;
        std::vector<Table> tables;
        double first;
        double rest;
        bool occupied;
        Pages expected;
    };
    // In the lone row case 80 + 16 + 20 + 30 = 146 would fit into 150, yet the second table starts
    // on a new page, where 20 + 4 * 30 = 140 fits.
    const std::vector<Case> cases{
        {"no tables", {}, 100, 100, false, {{}}},
        {"only empty tables", {table(20, {}), table(20, {})}, 100, 100, false, {{}}},
        {"fits", {table(20, {10, 10, 10})}, 100, 100, false, {{{0, 0, 3}}}},
        {"occupied first page moves the table on", {table(20, {30, 30, 30})}, 80, 200, true, {{}, {{0, 0, 3}}}},
        {"free first page splits it", {table(20, {30, 30, 30})}, 80, 200, false, {{{0, 0, 2}}, {{0, 2, 3}}}},
        {"second table moves whole, its gap not counted",
         {table(20, {30, 30}), table(20, {30, 30}, 16)},
         120,
         80,
         false,
         {{{0, 0, 2}}, {{1, 0, 2}}}},
        {"no lone row at the bottom",
         {table(20, {30, 30}), table(20, {30, 30, 30, 30, 30, 30}, 16)},
         150,
         150,
         false,
         {{{0, 0, 2}}, {{1, 0, 4}}, {{1, 4, 6}}}},
        {"a row taller than a page gets a page of its own",
         {table(20, {10, 500, 10})},
         100,
         100,
         false,
         {{{0, 0, 1}}, {{0, 1, 2}}, {{0, 2, 3}}}},
        {"a small first page that fits no row stays empty", {table(20, {30, 30})}, 40, 100, false, {{}, {{0, 0, 2}}}},
        {"split over three pages",
         {table(20, {30, 30, 30, 30, 30, 30})},
         80,
         80,
         false,
         {{{0, 0, 2}}, {{0, 2, 4}}, {{0, 4, 6}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout(c.tables, c.first, c.rest, c.occupied), c.expected) << c.name;
}

TEST(CueSheetLayout, EveryRowIsPlacedOnceAndInOrder)
{
    // A mixed run: the slices of each table are consecutive and cover all its rows.
    std::vector<Table> tables{table(44, std::vector<double>(37, 19)), table(22, {}),
                              table(22, std::vector<double>(5, 43)), table(44, {700, 19, 19})};
    // The first table needs 44 + 37 * 19 = 747, more than a page of 660, so it must split.
    const Pages pages = layout(tables, 300, 660, true);
    std::vector<int> next(tables.size(), 0);
    for (const auto& page : pages)
        for (const Slice& slice : page) {
            EXPECT_EQ(slice.first, next[static_cast<std::size_t>(slice.table)]);
            EXPECT_LT(slice.first, slice.end);
            // An empty table has no slice, so its entry stays 0, which is also its row count.
            next[static_cast<std::size_t>(slice.table)] = slice.end;
        }
    for (std::size_t t = 0; t < tables.size(); ++t)
        EXPECT_EQ(next[t], static_cast<int>(tables[t].rows.size()));
}

} // namespace
} // namespace brevant::CueSheet
