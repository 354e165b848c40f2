#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "App/Help/HelplineHint.h"

namespace brevant::helpdata {

// The hints file, parsed once.
struct HintTable {
    std::vector<HelplineHint> list;
    QStringList names;
    QHash<QString, int> index;
    HelplineHint missing; // stands in for a name the file lacks (a build fault the tests catch)

    const HelplineHint* find(const QString& name) const;
    const HelplineHint& get(const QString& name) const;
};

// Parses a hints file; an unreadable file gives an empty table and the reason in `error`.
HintTable parseHints(const QByteArray& json, QString* error = nullptr);
// The built-in table, loaded on first use (thread-safe).
const HintTable& hints();

// The raw bytes of a built-in help file (":/help/<name>"); empty when it is missing.
QByteArray builtInFile(const QString& name);

} // namespace brevant::helpdata
