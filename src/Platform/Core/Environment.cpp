/*
 * Detects automated runs by the presence of one environment variable, with the first answer
 * cached.
 */
#include "Platform/Core/Environment.h"

#include <cstdlib>

namespace brevant {

bool environmentMarksAutomatedRun()
{
    return std::getenv("BREVANT_SNAPSHOT_DIR") != nullptr;
}

bool isAutomatedRun()
{
    static const bool automated = environmentMarksAutomatedRun();
    return automated;
}

} // namespace brevant
