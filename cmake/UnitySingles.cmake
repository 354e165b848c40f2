# Sources kept out of the batched build. Each either defines a file-local name (helper, constant
# or type) that another source of its target defines too, or opens a namespace with `using
# namespace` at file scope whose names would meet those of the sources after it in a batch (a
# silent change of which overload a call picks). A source with definitions of its own
# (brevant_source_paths) is kept out by CMake itself.
set(BREVANT_UNITY_SINGLE_SOURCES
  bench/App/AppStateEditBench.cpp
  bench/App/EditingBench.cpp
  bench/App/OscBench.cpp
  bench/App/ShowControlBench.cpp
  bench/App/WebRemoteBench.cpp
  bench/Audio/SchedulerJackRunBench.cpp
  bench/Platform/GoIntegrityBench.cpp
  bench/Platform/GraphRenderBench.cpp
  bench/Platform/JackRunBench.cpp
  bench/Timecode/TimecodeBench.cpp
  bench/Views/EditPanelItemFormsBench.cpp
  bench/Views/PlaybackSectionBench.cpp
  bench/Views/PointMarkerStripsBench.cpp
  bench/Views/WaveformBench.cpp
  bench/Views/WaveformOverlayBench.cpp
  src/App/Shell/Controllers.cpp
  src/Audio/Analysis/LoudnessAnalyzer.cpp
  src/Audio/Analysis/TempoDetection.cpp
  src/Audio/Analysis/WaveformStoreBands.cpp
  src/Audio/Timecode/Output/TimecodeController.cpp
  src/Platform/Audio/Devices/SilentDevice.cpp
  src/Views/NotesPanelView/NotesPanelView.cpp
  src/Views/PlaylistEditorView/PlaylistEditorView.cpp
  src/Views/PlaylistEditorView/PlaylistTitleModel.cpp
  src/Views/Shell/InfoViews.cpp
  src/Views/Waveform/WaveformDisplayInput.cpp
  src/Views/Waveform/WaveformOverlay.cpp
  tests/App/AppState/AppStateLaneEditTest.cpp
  tests/App/AppState/AppStateRendersTest.cpp
  tests/App/ShowCheck/ShowCheckFamiliesTest.cpp
  tests/Audio/Engine/Output/OutputDeviceSwitchingTest.cpp
  tests/Audio/Engine/TransportTest.cpp
  tests/Audio/Engine/Transport/VolumeEnvelopeTest.cpp
  tests/Audio/Timecode/Output/JackFrameExactTest.cpp
  tests/Audio/Timecode/Output/JackSeekGapTest.cpp
  tests/Audio/Timecode/Ltc/JackLtcTest.cpp
  tests/Platform/Audio/JackEngineTest.cpp
  tests/Platform/Audio/JackOutputTest.cpp
  tests/Platform/Audio/JackStartTest.cpp
  tests/Platform/Audio/PlayerNodeTest.cpp
  tests/Platform/Audio/PlayerRobustnessTest.cpp
  tests/Platform/Audio/StartTogetherTest.cpp
  tests/Views/Shell/EveryWindowTextFitTest.cpp
  tests/Views/Shell/MainWindowShotsTest.cpp
  tests/Views/Waveform/WaveformOverlayTest.cpp
)
