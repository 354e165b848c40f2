// The allocation counter of the audio tests, for this executable's real-time paths too.
#include "Platform/Audio/AllocationCounter.cpp"
