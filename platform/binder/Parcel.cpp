#define LOG_TAG "Parcel"
#include <binder/Parcel.h>

#include <binder/IPCThreadState.h>
#include <log/log.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fcntl.h>

namespace android {

namespace {
constexpr size_t pad4(size_t s) { return (s + 3) & ~size_t(3); }
// Marks a token; the strict-mode policy of this stand-in is always 0.
constexpr int32_t kStrictModePenaltyGather = 0x100;
}  // namespace

Parcel::Parcel() = default;

Parcel::~Parcel()
{
    freeData();
}

size_t Parcel::dataAvail() const
{
    const size_t size = dataSize();
    return mDataPos < size ? size - mDataPos : 0;
}

void Parcel::releaseObjects(size_t fromIndex)
{
    for (size_t i = fromIndex; i < mObjects.size(); ++i) {
        const flat_binder_object *o =
            reinterpret_cast<const flat_binder_object *>(mData + mObjects[i]);
        if (o->type == BINDER_TYPE_FD && o->cookie != 0)
            ::close(int(o->handle));
    }
    mObjects.resize(fromIndex);
    if (mObjects.empty())
        mBinders.clear();
    mNextObjectHint = 0;
}

void Parcel::freeData()
{
    releaseObjects(0);
    std::free(mData);
    mData = nullptr;
    mDataSize = mDataCapacity = mDataPos = 0;
    mError = OK;
}

status_t Parcel::growData(size_t len)
{
    if (len > SIZE_MAX / 4 - mDataSize)
        return mError = NO_MEMORY;
    const size_t want = ((mDataSize + len) * 3) / 2;
    if (want <= mDataSize)
        return mError = NO_MEMORY;
    return setDataCapacity(want);
}

status_t Parcel::setDataCapacity(size_t size)
{
    if (size <= mDataCapacity)
        return OK;
    if (size > size_t(INT32_MAX))
        return mError = NO_MEMORY;
    uint8_t *d = static_cast<uint8_t *>(std::realloc(mData, size));
    if (!d)
        return mError = NO_MEMORY;
    std::memset(d + mDataCapacity, 0, size - mDataCapacity);
    mData = d;
    mDataCapacity = size;
    return OK;
}

status_t Parcel::setDataSize(size_t size)
{
    status_t err = setDataCapacity(size);
    if (err != OK)
        return err;
    if (size > mDataSize)
        std::memset(mData + mDataSize, 0, size - mDataSize);
    size_t keep = mObjects.size();
    while (keep > 0 && mObjects[keep - 1] + sizeof(flat_binder_object) > size)
        --keep;
    releaseObjects(keep);
    mDataSize = size;
    if (mDataPos > size)
        mDataPos = size;
    return OK;
}

void Parcel::setDataPosition(size_t pos) const
{
    mDataPos = pos;
    mNextObjectHint = 0;
}

status_t Parcel::setData(const uint8_t *buffer, size_t len)
{
    freeData();
    if (len == 0)
        return OK;
    status_t err = setDataCapacity(len);
    if (err != OK)
        return err;
    std::memcpy(mData, buffer, len);
    mDataSize = len;
    return OK;
}

bool Parcel::hasFileDescriptors() const
{
    for (size_t off : mObjects)
        if (reinterpret_cast<const flat_binder_object *>(mData + off)->type == BINDER_TYPE_FD)
            return true;
    return false;
}

bool Parcel::pushAllowFds(bool allowFds)
{
    const bool last = mAllowFds;
    if (!allowFds)
        mAllowFds = false;
    return last;
}

status_t Parcel::finishWrite(size_t len)
{
    mDataPos += len;
    if (mDataPos > mDataSize)
        mDataSize = mDataPos;
    return OK;
}

void *Parcel::writeInplace(size_t len)
{
    if (mError != OK)
        return nullptr;
    const size_t padded = pad4(len);
    if (padded < len || mDataPos > SIZE_MAX / 2 || padded > SIZE_MAX / 2)
        return nullptr;
    if (mDataPos + padded > mDataCapacity && growData(mDataPos + padded - mDataSize) != OK)
        return nullptr;
    if (mDataPos + padded > mDataCapacity)
        return nullptr;
    uint8_t *p = mData + mDataPos;
    if (padded != len)
        std::memset(p + padded - 4, 0, 4);
    finishWrite(padded);
    return p;
}

status_t Parcel::write(const void *data, size_t len)
{
    if (len == 0)
        return mError;
    void *d = writeInplace(len);
    if (!d)
        return mError != OK ? mError : BAD_VALUE;
    std::memcpy(d, data, len);
    return OK;
}

status_t Parcel::writeUnpadded(const void *data, size_t len)
{
    if (mError != OK)
        return mError;
    if (mDataPos > SIZE_MAX / 2 || len > SIZE_MAX / 2)
        return BAD_VALUE;
    if (mDataPos + len > mDataCapacity && growData(mDataPos + len - mDataSize) != OK)
        return mError;
    std::memcpy(mData + mDataPos, data, len);
    return finishWrite(len);
}

template <typename T>
status_t Parcel::writeAligned(T val)
{
    static_assert(pad4(sizeof(T)) == sizeof(T), "aligned items only");
    return write(&val, sizeof(T));
}

status_t Parcel::writeInt32(int32_t val) { return writeAligned(val); }
status_t Parcel::writeUint32(uint32_t val) { return writeAligned(val); }
status_t Parcel::writeInt64(int64_t val) { return writeAligned(val); }
status_t Parcel::writeUint64(uint64_t val) { return writeAligned(val); }
status_t Parcel::writeFloat(float val) { return writeAligned(val); }
status_t Parcel::writeDouble(double val) { return writeAligned(val); }
status_t Parcel::writeIntPtr(intptr_t val) { return writeAligned(val); }

status_t Parcel::writeCString(const char *str)
{
    if (!str)
        str = "";
    return write(str, std::strlen(str) + 1);
}

status_t Parcel::writeString8(const String8 &str)
{
    status_t err = writeInt32(int32_t(str.size()));
    if (err == OK && str.size() > 0)
        err = write(str.c_str(), str.size() + 1);
    return err;
}

status_t Parcel::writeString16(const char16_t *str, size_t len)
{
    if (!str)
        return writeInt32(-1);
    if (len >= 0x7FFFFFFF / 2)
        return BAD_VALUE;
    status_t err = writeInt32(int32_t(len));
    if (err != OK)
        return err;
    const size_t bytes = len * sizeof(char16_t);
    uint8_t *d = static_cast<uint8_t *>(writeInplace(bytes + sizeof(char16_t)));
    if (!d)
        return mError != OK ? mError : NO_MEMORY;
    std::memcpy(d, str, bytes);
    std::memset(d + bytes, 0, sizeof(char16_t));
    return OK;
}

status_t Parcel::writeString16(const String16 &str)
{
    return writeString16(str.c_str(), str.size());
}

status_t Parcel::writeInterfaceToken(const String16 &interface)
{
    writeInt32(kStrictModePenaltyGather);
    return writeString16(interface);
}

bool Parcel::enforceInterface(const String16 &interface) const
{
    readInt32();
    const String16 got = readString16();
    if (got == interface)
        return true;
    ALOGW("**** enforceInterface() expected '%s' but read '%s'", interface.toString8().c_str(),
          got.toString8().c_str());
    return false;
}

bool Parcel::checkInterface(IBinder *binder) const
{
    return binder && enforceInterface(binder->getInterfaceDescriptor());
}

status_t Parcel::writeObject(const flat_binder_object &obj)
{
    if (obj.type == BINDER_TYPE_FD && !mAllowFds)
        return FDS_NOT_ALLOWED;
    if (mDataPos % 4)
        return BAD_VALUE;  // objects sit on 4-byte boundaries
    const size_t at = mDataPos;
    status_t err = write(&obj, sizeof obj);
    if (err != OK)
        return err;
    mObjects.push_back(at);
    return OK;
}

status_t Parcel::writeStrongBinder(const sp<IBinder> &val)
{
    flat_binder_object o{};
    if (val == nullptr) {
        // A null object: a binder record that names nothing.
        o.type = BINDER_TYPE_BINDER;
        o.handle = UINT32_MAX;
        return write(&o, sizeof o);
    }
    o.type = val->localBinder() ? BINDER_TYPE_BINDER : BINDER_TYPE_HANDLE;
    o.handle = uint32_t(mBinders.size());
    mBinders.push_back(val);
    status_t err = writeObject(o);
    if (err != OK)
        mBinders.pop_back();
    return err;
}

status_t Parcel::writeFileDescriptor(int fd, bool takeOwnership)
{
    if (fd < 0)
        return BAD_VALUE;
    flat_binder_object o{};
    o.type = BINDER_TYPE_FD;
    o.flags = 0x17F;
    o.handle = uint32_t(fd);
    o.cookie = takeOwnership ? 1 : 0;
    return writeObject(o);
}

status_t Parcel::writeDupFileDescriptor(int fd)
{
    const int dupFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0)
        return -errno;
    status_t err = writeFileDescriptor(dupFd, true);
    if (err != OK)
        ::close(dupFd);
    return err;
}

