// libFuzzer entry for the web remote's request-head parser and frame reader (scripts/fuzz-remote).
#include "WebRemoteInputCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    brevant::remotefuzz::checkRemoteBytes(data, size);
    return 0;
}
