#pragma once

#include <QString>
#include <array>
#include <optional>

namespace brevant {

class SettingsStore;

// One page of the Settings window. Its title is its identity and the text stored as the
// selection; the order of allCases() is the sidebar's.
class SettingsTab {
public:
    enum Page { general, show, audio, timecode, keys, midi, osc, remote, link };

    static constexpr const char* storeKey = "settingsTab";

    constexpr SettingsTab(Page page) : page_(page) {}

    static const std::array<SettingsTab, 9>& allCases();
    // Exactly one of the nine titles (case and spaces count); none for any other text.
    static std::optional<SettingsTab> fromTitle(const QString& title);
    // The stored selection; General when it is missing or names no page.
    static SettingsTab stored(const SettingsStore& settings);
    // Stores a title as given: an unknown one shows General until a page is picked.
    static void store(SettingsStore& settings, const QString& title);

    Page page() const { return page_; }
    QString title() const;
    // The name of its sidebar symbol in the glyph registry.
    QString symbol() const;

    bool operator==(const SettingsTab&) const = default;

private:
    Page page_;
};

} // namespace brevant
