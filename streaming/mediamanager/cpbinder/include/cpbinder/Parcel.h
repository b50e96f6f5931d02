/* Parcel of the CP tty binder: the value encodings of the platform parcel,
 * binders as bare 32-bit handles, no flattened object across the link. */
#ifndef VELOTRA_CPBINDER_PARCEL_H
#define VELOTRA_CPBINDER_PARCEL_H

#include <stddef.h>
#include <stdint.h>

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

enum : uint32_t { kTypeFd = 0x66642a85 };  /* 'f','d','*',0x85 */

class Parcel {
public:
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
    bool hasFileDescriptors() const { return mHasFds; }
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
    const FlatObject *readObject(bool nullMetaData) const;
    int readFileDescriptor() const;
    int32_t readExceptionCode() const;
    bool enforceInterface(const android::String16 &interface) const;
    bool checkInterface(IBinder *binder) const;

    void toAndroidParcel(android::Parcel *out) const;
    void fromAndroidParcel(const android::Parcel *in);

private:
    status_t growData(size_t len);
    status_t finishWrite(size_t len);
    template <typename T> status_t writeAligned(T val);
    template <typename T> status_t readAligned(T *out) const;
    void releaseObjects(size_t fromPos);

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
};

}  // namespace velotra

#endif
