#include "Platform/Core/BackgroundPool.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace brevant {

namespace {

struct OwnPool {
    OwnPool()
    {
        // As Qt does for its own pool: the work ends before the application object goes.
        qAddPostRoutine([] { backgroundPool().waitForDone(); });
    }
    QThreadPool pool;
};

} // namespace

QThreadPool& backgroundPool()
{
    static OwnPool own;
    return own.pool;
}

} // namespace brevant
