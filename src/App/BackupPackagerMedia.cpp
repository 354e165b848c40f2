// Media gathering for packages: the same gathering as project folders.
#include "App/AppState/AppState.h"
#include "App/BackupPackager.h"

namespace brevant::BackupPackager {

GatheredMedia gatherMedia(const Show& show, const Path& folder, bool copying, const OnCopy& onCopy)
{
    auto gathered = AppState::gatherMedia(show, folder, copying, onCopy);
    return {std::move(gathered.show), std::move(gathered.skipped), std::move(gathered.sources)};
}

} // namespace brevant::BackupPackager
