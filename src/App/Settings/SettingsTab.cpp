/*
 * Keeps each page's title and symbol in one table read by the page's enum value, and finds a page
 * from a title by comparing it with those same titles. The selection is saved as title text, so
 * reading it back goes through that search.
 */
#include "App/Settings/SettingsTab.h"

#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

struct Entry {
    const char* title;
    const char* symbol;
};

// Indexed by the numeric value of Page, so the rows must stay in the enum's order: midi is 5 and
// reads the sixth row. Titles are also the stored text, so rewording one makes a selection saved
// under the old title fall back to General.
constexpr std::array<Entry, 9> entries{{
    {"General", "gearshape"},
    {"Show", "music.note.list"},
    {"Audio", "hifispeaker"},
    {"Timecode", "clock"},
    {"Keys", "keyboard"},
    {"MIDI", "pianokeys"},
    {"OSC", "network"},
    {"Remote", "iphone"},
    {"Link", "point.3.connected.trianglepath.dotted"},
}};

} // namespace

const std::array<SettingsTab, 9>& SettingsTab::allCases()
{
    static const std::array<SettingsTab, 9> all{general, show, audio, timecode, keys, midi, osc, remote, link};
    return all;
}

std::optional<SettingsTab> SettingsTab::fromTitle(const QString& title)
{
    for (const SettingsTab tab : allCases())
        if (tab.title() == title)
            return tab;
    return std::nullopt;
}

SettingsTab SettingsTab::stored(const SettingsStore& settings)
{
    const auto text = settings.stringValue(storeKey);
    if (!text)
        return general;
    return fromTitle(QString::fromStdString(*text)).value_or(general);
}

void SettingsTab::store(SettingsStore& settings, const QString& title)
{
    settings.setString(storeKey, title.toStdString());
}

QString SettingsTab::title() const
{
    return QString::fromLatin1(entries[static_cast<std::size_t>(page_)].title);
}

QString SettingsTab::symbol() const
{
    return QString::fromLatin1(entries[static_cast<std::size_t>(page_)].symbol);
}

} // namespace brevant
