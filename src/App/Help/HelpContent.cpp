/*
 * Turns the manual's JSON into chapters, topics, groups and entries, and searches them. chapters
 * parses the built-in manual once and keeps it; searchHelp goes through allTopics and returns
 * pruned copies, whose rows searchStatus counts. Identifiers are made up during parsing and are
 * not read from the JSON, so parsing the same text twice gives different ones.
 */
#include "App/Help/HelpContent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "App/Help/HelpData.h"

namespace brevant {

namespace {

// An empty string counts as absent, so callers need not tell a blank field from a missing one.
std::optional<QString> optionalText(const QJsonObject& object, const QString& field)
{
    const QJsonValue value = object.value(field);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// Qt's conversions yield an empty string, false or an empty array for a missing or mistyped field,
// so an incomplete topic comes out with blanks instead of failing.
HelpTopic parseTopic(const QJsonObject& object)
{
    HelpTopic topic{QUuid::createUuid(),
                    object.value(QStringLiteral("title")).toString(),
                    object.value(QStringLiteral("symbol")).toString(),
                    object.value(QStringLiteral("summary")).toString(),
                    {}};
    for (const QJsonValue& groupValue : object.value(QStringLiteral("groups")).toArray()) {
        const QJsonObject groupObject = groupValue.toObject();
        HelpGroupData group{QUuid::createUuid(),
                            optionalText(groupObject, QStringLiteral("title")),
                            groupObject.value(QStringLiteral("keycaps")).toBool(),
                            {}};
        for (const QJsonValue& entryValue : groupObject.value(QStringLiteral("entries")).toArray()) {
            const QJsonObject entry = entryValue.toObject();
            group.entries.push_back({QUuid::createUuid(), entry.value(QStringLiteral("key")).toString(),
                                     entry.value(QStringLiteral("text")).toString(),
                                     optionalText(entry, QStringLiteral("symbol")),
                                     optionalText(entry, QStringLiteral("tint"))});
        }
        topic.groups.push_back(std::move(group));
    }
    return topic;
}

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    // Stopping at start keeps a text of nothing but blanks from running past its beginning; it
    // comes out empty. Line breaks are not trimmed.
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

namespace HelpContent {

// Malformed JSON gives a null document, whose object is empty, so the result is an empty list and
// no error.
std::vector<HelpChapter> parse(const QByteArray& json)
{
    std::vector<HelpChapter> chapters;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    for (const QJsonValue& chapterValue : document.object().value(QStringLiteral("chapters")).toArray()) {
        const QJsonObject object = chapterValue.toObject();
        HelpChapter chapter{QUuid::createUuid(), object.value(QStringLiteral("title")).toString(), {}};
        for (const QJsonValue& topic : object.value(QStringLiteral("topics")).toArray())
            chapter.topics.push_back(parseTopic(topic.toObject()));
        chapters.push_back(std::move(chapter));
    }
    return chapters;
}

const std::vector<HelpChapter>& chapters()
{
    // Parsed on the first call and shared from then on, which keeps the identifiers the same for
    // as long as the program runs.
    static const std::vector<HelpChapter> manual = parse(helpdata::builtInFile(QStringLiteral("manual.json")));
    return manual;
}

} // namespace HelpContent

// The pointers lead into chapters, so they hold only while that vector lives and is left
// unchanged.
std::vector<const HelpTopic*> allTopics(const std::vector<HelpChapter>& chapters)
{
    std::vector<const HelpTopic*> topics;
    for (const HelpChapter& chapter : chapters)
        for (const HelpTopic& topic : chapter.topics)
            topics.push_back(&topic);
    return topics;
}

// Matches the key or text of an entry, ignoring case; titles and summaries are not searched. A
// topic with groups of 3 and 2 entries, where one entry of the first matches, returns with one
// group of one entry.
std::vector<HelpTopic> searchHelp(const std::vector<HelpChapter>& chapters, const QString& search)
{
    const QString query = trimSpacesAndTabs(search).toLower();
    std::vector<HelpTopic> results;
    if (query.isEmpty())
        return results;
    for (const HelpTopic* topic : allTopics(chapters)) {
        // Starts without groups, and is kept only if one gains a matching entry. The topic and its
        // groups get new identifiers at each search, while the entries are copied with theirs.
        HelpTopic found{QUuid::createUuid(), topic->title, topic->symbol, topic->summary, {}};
        for (const HelpGroupData& group : topic->groups) {
            HelpGroupData kept{QUuid::createUuid(), group.title, group.keycaps, {}};
            for (const HelpEntry& entry : group.entries) {
                if (entry.key.toLower().contains(query) || entry.text.toLower().contains(query))
                    kept.entries.push_back(entry);
            }
            if (!kept.entries.empty())
                found.groups.push_back(std::move(kept));
        }
        if (!found.groups.empty())
            results.push_back(std::move(found));
    }
    return results;
}

QString searchStatus(const std::vector<HelpTopic>& results, const QString& search)
{
    std::size_t rows = 0;
    // Counts entries, not topics: two topics with 3 and 1 matching entries make 4. The search text
    // is quoted as typed, without the trimming searchHelp applies.
    for (const HelpTopic& topic : results)
        for (const HelpGroupData& group : topic.groups)
            rows += group.entries.size();
    if (rows == 0)
        return QStringLiteral("No results for \u201C") + search + QStringLiteral("\u201D");
    return QString::number(rows) + QStringLiteral(" results for \u201C") + search + QStringLiteral("\u201D");
}

} // namespace brevant
