#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "Audio/Timecode/Common/TimecodeRate.h"
#include "Models/Show/Routing.h"
#include "Models/Cue/Track.h"
#include "Views/EditPanelView/EditPanelLogic.h"

namespace brevant {

// What a form is refreshed from. Equal inputs mean nothing it shows can have changed.
struct EditPageInputs {
    std::shared_ptr<const Track> cue; // compared by pointer: the show shares unchanged cues
    TimecodeRate rate;
    bool measuring = false;
    OutputRouting routing;
    bool routingAvailable = false;
    bool settingsAvailable = false;

    bool operator==(const EditPageInputs& other) const
    {
        return cue == other.cue && rate == other.rate && measuring == other.measuring
               && routingAvailable == other.routingAvailable && settingsAvailable == other.settingsAvailable
               && routing == other.routing;
    }
};

// One form of the panel, kept for as long as its content key stays and refreshed in place.
class EditPage : public QWidget {
    Q_OBJECT
public:
    EditPage(const EditContentKey& key, QWidget* parent = nullptr);
    const EditContentKey& key() const { return key_; }
    // Returns at once when the inputs equal the last ones.
    void refresh(const EditPageInputs& inputs);
    // How many refreshes did work (for tests and benchmarks).
    int updateCount() const { return updates_; }

protected:
    virtual void refreshRows(const EditPageInputs&) {}

private:
    EditContentKey key_;
    std::optional<EditPageInputs> last_;
    int updates_ = 0;
};

} // namespace brevant
