// gralloc over the memory window's buffers: handles are checked against
// the live buffers before use.
#include <hardware/gralloc.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <set>

#include "ui_buffer.h"

namespace android {
namespace {

std::mutex gLock;
std::set<const void *> gLive;

const MemBuffer *live(const void *handle)
{
    return gLive.count(handle) ? static_cast<const MemBuffer *>(handle) : nullptr;
}

int perform(const gralloc_module_t *, int op, ...)
{
    if ((unsigned)op != GRALLOC_PERFORM_GET_PHYS_ADDR)
        return -22;
    va_list ap;
    va_start(ap, op);
    const void *handle = va_arg(ap, const void *);
    uint32_t *phys = va_arg(ap, uint32_t *);
    va_end(ap);
    std::lock_guard<std::mutex> g(gLock);
    const MemBuffer *b = live(handle);
    if (!b || !phys)
        return -22;
    *phys = b->mem.phyAddr;
    return 0;
}

int lock(const gralloc_module_t *, const void *handle, int, int l, int t, int w, int h, void **vaddr)
{
    std::lock_guard<std::mutex> g(gLock);
    const MemBuffer *b = live(handle);
    if (!b || !vaddr || l < 0 || t < 0 || w < 0 || h < 0 || l + w > b->width || t + h > b->height)
        return -22;
    *vaddr = b->mem.virAddr;
    return 0;
}

int unlock(const gralloc_module_t *, const void *handle)
{
    std::lock_guard<std::mutex> g(gLock);
    return live(handle) ? 0 : -22;
}

const gralloc_module_t kModule = {perform, lock, unlock};

}  // namespace

void gralloc_remember(const MemBuffer *b)
{
    std::lock_guard<std::mutex> g(gLock);
    gLive.insert(b);
}

void gralloc_forget(const MemBuffer *b)
{
    std::lock_guard<std::mutex> g(gLock);
    gLive.erase(b);
}

}  // namespace android

__attribute__((visibility("default"))) int hw_get_module(const char *id, const gralloc_module_t **module)
{
    if (!id || !module || std::strcmp(id, GRALLOC_HARDWARE_MODULE_ID) != 0)
        return -2;
    *module = &android::kModule;
    return 0;
}
