#pragma once

namespace brevant {

// True when this process is an automated run: the environment holds "BREVANT_SNAPSHOT_DIR",
// whatever its value (an empty one too). Decided once, on first use, and fixed for the life of
// the process. Automated runs ask no questions, store no user settings and write "DEV " lines
// to the standard error stream. Safe on any thread.
bool isAutomatedRun();

// The same test against the environment as it is now, without remembering the answer.
bool environmentMarksAutomatedRun();

} // namespace brevant
