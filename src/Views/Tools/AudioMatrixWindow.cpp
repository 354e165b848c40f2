/*
 * Opens the routing matrix window through one WindowHolder that all three functions share, and
 * finds the view inside it on request.
 */
#include "Views/Tools/AudioMatrixWindow.h"

#include "Audio/Engine/Output/AudioDeviceCatalogue.h"
#include "Views/Shell/SecondaryWindowLooks.h"
#include "Views/Support/WindowHolder.h"
#include "Views/Tools/AudioMatrixView.h"

namespace brevant::AudioMatrixWindowController {

namespace {

WindowHolder& holder()
{
    static WindowHolder instance;
    return instance;
}

} // namespace

QWidget* open(const AppObjects& objects, std::shared_ptr<AudioDeviceCatalogue> catalogue)
{
    if (!objects.appState || !objects.engine)
        return nullptr;
    // Filled in before the window call, so the view gets a catalogue even when the caller passes
    // none.
    if (!catalogue)
        catalogue = std::make_shared<SystemAudioDeviceCatalogue>(AudioDevices::shared());
    return holder().open(secondaryWindowLook(SecondaryWindow::audioMatrix),
                         [&] { return new AudioMatrixView(objects, catalogue); });
}

QWidget* window()
{
    return holder().window();
}

AudioMatrixView* view()
{
    // Null while the holder has no window, so the child search is skipped then.
    QWidget* shown = holder().window();
    return shown ? shown->findChild<AudioMatrixView*>() : nullptr;
}

} // namespace brevant::AudioMatrixWindowController
