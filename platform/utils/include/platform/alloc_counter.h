/* Test helper: a test executable that links platform_alloc_counter has
 * every operator new of the process counted (shared libraries call the
 * executable's replacement). */
#ifndef PLATFORM_ALLOC_COUNTER_H
#define PLATFORM_ALLOC_COUNTER_H

namespace platform {

/* Allocations so far, or -1 where a sanitizer runtime owns operator new
 * (clang's) and nothing is counted. */
long allocation_count();

}  // namespace platform

#endif
