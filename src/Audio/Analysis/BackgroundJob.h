#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "Platform/Core/BackgroundPool.h"

namespace brevant {

// How soon queued background work is taken up: what a view waits for goes first.
enum class JobPriority { utility = 0, userInitiated = 1 };

// Runs `work` on the background pool and gives its result as a future; a caller applies it on
// its own thread with QFuture::then(context, ...). An exception never leaves the job (it would
// end the process): it is logged and the future gives an empty result (none, an empty array).
template <class Work>
QFuture<std::invoke_result_t<Work>> runInBackground(Work work, JobPriority priority = JobPriority::userInitiated)
{
    using Result = std::invoke_result_t<Work>;
    static_assert(std::is_void_v<Result> || std::is_default_constructible_v<Result>,
                  "a failed job gives an empty result");
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    backgroundPool().start(
        [promise, work = std::move(work)]() mutable {
            const auto failed = [&](const char* reason) {
                qWarning().noquote() << "A background analysis failed:" << reason;
                if constexpr (!std::is_void_v<Result>)
                    promise->addResult(Result{});
            };
            try {
                if constexpr (std::is_void_v<Result>)
                    work();
                else
                    promise->addResult(work());
            } catch (const std::bad_alloc&) {
                failed("out of memory");
            } catch (const std::exception& error) {
                failed(error.what());
            } catch (...) {
                failed("unknown error");
            }
            promise->finish();
        },
        static_cast<int>(priority));
    return future;
}

// Runs `then` on the main thread with the future's result once it is ready, but only while
// `receiver` still exists: work that ends after its owner is gone is dropped. The owner is
// checked on the main thread, where it lives, so its destruction never races the check.
template <class Result, class Then>
void thenOnMain(QFuture<Result> future, QObject* receiver, Then then)
{
    if constexpr (std::is_void_v<Result>) {
        future.then(QtFuture::Launch::Sync, [guard = QPointer<QObject>(receiver), then = std::move(then)]() mutable {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, then]() mutable {
                    if (guard)
                        then();
                },
                Qt::QueuedConnection);
        });
    } else {
        future.then(QtFuture::Launch::Sync,
                    [guard = QPointer<QObject>(receiver), then = std::move(then)](Result value) mutable {
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(),
                            [guard, then, value = std::move(value)]() mutable {
                                if (guard)
                                    then(std::move(value));
                            },
                            Qt::QueuedConnection);
                    });
    }
}

} // namespace brevant
