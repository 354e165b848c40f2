#pragma once

#include <string>
#include <vector>

namespace brevant {

struct WelcomeItem {
    std::string symbol;
    std::string title;
    std::string text;
};

struct WelcomeChapter {
    std::string title;
    std::string symbol;
    std::string intro;
    std::vector<WelcomeItem> items;
    bool numbered = false;
};

// The welcome window's five chapters, in order.
const std::vector<WelcomeChapter>& welcomeChapters();

// An item's title as shown: "1. Add your audio" in a numbered chapter, else the title alone.
std::string welcomeItemTitle(const WelcomeChapter& chapter, std::size_t position);

} // namespace brevant
