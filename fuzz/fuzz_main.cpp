// The libFuzzer entry point of one target, chosen when the program is built (FUZZ_TARGET_NAME).
#include <cstdlib>

#include "fuzz/fuzz_targets.h"

namespace {
texload::fuzz::TargetFn Chosen() {
    static const texload::fuzz::Target* target = texload::fuzz::FindTarget(FUZZ_TARGET_NAME);
    if (!target) std::abort();
    return target->run;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Chosen()(data, size);
    return 0;
}

// Allocations above 512 MB fail, as they may on any real system, instead of exhausting the
// machine that fuzzes: the images that are legitimately that large (arithmetic-coded JPEG data
// has no expansion bound) then take the out-of-memory paths, which must be clean too.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=512";
}
