/*
 * Wraps each call that can stay open in a depth count and forwards it to the inner prompter. The
 * count covers nested questions and busy work alike.
 */
#include "App/Shell/TrackingPrompter.h"

namespace brevant {

// Must stay above the methods that call it, since its return type is deduced from the body.
template <class Ask>
auto TrackingPrompter::asking(Ask ask)
{
    struct Depth {
        TrackingPrompter& owner;
        explicit Depth(TrackingPrompter& o) : owner(o) { ++owner.depth_; }
        ~Depth()
        {
            // Runs on a normal return and on an exception. With a question opened inside another,
            // the depth goes 2, 1, 0 and the callback fires once, at 0, before the outer caller
            // has its answer.
            if (--owner.depth_ == 0 && owner.onLastClosed_)
                owner.onLastClosed_();
        }
    } depth(*this);
    return ask();
}

int TrackingPrompter::alert(const Alert& alert)
{
    return asking([&] { return inner_.alert(alert); });
}

int TrackingPrompter::alertWithDestructiveButton(const Alert& alert, int destructive)
{
    return asking([&] { return inner_.alertWithDestructiveButton(alert, destructive); });
}

std::vector<std::filesystem::path> TrackingPrompter::chooseItemsToOpen(const ItemsPanel& panel)
{
    return asking([&] { return inner_.chooseItemsToOpen(panel); });
}

void TrackingPrompter::runWhileBusy(const std::string& message, const std::function<void()>& work)
{
    asking([&] { inner_.runWhileBusy(message, work); });
}

Prompter::SecretAnswer TrackingPrompter::askSecret(const SecretQuestion& question)
{
    return asking([&] { return inner_.askSecret(question); });
}

std::optional<std::filesystem::path> TrackingPrompter::chooseFileToOpen(const OpenPanel& panel)
{
    return asking([&] { return inner_.chooseFileToOpen(panel); });
}

std::optional<Prompter::SaveChoice> TrackingPrompter::chooseSaveLocation(const SavePanel& panel)
{
    return asking([&] { return inner_.chooseSaveLocation(panel); });
}

} // namespace brevant