status_t Parcel::appendFrom(const Parcel *parcel, size_t offset, size_t len)
{
    if (mError != OK)
        return mError;
    if (!parcel || len == 0)
        return OK;
    const size_t srcSize = parcel->dataSize();
    if (offset > srcSize || len > srcSize - offset)
        return BAD_VALUE;
    const size_t start = mDataPos;
    if (mDataPos > SIZE_MAX / 2 || len > SIZE_MAX / 2)
        return BAD_VALUE;
    if (mDataPos + len > mDataCapacity && growData(mDataPos + len - mDataSize) != OK)
        return mError;
    std::memcpy(mData + mDataPos, parcel->mData + offset, len);
    finishWrite(len);
    for (size_t srcOff : parcel->mObjects) {
        if (srcOff < offset || srcOff + sizeof(flat_binder_object) > offset + len)
            continue;
        const size_t at = start + (srcOff - offset);
        if (at % 4 != 0)
            continue;  // an object copied off its alignment is not one
        flat_binder_object *o = reinterpret_cast<flat_binder_object *>(mData + at);
        if (o->type == BINDER_TYPE_FD) {
            if (!mAllowFds) {
                mError = FDS_NOT_ALLOWED;
                return mError;
            }
            const int dupFd = ::fcntl(int(o->handle), F_DUPFD_CLOEXEC, 0);
            if (dupFd < 0) {
                mError = -errno;
                return mError;
            }
            o->handle = uint32_t(dupFd);
            o->cookie = 1;
        } else if (o->handle < parcel->mBinders.size()) {
            const uint32_t idx = uint32_t(mBinders.size());
            mBinders.push_back(parcel->mBinders[o->handle]);
            o->handle = idx;
        } else {
            continue;
        }
        mObjects.push_back(at);
    }
    return OK;
}

