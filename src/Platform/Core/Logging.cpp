/*
 * Provides the Qt logging categories and writes the marked lines of automated runs. Each category
 * is a local static built on first use, so code that runs during static initialization can log
 * too, and threads that race for the first call share one object. devLog() goes around the
 * categories and their filter rules, straight to the standard error stream.
 */
#include "Platform/Core/Logging.h"

#include <cstdio>
#include <string>

#include "Platform/Core/Environment.h"

namespace brevant {

const QLoggingCategory& engineLog()
{
    // QLoggingCategory keeps the pointer to its name, not a copy, so the name has to outlive it,
    // as a literal does.
    static const QLoggingCategory category("dov.azezizo.engine");
    return category;
}

const QLoggingCategory& schedulerLog()
{
    static const QLoggingCategory category("dov.azezizo.scheduler");
    return category;
}

const QLoggingCategory& recoveryLog()
{
    static const QLoggingCategory category("dov.azezizo.recovery");
    return category;
}

const QLoggingCategory& chaseLog()
{
    static const QLoggingCategory category("dov.azezizo.chase");
    return category;
}

const QLoggingCategory& loudnessLog()
{
    static const QLoggingCategory category("dov.azezizo.loudness");
    return category;
}

const QLoggingCategory& tempoLog()
{
    static const QLoggingCategory category("dov.azezizo.tempo");
    return category;
}

const QLoggingCategory& waveformLog()
{
    static const QLoggingCategory category("dov.azezizo.waveform");
    return category;
}

const QLoggingCategory& remoteLog()
{
    static const QLoggingCategory category("dov.azezizo.remote");
    return category;
}

const QLoggingCategory& linkLog()
{
    static const QLoggingCategory category("dov.azezizo.link");
    return category;
}

void devLog(std::string_view text)
{
    if (!isAutomatedRun())
        return;
    // One buffer, one write: lines from several threads never interleave mid-line.
    std::string line;
    // Four bytes for the mark and one for the line feed: a text of 3 bytes makes a line of 8.
    line.reserve(text.size() + 5);
    line.append("DEV ").append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void devLog(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The view points into `utf8`, which lives until the call returns; its size counts bytes, not
    // characters.
    devLog(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace brevant
