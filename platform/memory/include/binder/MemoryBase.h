// One piece of a heap.
#ifndef BINDER_MEMORYBASE_H
#define BINDER_MEMORYBASE_H

#include <binder/IMemory.h>

namespace android {

class MEMORY_API MemoryBase : public IMemory {
public:
    MemoryBase(const sp<IMemoryHeap> &heap, ssize_t offset, size_t size);
    sp<IMemoryHeap> getMemory(ssize_t *offset = nullptr, size_t *size = nullptr) const override;

protected:
    ~MemoryBase() override;
    size_t getSize() const { return mSize; }
    ssize_t getOffset() const { return mOffset; }
    const sp<IMemoryHeap> &getHeap() const { return mHeap; }

private:
    size_t mSize;
    ssize_t mOffset;
    sp<IMemoryHeap> mHeap;
};

}  // namespace android

#endif