status_t Parcel::read(void *outData, size_t len) const
{
    const size_t padded = pad4(len);
    if (padded < len || padded > dataAvail())
        return NOT_ENOUGH_DATA;
    std::memcpy(outData, mData + mDataPos, len);
    mDataPos += padded;
    return OK;
}

const void *Parcel::readInplace(size_t len) const
{
    const size_t padded = pad4(len);
    if (padded < len || padded > dataAvail())
        return nullptr;
    const void *p = mData + mDataPos;
    mDataPos += padded;
    return p;
}

template <typename T>
status_t Parcel::readAligned(T *pArg) const
{
    if (sizeof(T) > dataAvail()) {
        *pArg = T();
        return NOT_ENOUGH_DATA;
    }
    std::memcpy(pArg, mData + mDataPos, sizeof(T));
    mDataPos += sizeof(T);
    return OK;
}

template <typename T>
T Parcel::readAligned() const
{
    T v;
    readAligned(&v);
    return v;
}

int32_t Parcel::readInt32() const { return readAligned<int32_t>(); }
status_t Parcel::readInt32(int32_t *p) const { return readAligned(p); }
uint32_t Parcel::readUint32() const { return readAligned<uint32_t>(); }
status_t Parcel::readUint32(uint32_t *p) const { return readAligned(p); }
int64_t Parcel::readInt64() const { return readAligned<int64_t>(); }
status_t Parcel::readInt64(int64_t *p) const { return readAligned(p); }
uint64_t Parcel::readUint64() const { return readAligned<uint64_t>(); }
float Parcel::readFloat() const { return readAligned<float>(); }
status_t Parcel::readFloat(float *p) const { return readAligned(p); }
double Parcel::readDouble() const { return readAligned<double>(); }
status_t Parcel::readDouble(double *p) const { return readAligned(p); }
intptr_t Parcel::readIntPtr() const { return readAligned<intptr_t>(); }
status_t Parcel::readIntPtr(intptr_t *p) const { return readAligned(p); }

const char *Parcel::readCString() const
{
    const size_t avail = dataAvail();
    if (avail == 0)
        return nullptr;
    const char *s = reinterpret_cast<const char *>(mData + mDataPos);
    const void *nul = std::memchr(s, 0, avail);
    if (!nul)
        return nullptr;
    const size_t len = static_cast<const char *>(nul) - s;
    mDataPos += std::min(pad4(len + 1), avail);
    return s;
}

