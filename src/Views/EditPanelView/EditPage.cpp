/*
 * Refreshes a form in place when its inputs differ; without a cue they are recorded but no rows
 * change.
 */
#include "Views/EditPanelView/EditPage.h"

namespace brevant {

EditPage::EditPage(const EditContentKey& key, QWidget* parent) : QWidget(parent), key_(key)
{}

void EditPage::refresh(const EditPageInputs& inputs)
{
    if (last_ && *last_ == inputs)
        return;
    last_ = inputs;
    ++updates_;
    if (inputs.cue)
        refreshRows(inputs);
}

} // namespace brevant
