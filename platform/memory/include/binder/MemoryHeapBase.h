// A heap of shared memory: an anonymous memory file mapped once. Opened
// on a device ("/dev/ion"), the device node must exist (under
// PLATFORM_ROOT); its memory is still a memory file here.
#ifndef BINDER_MEMORYHEAPBASE_H
#define BINDER_MEMORYHEAPBASE_H

#include <binder/IMemory.h>

namespace android {

class MEMORY_API MemoryHeapBase : public IMemoryHeap {
public:
    MemoryHeapBase(size_t size, uint32_t flags = 0, const char *name = nullptr);
    MemoryHeapBase(const char *device, size_t size, uint32_t flags = 0);

    int getHeapID() const override { return mFd; }
    void *getBase() const override { return mBase; }
    size_t getSize() const override { return mSize; }
    uint32_t getFlags() const override { return mFlags; }
    off_t getOffset() const override { return 0; }
    const char *getDevice() const { return mDevice; }

protected:
    ~MemoryHeapBase() override;

private:
    void map(size_t size, const char *name);
    int mFd = -1;
    void *mBase = nullptr;
    size_t mSize = 0;
    uint32_t mFlags;
    const char *mDevice = nullptr;
};

}  // namespace android

namespace platform {

// Failure injection: the next n heaps fail (id -1, no memory), the next n
// dealer allocations return null.
MEMORY_API void memory_fail_heaps(int n);
MEMORY_API void memory_fail_allocations(int n);
// Heaps alive now (tests check that nothing is left behind).
MEMORY_API int memory_live_heaps();

}  // namespace platform

#endif
