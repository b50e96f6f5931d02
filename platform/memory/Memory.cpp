#include <binder/MemoryBase.h>
#include <binder/MemoryDealer.h>
#include <binder/MemoryHeapBase.h>
#include <log/log.h>
#include <platform/sandbox.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#undef LOG_TAG
#define LOG_TAG "MemoryHeapBase"

namespace {
std::atomic<int> gFailHeaps{0}, gFailAllocations{0}, gLiveHeaps{0};

bool takeFailure(std::atomic<int> &counter)
{
    int n = counter.load();
    while (n > 0)
        if (counter.compare_exchange_weak(n, n - 1))
            return true;
    return false;
}

size_t pageSize() { return size_t(sysconf(_SC_PAGESIZE)); }
}  // namespace

namespace platform {
void memory_fail_heaps(int n) { gFailHeaps = n; }
void memory_fail_allocations(int n) { gFailAllocations = n; }
int memory_live_heaps() { return gLiveHeaps.load(); }
}  // namespace platform

namespace android {

void *IMemory::pointer() const
{
    ssize_t off = 0;
    size_t sz = 0;
    sp<IMemoryHeap> heap = getMemory(&off, &sz);
    if (heap == nullptr || heap->getBase() == nullptr || off < 0 || size_t(off) > heap->getSize() ||
        sz > heap->getSize() - size_t(off))
        return nullptr;
    return static_cast<uint8_t *>(heap->getBase()) + off;
}

size_t IMemory::size() const
{
    size_t sz = 0;
    getMemory(nullptr, &sz);
    return sz;
}

ssize_t IMemory::offset() const
{
    ssize_t off = 0;
    getMemory(&off, nullptr);
    return off;
}

MemoryHeapBase::MemoryHeapBase(size_t size, uint32_t flags, const char *name) : mFlags(flags)
{
    map(size, name ? name : "MemoryHeapBase");
}

MemoryHeapBase::MemoryHeapBase(const char *device, size_t size, uint32_t flags) : mFlags(flags), mDevice(device)
{
    int dev = sandbox_open(device, O_RDWR | O_CLOEXEC, 0);
    if (dev < 0) {
        ALOGE("error opening %s: %s", device, strerror(errno));
        return;
    }
    close(dev);
    map(size, device);
}

void MemoryHeapBase::map(size_t size, const char *name)
{
    if (takeFailure(gFailHeaps) || size == 0)
        return;
    const size_t page = pageSize();
    if (size > SIZE_MAX - page)
        return;
    size = (size + page - 1) & ~(page - 1);
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        return;
    if (ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        return;
    }
    void *base = mmap(nullptr, size, PROT_READ | (mFlags & READ_ONLY ? 0 : PROT_WRITE), MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        ALOGE("mmap(fd=%d, size=%zu) failed (%s)", fd, size, strerror(errno));
        close(fd);
        return;
    }
    mFd = fd;
    mBase = base;
    mSize = size;
    gLiveHeaps++;
}

MemoryHeapBase::~MemoryHeapBase()
{
    if (mBase) {
        munmap(mBase, mSize);
        close(mFd);
        gLiveHeaps--;
    }
}

MemoryBase::MemoryBase(const sp<IMemoryHeap> &heap, ssize_t offset, size_t size)
    : mSize(size), mOffset(offset), mHeap(heap)
{
}

MemoryBase::~MemoryBase() = default;

sp<IMemoryHeap> MemoryBase::getMemory(ssize_t *offset, size_t *size) const
{
    if (offset)
        *offset = mOffset;
    if (size)
        *size = mSize;
    return mHeap;
}

class MemoryDealer::Allocation : public MemoryBase {
public:
    Allocation(const sp<MemoryDealer> &dealer, const sp<IMemoryHeap> &heap, ssize_t offset, size_t size)
        : MemoryBase(heap, offset, size), mDealer(dealer)
    {
    }

protected:
    ~Allocation() override { mDealer->deallocate(size_t(getOffset())); }

private:
    sp<MemoryDealer> mDealer;
};

MemoryDealer::MemoryDealer(size_t size, const char *name, uint32_t flags)
    : mHeap(new MemoryHeapBase(size, flags, name))
{
}

MemoryDealer::~MemoryDealer() = default;

sp<IMemory> MemoryDealer::allocate(size_t size)
{
    if (takeFailure(gFailAllocations) || size == 0 || mHeap->getBase() == nullptr)
        return nullptr;
    const size_t page = pageSize();
    if (size > mHeap->getSize())
        return nullptr;
    const size_t need = (size + page - 1) & ~(page - 1);
    size_t offset = 0;
    {
        Mutex::Autolock l(mLock);
        bool found = false;
        for (auto it = mUsed.begin();; ++it) {
            size_t end = it == mUsed.end() ? mHeap->getSize() : it->first;
            if (end >= offset && end - offset >= need) {
                found = true;
                break;
            }
            if (it == mUsed.end())
                break;
            offset = (it->first + it->second + page - 1) & ~(page - 1);
        }
        if (!found)
            return nullptr;
        mUsed[offset] = need;
    }
    return new Allocation(this, mHeap, ssize_t(offset), size);
}

void MemoryDealer::deallocate(size_t offset)
{
    Mutex::Autolock l(mLock);
    mUsed.erase(offset);
}

}  // namespace android
