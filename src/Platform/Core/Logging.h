#pragma once

#include <QLoggingCategory>
#include <QString>
#include <string_view>

namespace brevant {

// One logging category per area, all under "dov.azezizo". Use them with Qt's category macros,
// for example qCCritical(engineLog) << "Lane refused to start:" << reason. Levels: error and
// fault go out as qCCritical, default as qCInfo, info as qCDebug.
//
// Never log from the real-time audio thread: these calls lock and allocate. Hand the text to a
// non-real-time thread first.
const QLoggingCategory& engineLog();
const QLoggingCategory& schedulerLog();
const QLoggingCategory& recoveryLog();
const QLoggingCategory& chaseLog();
const QLoggingCategory& loudnessLog();
const QLoggingCategory& tempoLog();
const QLoggingCategory& waveformLog();
const QLoggingCategory& remoteLog();
const QLoggingCategory& linkLog();

// Writes "DEV " + `text` + a line feed to the standard error stream as one write, in automated
// runs only (isAutomatedRun()); does nothing otherwise. Not for the real-time audio thread.
void devLog(std::string_view text);
void devLog(const QString& text);
inline void devLog(const char* text)
{
    devLog(std::string_view(text));
}

} // namespace brevant
