#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace testing_support {

// For a child that draws on an X server of the test's own. Without a session bus, the D-Bus client
// of Qt's X platform looks for one by forking the many-threaded child to start dbus-launch; under
// the address sanitizer the forked copy can freeze on a lock another thread held, and spins on as
// an orphan once the child is killed. An address where no bus listens makes the client give up
// at once, as it does anyway where dbus-launch is not installed.
inline void withoutBusLaunch(QProcessEnvironment& environment)
{
    if (environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
}

} // namespace testing_support
