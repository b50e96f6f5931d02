// Atomic counters and progress words. Progress words are published with
// release order and awaited with acquire order; a waiter spins briefly and
// then sleeps on the word, so idle workers do not burn cores.
#include <mediathumb/sxqk.h>

#include <atomic>

extern "C" {

static std::atomic_ref<int32_t> word(volatile int32_t *p)
{
    return std::atomic_ref<int32_t>(*const_cast<int32_t *>(p));
}

int sxqk_atomic_inc(volatile int32_t *p) { return word(p).fetch_add(1, std::memory_order_acq_rel) + 1; }
int sxqk_atomic_dec(volatile int32_t *p) { return word(p).fetch_sub(1, std::memory_order_acq_rel) - 1; }

void sxqk_sync_wake(volatile int32_t *p, int32_t value)
{
    auto w = word(p);
    w.store(value, std::memory_order_release);
    w.notify_all();
}

int sxqk_sync_wait(volatile int32_t *p, int32_t value)
{
    auto w = word(p);
    for (int spin = 0; spin < 256; spin++)
        if (w.load(std::memory_order_acquire) == value)
            return 0;
    for (;;) {
        int32_t v = w.load(std::memory_order_acquire);
        if (v == value)
            return 0;
        w.wait(v, std::memory_order_acquire);
    }
}

} // extern "C"
