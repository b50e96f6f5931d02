// Hands out pieces of one heap, first fit, each aligned to the page
// size; a piece returns to the dealer when its last reference goes.
#ifndef BINDER_MEMORYDEALER_H
#define BINDER_MEMORYDEALER_H

#include <binder/MemoryHeapBase.h>
#include <utils/Mutex.h>

#include <map>

namespace android {

class MEMORY_API MemoryDealer : public RefBase {
public:
    explicit MemoryDealer(size_t size, const char *name = nullptr, uint32_t flags = 0);

    // Null when the heap failed or no free range fits.
    virtual sp<IMemory> allocate(size_t size);
    virtual void deallocate(size_t offset);
    sp<IMemoryHeap> getMemoryHeap() const { return mHeap; }

protected:
    ~MemoryDealer() override;

private:
    class Allocation;
    Mutex mLock;
    sp<MemoryHeapBase> mHeap;
    std::map<size_t, size_t> mUsed;  // offset -> size
};

}  // namespace android

#endif
