#pragma once

#include <QWidget>
#include <memory>

#include "App/Shell/AppObjects.h"

namespace brevant {

class AudioDeviceCatalogue;
class AudioMatrixView;

namespace AudioMatrixWindowController {

// The one routing matrix window: a visible one comes to the front keeping its state, otherwise
// a fresh one is made. `catalogue` null: the system's devices.
QWidget* open(const AppObjects& objects, std::shared_ptr<AudioDeviceCatalogue> catalogue = nullptr);
QWidget* window();
AudioMatrixView* view();

} // namespace AudioMatrixWindowController

} // namespace brevant
