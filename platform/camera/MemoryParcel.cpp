/*
 * Sends a piece of shared memory through a parcel: the writer puts down a presence flag, a
 * duplicate of the heap's descriptor and three sizes, and the reader takes them in the same order,
 * checks them and maps the heap. The mapping belongs to a reference-counted heap object held by
 * the returned piece, so it outlasts the parcel.
 */
#include <camera/MemoryParcel.h>

#include <binder/MemoryBase.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace android {

namespace {

constexpr size_t kMaxHeap = 256u * 1024 * 1024;

// A heap mapped from a received descriptor.
class MappedHeap : public IMemoryHeap {
public:
    MappedHeap(int fd, void *base, size_t size) : mFd(fd), mBase(base), mSize(size) {}
    int getHeapID() const override { return mFd; }
    void *getBase() const override { return mBase; }
    size_t getSize() const override { return mSize; }
    uint32_t getFlags() const override { return 0; }
    off_t getOffset() const override { return 0; }

protected:
    ~MappedHeap() override
    {
        munmap(mBase, mSize);
        close(mFd);
    }

private:
    int mFd;
    void *mBase;
    size_t mSize;
};

}  // namespace

status_t writeMemoryToParcel(Parcel *parcel, const sp<IMemory> &mem)
{
    ssize_t offset = 0;
    size_t size = 0;
    const sp<IMemoryHeap> heap = mem != nullptr ? mem->getMemory(&offset, &size) : nullptr;
    // An absent piece is a lone 0. The heap test comes first because mem itself may be null here.
    if (heap == nullptr || heap->getHeapID() < 0 || mem->pointer() == nullptr)
        return parcel->writeInt32(0);
    parcel->writeInt32(1);
    parcel->writeDupFileDescriptor(heap->getHeapID());
    parcel->writeUint32(uint32_t(heap->getSize()));
    parcel->writeUint32(uint32_t(offset));
    return parcel->writeUint32(uint32_t(size));
}

sp<IMemory> readMemoryFromParcel(const Parcel &parcel)
{
    if (parcel.readInt32() != 1)
        return nullptr;
    const int fd = parcel.readFileDescriptor();
    const uint32_t heapSize = parcel.readUint32();
    const uint32_t offset = parcel.readUint32();
    const uint32_t size = parcel.readUint32();
    // The offset is bounded before the subtraction, so heapSize - offset cannot wrap: heap 8192,
    // offset 8100 and size 100 leave 92 bytes, and the piece is refused.
    if (fd < 0 || heapSize == 0 || heapSize > kMaxHeap || size == 0 || offset > heapSize ||
        size > heapSize - offset)
        return nullptr;
    struct stat st;
    // Touching mapped pages past the end of the file would raise SIGBUS.
    if (fstat(fd, &st) != 0 || st.st_size < off_t(heapSize))
        return nullptr;
    // The parcel keeps ownership of fd, so the heap needs a descriptor of its own to close.
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    void *base = mmap(nullptr, heapSize, PROT_READ | PROT_WRITE, MAP_SHARED, own, 0);
    if (base == MAP_FAILED) {
        close(own);
        return nullptr;
    }
    sp<IMemoryHeap> heap = new MappedHeap(own, base, heapSize);
    return new MemoryBase(heap, ssize_t(offset), size);
}

}  // namespace android
