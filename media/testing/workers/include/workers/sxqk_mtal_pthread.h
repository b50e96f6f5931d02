// Worker table over POSIX threads for tests, tools and benchmarks: one
// thread per worker with a one-task mailbox.
#pragma once

#include <mediathumb/sxqk.h>

// Fills *table with `count` threads (the caller's included). fail_index > 0
// makes the create call for that worker index fail (fault injection).
void sxqk_mtal_pthread_table(sxqk_mtal *table, int count, int fail_index = 0);
// Number of workers created and not yet destroyed (for tests).
int sxqk_mtal_pthread_live();
