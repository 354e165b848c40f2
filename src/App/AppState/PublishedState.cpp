/*
 * Defines the constructor and destructor here, where the included headers make the part types
 * complete; the class header only forward-declares them, and unique_ptr needs the whole type to
 * delete one.
 */
#include "App/AppState/PublishedState.h"

#include "App/AppState/SavingTrouble.h"
#include "App/AppState/ShowClipboard.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowLock.h"
#include "App/AppState/ShowLoudness.h"
#include "App/AppState/ShowRecovery.h"
#include "App/AppState/ShowRelinking.h"
#include "App/AppState/ShowRenders.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowTempo.h"

namespace brevant {

PublishedState::PublishedState(QObject* parent) : QObject(parent)
{}

PublishedState::~PublishedState() = default;

} // namespace brevant
