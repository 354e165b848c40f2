#pragma once

#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace brevant {

// One row of a topic page.
struct HelpEntry {
    QUuid id;
    QString key;
    QString text;
    std::optional<QString> symbol;
    std::optional<QString> tint; // a theme colour by name, or "red"
};

struct HelpGroupData {
    QUuid id;
    std::optional<QString> title; // never empty when present
    bool keycaps = false;
    std::vector<HelpEntry> entries;
};

struct HelpTopic {
    QUuid id;
    QString title;
    QString symbol;
    QString summary;
    std::vector<HelpGroupData> groups;
};

struct HelpChapter {
    QUuid id;
    QString title;
    std::vector<HelpTopic> topics;
};

namespace HelpContent {

// The built-in manual. Built on first use; its identifiers stay the same for the rest of the run.
const std::vector<HelpChapter>& chapters();
// Parses a manual file, giving every value a fresh identifier; an unreadable file gives no chapters.
std::vector<HelpChapter> parse(const QByteArray& json);

} // namespace HelpContent

// Every topic, chapter after chapter.
std::vector<const HelpTopic*> allTopics(const std::vector<HelpChapter>& chapters);

// The rows whose key or text holds the query (trimmed of spaces and tabs, lower-cased), as
// fresh topics and groups that keep their titles; nothing for an empty query.
std::vector<HelpTopic> searchHelp(const std::vector<HelpChapter>& chapters, const QString& search);
// The line over the results: "No results for “…”" or "<n> results for “…”".
QString searchStatus(const std::vector<HelpTopic>& results, const QString& search);

} // namespace brevant
