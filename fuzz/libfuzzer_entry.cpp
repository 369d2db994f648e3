// The libFuzzer entry of one target; FUZZ_TARGET names the target's function.
#include "store_targets.h"
#include "version_targets.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        FUZZ_TARGET(data, size);
    } catch (const fuzz_finding& finding) {
        std::fprintf(stderr, "finding: %s\n", finding.what());
        std::abort();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "uncaught exception: %s\n", error.what());
        std::abort();
    }
    return 0;
}
