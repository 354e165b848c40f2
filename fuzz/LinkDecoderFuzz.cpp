// libFuzzer entry for the link's frame decoder and message reader (scripts/fuzz-link).
#include "LinkDecoderCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    brevant::linkfuzz::checkLinkBytes(data, size);
    return 0;
}
