#pragma once

// What a program started from the desktop's menu finds of the session's sound server.

#include <QProcessEnvironment>

#include "Support/PipeWireSession.h"

namespace brevant::testing {

// The session's PipeWire and bus, and neither a JACK server's name nor a library path.
inline QProcessEnvironment desktopSessionEnvironment(QProcessEnvironment env, const test::PipeWireSession& session)
{
    for (const char* name : {"JACK_DEFAULT_SERVER", "LD_LIBRARY_PATH", "PIPEWIRE_REMOTE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), QString::fromStdString(session.runtimeFolder()));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QString::fromStdString(session.environment().at("DBUS_SESSION_BUS_ADDRESS")));
    return env;
}

} // namespace brevant::testing
