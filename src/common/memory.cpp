/*
 * Sets malloc to serve blocks under 64 MiB from the heap and to keep up to 128 MiB of freed top
 * memory.
 */
#include "common/memory.h"

#include <malloc.h>

namespace tovira {

void keep_freed_memory() {
    constexpr int kMmapThreshold = 64 << 20;
    constexpr int kTrimThreshold = 128 << 20;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace tovira
