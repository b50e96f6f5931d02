// The worker callback table chargemode hands to the image decoder, and the
// pthread workers behind it.
#ifndef CHARGEMODE_SXQK_MTAL_H
#define CHARGEMODE_SXQK_MTAL_H

#include <stdint.h>

typedef int (*sxqk_work_fn)(void *argument);

struct sxqk_mtal {
    void *(*create)(void *table, int index);  // this table
    int (*run)(void *worker, sxqk_work_fn function, void *argument);
    int (*wait)(void *worker, int *result);
    int (*destroy)(void *worker);
    int32_t worker_count;
    void *reserved[8];
};
#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(sxqk_mtal) == 52, "13 words");
#endif

#define SXQK_WORKER_COUNT 4

// Zero-fills the table and sets the four callbacks and the worker count.
void sxqk_mtal_fill(sxqk_mtal *table);
// Workers alive now (tests check that every one was destroyed).
int sxqk_workers_alive();

#endif
