// Parcel: the flat container of a transaction's data. Items start on
// 4-byte boundaries; binders and file descriptors are 16-byte objects
// whose positions the parcel lists, so they can be carried between
// processes.
#ifndef BINDER_PARCEL_H
#define BINDER_PARCEL_H

#include <binder/IBinder.h>
#include <utils/String16.h>
#include <utils/String8.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace android {

// Object record inside the data (little-endian words).
struct flat_binder_object {
    uint32_t type;
    uint32_t flags;
    uint32_t handle;  // binder: index in the parcel's binder table; fd: the descriptor
    uint32_t cookie;  // fd: 1 when the parcel owns the descriptor
};
static_assert(sizeof(flat_binder_object) == 16, "object record is 16 bytes");

enum : uint32_t {
    BINDER_TYPE_BINDER = B_PACK_CHARS('s', 'b', '*', 0x85),
    BINDER_TYPE_WEAK_BINDER = B_PACK_CHARS('w', 'b', '*', 0x85),
    BINDER_TYPE_HANDLE = B_PACK_CHARS('s', 'h', '*', 0x85),
    BINDER_TYPE_WEAK_HANDLE = B_PACK_CHARS('w', 'h', '*', 0x85),
    BINDER_TYPE_FD = B_PACK_CHARS('f', 'd', '*', 0x85),
};

class BINDER_API Parcel {
public:
    Parcel();
    ~Parcel();
    Parcel(const Parcel &) = delete;
    Parcel &operator=(const Parcel &) = delete;

    const uint8_t *data() const { return mData; }
    size_t dataSize() const { return mDataSize > mDataPos ? mDataSize : mDataPos; }
    size_t dataAvail() const;
    size_t dataPosition() const { return mDataPos; }
    size_t dataCapacity() const { return mDataCapacity; }
    status_t setDataSize(size_t size);
    void setDataPosition(size_t pos) const;
    status_t setDataCapacity(size_t size);
    // Copies len bytes in as the whole parcel (no objects), position 0.
    status_t setData(const uint8_t *buffer, size_t len);
    // Appends bytes [offset, offset+len) of other with the objects that lie
    // wholly inside; descriptors are duplicated and owned here.
    status_t appendFrom(const Parcel *parcel, size_t start, size_t len);
    void freeData();
    status_t errorCheck() const { return mError; }
    void setError(status_t err) { mError = err; }
    size_t objectsCount() const { return mObjects.size(); }
    bool hasFileDescriptors() const;
    bool pushAllowFds(bool allowFds);
    void restoreAllowFds(bool lastValue) { mAllowFds = lastValue; }

    status_t writeInterfaceToken(const String16 &interface);
    // Reads the token and compares; a mismatch logs and gives false.
    bool enforceInterface(const String16 &interface) const;
    bool checkInterface(IBinder *binder) const;

    status_t write(const void *data, size_t len);
    void *writeInplace(size_t len);
    status_t writeUnpadded(const void *data, size_t len);
    status_t writeInt32(int32_t val);
    status_t writeUint32(uint32_t val);
    status_t writeInt64(int64_t val);
    status_t writeUint64(uint64_t val);
    status_t writeFloat(float val);
    status_t writeDouble(double val);
    status_t writeIntPtr(intptr_t val);
    status_t writeCString(const char *str);
    status_t writeString8(const String8 &str);
    status_t writeString16(const String16 &str);
    status_t writeString16(const char16_t *str, size_t len);
    status_t writeStrongBinder(const sp<IBinder> &val);
    // takeOwnership: the parcel closes fd when it frees its data.
    status_t writeFileDescriptor(int fd, bool takeOwnership = false);
    status_t writeDupFileDescriptor(int fd);
    status_t writeNoException() { return writeInt32(0); }

    status_t read(void *outData, size_t len) const;
    const void *readInplace(size_t len) const;
    int32_t readInt32() const;
    status_t readInt32(int32_t *pArg) const;
    uint32_t readUint32() const;
    status_t readUint32(uint32_t *pArg) const;
    int64_t readInt64() const;
    status_t readInt64(int64_t *pArg) const;
    uint64_t readUint64() const;
    float readFloat() const;
    status_t readFloat(float *pArg) const;
    double readDouble() const;
    status_t readDouble(double *pArg) const;
    intptr_t readIntPtr() const;
    status_t readIntPtr(intptr_t *pArg) const;
    const char *readCString() const;
    String8 readString8() const;
    String16 readString16() const;
    // Units in place (null for a missing or short string); *outLen their count.
    const char16_t *readString16Inplace(size_t *outLen) const;
    sp<IBinder> readStrongBinder() const;
    status_t readStrongBinder(sp<IBinder> *val) const;
    // The descriptor of the object at the position (valid while the parcel
    // holds it), or BAD_TYPE.
    int readFileDescriptor() const;
    int32_t readExceptionCode() const;

    // Transport access: the object positions and the binder table.
    const std::vector<size_t> &objectOffsets() const { return mObjects; }
    const std::vector<sp<IBinder>> &binders() const { return mBinders; }
    // Takes the data of a received transaction: objects at the given
    // positions (already checked), binders resolved, descriptors owned.
    void ipcSetData(std::vector<uint8_t> &&bytes, std::vector<size_t> &&objects,
                    std::vector<sp<IBinder>> &&binders);

private:
    status_t growData(size_t len);
    status_t finishWrite(size_t len);
    template <typename T> status_t writeAligned(T val);
    template <typename T> status_t readAligned(T *pArg) const;
    template <typename T> T readAligned() const;
    status_t writeObject(const flat_binder_object &obj);
    const flat_binder_object *readObject() const;
    void releaseObjects(size_t fromIndex);

    status_t mError = OK;
    uint8_t *mData = nullptr;
    size_t mDataSize = 0;
    size_t mDataCapacity = 0;
    mutable size_t mDataPos = 0;
    std::vector<size_t> mObjects;
    std::vector<sp<IBinder>> mBinders;
    mutable size_t mNextObjectHint = 0;
    bool mAllowFds = true;
};

}  // namespace android

#endif
