#pragma once

namespace brevant {

class AppState;
class LinkController;
class ShowControlWiring;
class WaveformStore;

// Plugs the link into show control as the main window does: fired cue triggers pass the link's
// gate, a backup's late triggers go out through the trigger outputs, a panic stands a following
// backup back, the link's own cue changes pass the refusal while slaved, and a received show
// opens into the application state.
void wireLink(LinkController& link, ShowControlWiring& wiring, AppState& state, WaveformStore& store);
// The same without the show opener, for a shell that opens received shows itself.
void wireLinkToShowControl(LinkController& link, ShowControlWiring& wiring);

} // namespace brevant
