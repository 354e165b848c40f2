/*
 * Reads the built-in JSON hint file and turns it into a table searched by name. The first hints()
 * call pulls the bytes through builtInFile, hands them to parseHints and keeps the result for the
 * rest of the run. A lookup then goes from name to position to record.
 */
#include "App/Help/HelpData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brevant::helpdata {

const HelplineHint* HintTable::find(const QString& name) const
{
    const auto it = index.constFind(name);
    // The index stores positions, not pointers, so growth of the vector while parsing cannot leave
    // it stale.
    return it == index.constEnd() ? nullptr : &list[std::size_t(*it)];
}

const HelplineHint& HintTable::get(const QString& name) const
{
    const HelplineHint* hint = find(name);
    return hint ? *hint : missing;
}

HintTable parseHints(const QByteArray& json, QString* error)
{
    HintTable table;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        if (error)
            *error = parseError.errorString();
        return table;
    }
    for (const QJsonValue& value : document.object().value(QStringLiteral("hints")).toArray()) {
        const QJsonObject object = value.toObject();
        HelplineHint hint;
        hint.title = object.value(QStringLiteral("title")).toString();
        hint.detail = object.value(QStringLiteral("detail")).toString();
        for (const QJsonValue& key : object.value(QStringLiteral("shortcuts")).toArray())
            hint.shortcuts << key.toString();
        // The type check leaves an absent or non-string symbol unset instead of storing an empty
        // string.
        if (const QJsonValue symbol = object.value(QStringLiteral("symbol")); symbol.isString())
            hint.symbol = symbol.toString();
        if (const QJsonValue tint = object.value(QStringLiteral("tint")); tint.isString())
            hint.tint = tint.toString();
        const QString name = object.value(QStringLiteral("name")).toString();
        // Taken before the push, so the first hint gets 0. A repeated name points the index at the
        // later record, while list and names keep both.
        table.index.insert(name, int(table.list.size()));
        table.names << name;
        table.list.push_back(std::move(hint));
    }
    table.missing.title = QStringLiteral("Helpline");
    table.missing.detail = QStringLiteral("No description.");
    return table;
}

const HintTable& hints()
{
    static const HintTable table = parseHints(builtInFile(QStringLiteral("hints.json")));
    return table;
}

QByteArray builtInFile(const QString& name)
{
    QFile file(QStringLiteral(":/help/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace brevant::helpdata
