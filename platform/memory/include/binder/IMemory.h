// Shared memory as the binder passes it: a heap (one mapped file
// descriptor) and pieces of it. The classes are plain reference-counted
// interfaces here, so a binder form (proxy and stub over platform/binder,
// the heap's descriptor passed as a file) can derive from the same
// interfaces later without changing their users.
#ifndef BINDER_IMEMORY_H
#define BINDER_IMEMORY_H

#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#define MEMORY_API __attribute__((visibility("default")))

namespace android {

class MEMORY_API IMemoryHeap : public virtual RefBase {
public:
    enum {
        READ_ONLY = 0x1,
        NO_CACHING = 0x200,
    };
    // The heap's file descriptor, negative when the heap failed.
    virtual int getHeapID() const = 0;
    virtual void *getBase() const = 0;
    virtual size_t getSize() const = 0;
    virtual uint32_t getFlags() const = 0;
    virtual off_t getOffset() const = 0;

protected:
    ~IMemoryHeap() override = default;
};

class MEMORY_API IMemory : public virtual RefBase {
public:
    // The heap and where this piece lies in it.
    virtual sp<IMemoryHeap> getMemory(ssize_t *offset = nullptr, size_t *size = nullptr) const = 0;

    // Null when the heap has failed or the piece does not lie inside it.
    void *pointer() const;
    size_t size() const;
    ssize_t offset() const;

protected:
    ~IMemory() override = default;
};

}  // namespace android

#endif