String8 Parcel::readString8() const
{
    const size_t start = mDataPos;
    const int32_t n = readInt32();
    if (n <= 0 || n >= 0x7FFFFFFF)
        return String8();
    const char *s = static_cast<const char *>(readInplace(size_t(n) + 1));
    if (!s) {
        mDataPos = start;
        return String8();
    }
    return String8(s, size_t(n));
}

const char16_t *Parcel::readString16Inplace(size_t *outLen) const
{
    const size_t start = mDataPos;
    const int32_t n = readInt32();
    *outLen = 0;
    if (n < 0 || n >= 0x7FFFFFFF / 2 || (mDataPos % alignof(char16_t))) {
        if (n != -1)
            mDataPos = start;
        return nullptr;
    }
    const char16_t *s =
        static_cast<const char16_t *>(readInplace((size_t(n) + 1) * sizeof(char16_t)));
    if (!s) {
        mDataPos = start;
        return nullptr;
    }
    *outLen = size_t(n);
    return s;
}

String16 Parcel::readString16() const
{
    const size_t start = mDataPos;
    const int32_t n = readInt32();
    if (n < 0 || n >= 0x7FFFFFFF / 2) {
        if (n != -1)
            mDataPos = start;
        return String16();
    }
    // Copied out: the position need not suit 16-bit units.
    const uint8_t *p = static_cast<const uint8_t *>(readInplace((size_t(n) + 1) * sizeof(char16_t)));
    if (!p) {
        mDataPos = start;
        return String16();
    }
    std::u16string units(size_t(n), u'\0');
    std::memcpy(units.data(), p, size_t(n) * sizeof(char16_t));
    return String16(units.data(), units.size());
}

const flat_binder_object *Parcel::readObject() const
{
    if (dataAvail() < sizeof(flat_binder_object))
        return nullptr;
    // The position must be one the parcel recorded as an object.
    size_t i = mNextObjectHint < mObjects.size() && mObjects[mNextObjectHint] <= mDataPos
                   ? mNextObjectHint
                   : 0;
    for (; i < mObjects.size() && mObjects[i] < mDataPos; ++i) {
    }
    if (i >= mObjects.size() || mObjects[i] != mDataPos)
        return nullptr;
    const flat_binder_object *o = reinterpret_cast<const flat_binder_object *>(mData + mDataPos);
    mDataPos += sizeof(flat_binder_object);
    mNextObjectHint = i + 1;
    return o;
}

status_t Parcel::readStrongBinder(sp<IBinder> *val) const
{
    *val = nullptr;
    if (dataAvail() < sizeof(flat_binder_object))
        return NOT_ENOUGH_DATA;
    const size_t start = mDataPos;
    const flat_binder_object *o = readObject();
    if (!o) {
        // A null object record is written outside the object list.
        flat_binder_object n;
        std::memcpy(&n, mData + start, sizeof n);
        if (n.type == BINDER_TYPE_BINDER && n.handle == UINT32_MAX) {
            mDataPos = start + sizeof n;
            return OK;
        }
        return BAD_TYPE;
    }
    if ((o->type == BINDER_TYPE_BINDER || o->type == BINDER_TYPE_HANDLE) &&
        o->handle < mBinders.size()) {
        *val = mBinders[o->handle];
        return OK;
    }
    mDataPos = start;
    return BAD_TYPE;
}

sp<IBinder> Parcel::readStrongBinder() const
{
    sp<IBinder> b;
    readStrongBinder(&b);
    return b;
}

int Parcel::readFileDescriptor() const
{
    const size_t start = mDataPos;
    const flat_binder_object *o = readObject();
    if (o && o->type == BINDER_TYPE_FD)
        return int(o->handle);
    mDataPos = start;
    return BAD_TYPE;
}

int32_t Parcel::readExceptionCode() const
{
    const int32_t code = readInt32();
    if (code == -128) {
        const int32_t headerSize = readInt32();
        if (headerSize > 4 && size_t(headerSize - 4) <= dataAvail())
            mDataPos += size_t(headerSize - 4);
        return 0;
    }
    return code;
}

void Parcel::ipcSetData(std::vector<uint8_t> &&bytes, std::vector<size_t> &&objects,
                        std::vector<sp<IBinder>> &&binders)
{
    freeData();
    if (!bytes.empty() && setDataCapacity(bytes.size()) == OK) {
        std::memcpy(mData, bytes.data(), bytes.size());
        mDataSize = bytes.size();
    }
    mObjects = std::move(objects);
    mBinders = std::move(binders);
}

}  // namespace android
