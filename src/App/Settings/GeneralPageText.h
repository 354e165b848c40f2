#pragma once

#include <QString>
#include <cstdint>

namespace brevant::GeneralPageText {

// "None", or "3 files · 1.2 MB".
QString usageText(std::int64_t files, std::int64_t bytes);
// "None", or "1 report", "4 reports".
QString reportCountText(std::int64_t count);
// The engine notice after removing unused renders.
QString removalNotice(std::int64_t files, std::int64_t bytes);
QString crashCaption();
// The caption's tooltip naming the application ("Brevant", "Brevant Beta").
QString crashHelp(const QString& appName);

} // namespace brevant::GeneralPageText
