#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// Work on the cues of a large show spread over a few threads. Reading and writing a show
// handles each cue on its own, so the cues of a long show are split into equal runs.
namespace brevant::showparallel {

// Calls work(i) for every i below count, on up to eight threads when there is enough to do.
// The exception of the lowest index that threw is rethrown, as a loop in order would.
template <class Work>
void forEach(std::size_t count, std::size_t minimumPerThread, const Work& work)
{
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::clamp<std::size_t>(count / std::max<std::size_t>(minimumPerThread, 1), 1,
                                                        std::min<std::size_t>(hardware, 8));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    struct Failure {
        std::size_t index = 0;
        std::exception_ptr error;
    };
    std::vector<Failure> failures(threads);
    const auto run = [&](std::size_t chunk) {
        const std::size_t begin = count * chunk / threads;
        const std::size_t end = count * (chunk + 1) / threads;
        for (std::size_t i = begin; i < end; ++i) {
            try {
                work(i);
            } catch (...) {
                failures[chunk] = Failure{i, std::current_exception()};
                return;
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads - 1);
        for (std::size_t chunk = 1; chunk < threads; ++chunk)
            workers.emplace_back(run, chunk);
        run(0);
    }
    for (const Failure& failure : failures)
        if (failure.error)
            std::rethrow_exception(failure.error);
}

} // namespace brevant::showparallel
