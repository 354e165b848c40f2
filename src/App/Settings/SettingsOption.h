#pragma once

#include <QString>
#include <QVariant>
#include <vector>

namespace brevant {

// One entry of a settings picker: what it shows and the value it stands for. Optional texts
// are an empty QString for "nothing"; optional rates 0.
struct SettingsOption {
    QString label;
    QVariant value;
    bool operator==(const SettingsOption&) const = default;
};

using SettingsOptions = std::vector<SettingsOption>;

// "1 file", "2 files": a plain integer and a noun that takes an "s" unless the count is 1.
QString countText(long long count, const QString& noun);

} // namespace brevant
