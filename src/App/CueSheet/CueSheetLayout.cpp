/*
 * Splits tables of fixed row heights into pages, working through them in order with a running
 * height. The first page may have less room than the rest. A table that fits on a fresh page is
 * moved there whole; a taller one is cut between rows, and its header height is counted again on
 * each page.
 */
#include "App/CueSheet/CueSheet.h"

namespace brevant::CueSheet {

// Slices hold a table index and a row range whose end is exclusive. At least one page is returned,
// and the first may have no slices when firstOccupied sends its table onward.
std::vector<std::vector<Slice>> layout(const std::vector<Table>& tables, double first, double rest, bool firstOccupied)
{
    std::vector<std::vector<Slice>> pages;
    std::vector<Slice> current;
    double used = 0;
    double capacity = first;
    const auto newPage = [&] {
        pages.push_back(std::move(current));
        current.clear();
        used = 0;
        capacity = rest;
    };

    for (std::size_t t = 0; t < tables.size(); ++t) {
        const Table& table = tables[t];
        const int n = static_cast<int>(table.rows.size());
        int s = 0;
        while (s < n) {
            const double gap = current.empty() ? 0 : table.gap;
            const bool mayMove = !current.empty() || (pages.empty() && firstOccupied);
            double need = table.header;
            for (int i = s; i < n; ++i)
                need += table.rows[static_cast<std::size_t>(i)];
            if (used + gap + need <= capacity) {
                current.push_back({static_cast<int>(t), s, n});
                used += gap + need;
                break;
            }
            if (mayMove && need <= rest) {
                newPage();
                continue;
            }
            double h = used + gap + table.header;
            int e = s;
            while (e < n && h + table.rows[static_cast<std::size_t>(e)] <= capacity) {
                h += table.rows[static_cast<std::size_t>(e)];
                ++e;
            }
            if (mayMove) {
                const int remaining = n - s;
                const int taken = e - s;
                // A cut must leave two rows together, or the single remaining one.
                const bool stands = remaining < 2 ? taken >= remaining : taken >= 2;
                if (!stands) {
                    newPage();
                    continue;
                }
            }
            if (e == s) {
                if (!current.empty() || capacity < rest) {
                    newPage();
                    continue;
                }
                // Even a full empty page is too small for this row, so it is placed anyway;
                // otherwise the loop would never advance.
                h += table.rows[static_cast<std::size_t>(s)];
                e = s + 1;
            }
            current.push_back({static_cast<int>(t), s, e});
            used = h;
            s = e;
            if (s < n)
                newPage();
        }
    }
    pages.push_back(std::move(current));
    return pages;
}

} // namespace brevant::CueSheet
