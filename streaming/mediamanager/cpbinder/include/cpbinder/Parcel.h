/* Parcel of the CP tty binder: the value encodings of the platform parcel,
 * binders as bare 32-bit handles, no flattened object across the link. */
#ifndef VELOTRA_CPBINDER_PARCEL_H
#define VELOTRA_CPBINDER_PARCEL_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <utils/RefBase.h>
#include <utils/String16.h>
#include <utils/String8.h>

namespace android {
class Parcel;
}

namespace velotra {

typedef int32_t status_t;

enum : int32_t {
    NO_ERROR = 0,
    UNKNOWN_ERROR = INT32_MIN,
    NO_MEMORY = -12,
    BAD_VALUE = -22,
    NAME_NOT_FOUND = -2,
    DEAD_OBJECT = -32,
    INVALID_OPERATION = -38,
    NOT_ENOUGH_DATA = -61,
    UNKNOWN_TRANSACTION = -74,
    BAD_TYPE = INT32_MIN + 1,
    FDS_NOT_ALLOWED = INT32_MIN + 7,
};

class IBinder;

/* flat_binder_object on a 32-bit system. */
struct FlatObject {
    uint32_t type;
    uint32_t flags;
    uint32_t handle;
    uint32_t cookie;
};
static_assert(sizeof(FlatObject) == 16, "flat object is 16 bytes");

/* Object types: the four characters, most significant first. */
enum : uint32_t {
    kTypeBinder = 0x73622a85,      /* 's','b','*',0x85 */
    kTypeWeakBinder = 0x77622a85,  /* 'w','b','*',0x85 */
    kTypeHandle = 0x73682a85,      /* 's','h','*',0x85 */
    kTypeWeakHandle = 0x77682a85,  /* 'w','h','*',0x85 */
    kTypeFd = 0x66642a85,          /* 'f','d','*',0x85 */
};

/* An object written into a parcel as bytes and file descriptors. */
class Flattenable {
public:
    virtual size_t getFlattenedSize() const = 0;
    virtual size_t getFdCount() const = 0;
    virtual status_t flatten(void *buffer, size_t size, int fds[], size_t count) const = 0;
    /* The descriptors are the parcel's duplicates; the object owns them
     * once it returns 0. */
    virtual status_t unflatten(const void *buffer, size_t size, int fds[], size_t count) = 0;

protected:
    virtual ~Flattenable() = default;
};

class Parcel {
public:
    /* Gives back memory that ipcSetDataReference lent the parcel. */
    typedef void (*release_func)(Parcel *parcel, const uint8_t *data, size_t dataSize, const size_t *objects,
                                 size_t objectsSize, void *cookie);

    Parcel();
    ~Parcel();
    Parcel(const Parcel &) = delete;
    Parcel &operator=(const Parcel &) = delete;

    const uint8_t *data() const { return mData; }
    size_t dataSize() const { return mDataSize > mDataPos ? mDataSize : mDataPos; }
    size_t dataAvail() const { return dataSize() > mDataPos ? dataSize() - mDataPos : 0; }
    size_t dataPosition() const { return mDataPos; }
    size_t dataCapacity() const { return mDataCapacity; }
    status_t setDataSize(size_t size);
    void setDataPosition(size_t pos) const;
    status_t setDataCapacity(size_t size);
    status_t setData(const uint8_t *buffer, size_t len);
    void freeData();
    status_t errorCheck() const { return mError; }
    void setError(status_t err) { mError = err; }
    size_t objectsCount() const { return mObjectsSize; }
    bool hasFileDescriptors() const;
    bool pushAllowFds(bool allow);
    void restoreAllowFds(bool lastValue) { mAllowFds = lastValue; }

    status_t write(const void *data, size_t len);
    void *writeInplace(size_t len);
    status_t writeUnpadded(const void *data, size_t len);
    status_t writeInt32(int32_t val);
    status_t writeInt64(int64_t val);
    status_t writeFloat(float val);
    status_t writeDouble(double val);
    status_t writeCString(const char *str);
    status_t writeString8(const android::String8 &str);
    status_t writeString16(const android::String16 &str);
    status_t writeString16(const char16_t *str, size_t len);
    status_t writeInterfaceToken(const android::String16 &interface);
    status_t writeNoException() { return writeInt32(0); }
    status_t writeStrongBinder(const android::sp<IBinder> &val);
    /* Flattened weak objects: good within this process only. */
    status_t writeWeakBinder(const android::wp<IBinder> &val);
    /* An int32 length, an int32 descriptor count, the bytes padded to 4,
     * one descriptor object per descriptor (duplicates). */
    status_t write(const Flattenable &val);
    status_t writeObject(const FlatObject &val, bool nullMetaData);
    status_t writeFileDescriptor(int fd, bool takeOwnership = false);
    status_t writeDupFileDescriptor(int fd);
    status_t appendFrom(const Parcel *parcel, size_t start, size_t len);

    status_t read(void *outData, size_t len) const;
    const void *readInplace(size_t len) const;
    int32_t readInt32() const;
    status_t readInt32(int32_t *p) const;
    int64_t readInt64() const;
    status_t readInt64(int64_t *p) const;
    float readFloat() const;
    double readDouble() const;
    const char *readCString() const;
    android::String8 readString8() const;
    android::String16 readString16() const;
    const char16_t *readString16Inplace(size_t *outLen) const;
    android::sp<IBinder> readStrongBinder() const;
    android::wp<IBinder> readWeakBinder() const;
    status_t read(Flattenable &val) const;
    const FlatObject *readObject(bool nullMetaData) const;
    int readFileDescriptor() const;
    int32_t readExceptionCode() const;
    bool enforceInterface(const android::String16 &interface) const;
    bool checkInterface(IBinder *binder) const;

    void toAndroidParcel(android::Parcel *out) const;
    void fromAndroidParcel(const android::Parcel *in);

    /* The parcel reads data and objects in place, owning neither; relFunc
     * gets them back when the parcel lets go of them (freed, reset, or
     * copied into memory of its own before its first change). */
    void ipcSetDataReference(const uint8_t *data, size_t dataSize, const size_t *objects, size_t objectsCount,
                             release_func relFunc, void *relCookie);
    /* Not supported: a fatal assertion. */
    void remove(size_t start, size_t amt);
    /* The size, position, error, data (hex) and objects, for debugging. */
    void print(android::String8 &to) const;

private:
    status_t growData(size_t len);
    status_t finishWrite(size_t len);
    template <typename T> status_t writeAligned(T val);
    template <typename T> status_t readAligned(T *out) const;
    void releaseObjects(size_t fromPos);
    void releaseObject(const FlatObject &obj);
    /* Copies borrowed data into memory of the parcel's own. */
    status_t ownData();
    status_t writeFlatBinder(uint32_t type, IBinder *binder);
    const FlatObject *objectAt(size_t index) const;

    status_t mError = 0;
    uint8_t *mData = nullptr;
    size_t mDataSize = 0;
    size_t mDataCapacity = 0;
    mutable size_t mDataPos = 0;
    size_t *mObjects = nullptr;
    size_t mObjectsSize = 0;
    size_t mObjectsCapacity = 0;
    mutable size_t mNextObjectHint = 0;
    mutable bool mFdsKnown = true;
    mutable bool mHasFds = false;
    bool mAllowFds = true;
    release_func mOwner = nullptr;
    void *mOwnerCookie = nullptr;
    /* What flattened binder objects name: their handle word is a slot
     * here (from 1); a slot is cleared when its object is released. */
    struct Ref {
        android::sp<IBinder> strong;
        android::wp<IBinder> weak;
    };
    std::vector<Ref> mRefs;
};

}  // namespace velotra

#endif
