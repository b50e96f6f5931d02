// Holds a growing byte buffer plus a list of offsets where flat objects (descriptors and weak
// binders) lie in it. Writers pass through a few primitives that check the sticky mError, call
// ownData, grow the block and move the shared position; readers check bounds and advance only on
// success. The buffer is either malloc'ed here or lent through ipcSetDataReference, and lent data
// is copied before the first change. Strong binders are not flat objects but plain int32 handles
// resolved by ProcessState. A reader must follow the writer's order, because nothing in the bytes
// names their type.
#define LOG_TAG "Parcel"
#include "cpbinder/Parcel.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <binder/Parcel.h>
#include <log/log.h>

#include "cpbinder/Binder.h"

namespace velotra {

namespace {
// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8. Close to the top of size_t the sum
// wraps to a small number, which is why callers test padded < len.
constexpr size_t pad4(size_t n) { return (n + 3) & ~size_t(3); }
// Sizes travel as int32 in several places, so a parcel may not outgrow that range.
constexpr size_t kMaxParcel = size_t(INT32_MAX);
}  // namespace

Parcel::Parcel() = default;

Parcel::~Parcel() { freeData(); }

// Gives up what one flat object holds. A descriptor is closed only when its cookie says this
// parcel owns it.
void Parcel::releaseObject(const FlatObject &obj)
{
    switch (obj.type) {
    case kTypeFd:
        if (obj.cookie != 0)
            close(int(obj.handle));
        break;
    case kTypeBinder:
    case kTypeWeakBinder:
    case kTypeHandle:
    case kTypeWeakHandle:
        // The slot is emptied, not erased: handles are places in mRefs, and removing one would
        // shift the handles after it.
        if (obj.handle >= 1 && obj.handle <= mRefs.size())
            mRefs[obj.handle - 1] = Ref();
        break;
    default:
        break;
    }
}

// Releases the objects that reach beyond fromPos and packs the remaining offsets together. An
// object at 8 ends at 24, so a cut at 20 releases it and a cut at 24 keeps it; fromPos 0 releases
// all.
void Parcel::releaseObjects(size_t fromPos)
{
    size_t keep = 0;
    for (size_t i = 0; i < mObjectsSize; ++i) {
        size_t off = mObjects[i];
        if (off + sizeof(FlatObject) > fromPos) {
            // An offset whose object does not fit in the data is dropped from the list without
            // being read.
            if (off + sizeof(FlatObject) <= mDataSize) {
                FlatObject obj;
                memcpy(&obj, mData + off, sizeof obj);
                releaseObject(obj);
            }
        } else {
            mObjects[keep++] = off;
        }
    }
    mObjectsSize = keep;
    if (mNextObjectHint > keep)
        mNextObjectHint = keep;
}

// Returns the parcel to its empty state, clearing a stuck mError as well. mAllowFds is not reset.
void Parcel::freeData()
{
    if (mOwner) {
        release_func owner = mOwner;
        mOwner = nullptr;
        // Lent memory goes back to its owner, which gets the buffer and the object list; it must
        // not be passed to free here.
        owner(this, mData, mDataSize, mObjects, mObjectsSize, mOwnerCookie);
    } else {
        // Descriptors have to be closed before mData is freed, since their numbers are stored in
        // it.
        releaseObjects(0);
        free(mData);
        free(mObjects);
    }
    mData = nullptr;
    mObjects = nullptr;
    mOwnerCookie = nullptr;
    mDataSize = mDataCapacity = mDataPos = 0;
    mObjectsSize = mObjectsCapacity = mNextObjectHint = 0;
    mFdsKnown = true;
    mHasFds = false;
    mError = 0;
    mRefs.clear();
}

// Makes the parcel writable: lent data is copied into malloc'ed blocks and the loan is returned.
// Does nothing when the data is already its own. If memory runs out, the loan stays in place and
// mError is set.
status_t Parcel::ownData()
{
    if (!mOwner)
        return NO_ERROR;
    const size_t n = mDataSize;
    // malloc(0) may return null, which would look like a failure, so an empty parcel still asks
    // for one byte.
    uint8_t *d = static_cast<uint8_t *>(malloc(n ? n : 1));
    size_t *o = mObjectsSize ? static_cast<size_t *>(malloc(mObjectsSize * sizeof(size_t))) : nullptr;
    if (!d || (mObjectsSize && !o)) {
        free(d);
        free(o);
        return mError = NO_MEMORY;
    }
    if (n)
        memcpy(d, mData, n);
    size_t count = 0;
    for (size_t i = 0; i < mObjectsSize; ++i) {
        const size_t off = mObjects[i];
        // Written as a subtraction so that a huge offset cannot wrap around; an object that does
        // not fit is left out of the new list.
        if (off > n || sizeof(FlatObject) > n - off)
            continue;
        FlatObject obj;
        memcpy(&obj, d + off, sizeof obj);
        // The lender keeps its descriptors: the copy closes none of them.
        if (obj.type == kTypeFd && obj.cookie != 0) {
            obj.cookie = 0;
            memcpy(d + off, &obj, sizeof obj);
        }
        o[count++] = off;
    }
    release_func owner = mOwner;
    mOwner = nullptr;
    // Comes after the copying, because the owner may free the old buffer as soon as it is called.
    owner(this, mData, mDataSize, mObjects, mObjectsSize, mOwnerCookie);
    mOwnerCookie = nullptr;
    mData = d;
    mDataCapacity = n;
    mObjects = o;
    mObjectsSize = mObjectsCapacity = count;
    mNextObjectHint = 0;
    return NO_ERROR;
}

// Borrows a buffer without copying it. The lender must keep data and objects alive until relFunc
// is called, which happens in freeData or in ownData, whichever comes first. Reading starts at
// position 0, set by freeData.
void Parcel::ipcSetDataReference(const uint8_t *data, size_t dataSize, const size_t *objects, size_t objectsCount,
                                 release_func relFunc, void *relCookie)
{
    freeData();
    mData = const_cast<uint8_t *>(data);
    mDataSize = mDataCapacity = data ? dataSize : 0;
    mObjects = const_cast<size_t *>(objects);
    mObjectsSize = mObjectsCapacity = objects ? objectsCount : 0;
    mOwner = relFunc;
    mOwnerCookie = relCookie;
    // The lent objects have not been looked at yet; hasFileDescriptors scans them when first
    // asked.
    mFdsKnown = false;
}

// Bounds-checked access by place in the list. Null means there is no such entry or its bytes do
// not fit in the data. The pointer goes stale when the buffer is reallocated.
const FlatObject *Parcel::objectAt(size_t index) const
{
    if (index >= mObjectsSize)
        return nullptr;
    const size_t off = mObjects[index];
    if (off > mDataSize || sizeof(FlatObject) > mDataSize - off)
        return nullptr;
    return reinterpret_cast<const FlatObject *>(mData + off);
}

// The answer is kept in mHasFds, so the list is walked once after new data was set and not on each
// call.
bool Parcel::hasFileDescriptors() const
{
    if (!mFdsKnown) {
        mHasFds = false;
        for (size_t i = 0; i < mObjectsSize && !mHasFds; ++i) {
            const FlatObject *o = objectAt(i);
            mHasFds = o && o->type == kTypeFd;
        }
        mFdsKnown = true;
    }
    return mHasFds;
}

void Parcel::remove(size_t, size_t)
{
    __android_log_assert(nullptr, "Parcel", "Parcel::remove() not yet implemented!");
}

// Only grows; a smaller size is a successful no-op. A failed realloc leaves the old block intact,
// but mError then stops later writes.
status_t Parcel::setDataCapacity(size_t size)
{
    if (ownData() != NO_ERROR)
        return mError;
    if (size <= mDataCapacity)
        return NO_ERROR;
    if (size > kMaxParcel)
        return mError = NO_MEMORY;
    uint8_t *d = static_cast<uint8_t *>(realloc(mData, size));
    if (!d)
        return mError = NO_MEMORY;
    // Zeroes the added part, so growing with setDataSize exposes zeros and not old heap content.
    memset(d + mDataCapacity, 0, size - mDataCapacity);
    mData = d;
    mDataCapacity = size;
    return NO_ERROR;
}

status_t Parcel::setDataSize(size_t size)
{
    if (ownData() != NO_ERROR)
        return mError;
    status_t err = setDataCapacity(size);
    if (err != NO_ERROR)
        return err;
    // Must run before mDataSize is lowered: releaseObjects reads only objects inside the current
    // size, so descriptors in the cut part would otherwise stay open.
    if (size < mDataSize)
        releaseObjects(size);
    mDataSize = size;
    if (mDataPos > size)
        mDataPos = size;
    return NO_ERROR;
}

// No range check here; the readers compare the position with mDataSize themselves. It is const
// because the position is mutable state of reading.
void Parcel::setDataPosition(size_t pos) const
{
    mDataPos = pos;
    mNextObjectHint = 0;
}

// Replaces the content with a copy of plain bytes and an empty object list, so no flat object can
// be read from it afterwards. Null or zero length keeps the old content and returns NO_ERROR.
status_t Parcel::setData(const uint8_t *buffer, size_t len)
{
    if (len == 0 || !buffer) {
        ALOGI("%s, len is invalid:%d", __PRETTY_FUNCTION__, int(len));
        return NO_ERROR;
    }
    if (len > kMaxParcel)
        return mError = NO_MEMORY;
    uint8_t *d = static_cast<uint8_t *>(malloc(len));
    if (!d)
        return mError = NO_MEMORY;
    memcpy(d, buffer, len);
    // The old content goes only after the copy is made, so buffer may point into this parcel, and
    // a failed malloc loses nothing.
    freeData();
    mData = d;
    mDataCapacity = mDataSize = len;
    mDataPos = 0;
    mFdsKnown = false;
    return NO_ERROR;
}

// Can only switch descriptors off: passing true changes nothing. The return value is the setting
// before the call.
bool Parcel::pushAllowFds(bool allow)
{
    bool old = mAllowFds;
    if (!allow)
        mAllowFds = false;
    return old;
}

// Grows by half more than needed to keep reallocations rare: 100 bytes in use and 20 to add give a
// capacity of 180.
status_t Parcel::growData(size_t len)
{
    if (len > kMaxParcel || mDataSize > kMaxParcel - len)
        return mError = NO_MEMORY;
    size_t newSize = ((mDataSize + len) * 3) / 2;
    // Catches a product that wrapped around where size_t is 32 bits wide.
    if (newSize <= mDataSize)
        return mError = NO_MEMORY;
    return setDataCapacity(newSize);
}

status_t Parcel::finishWrite(size_t len)
{
    mDataPos += len;
    // Writing in the middle does not lengthen the parcel: with size 40 and position 8, a 4-byte
    // write ends at position 12 and size 40.
    if (mDataPos > mDataSize)
        mDataSize = mDataPos;
    return NO_ERROR;
}

// Reserves len bytes, rounded up to 4, and returns where to put them. The caller must fill them
// before writing anything else, because the next growth may move the buffer. Null means failure.
void *Parcel::writeInplace(size_t len)
{
    if (mError != NO_ERROR || ownData() != NO_ERROR)
        return nullptr;
    size_t padded = pad4(len);
    if (padded < len || padded > kMaxParcel)
        return nullptr;
    if (mDataPos + padded > mDataCapacity && growData(padded) != NO_ERROR)
        return nullptr;
    uint8_t *p = mData + mDataPos;
    // Clears the padding so that no stale bytes are sent to another process.
    if (padded != len)
        memset(p + len, 0, padded - len);
    finishWrite(padded);
    return p;
}

// Five bytes advance the position by 8. Zero bytes write nothing and succeed, so a reader must not
// expect a placeholder.
status_t Parcel::write(const void *data, size_t len)
{
    if (len == 0) {
        ALOGI("%s, len is invalid:%d", __PRETTY_FUNCTION__, int(len));
        return NO_ERROR;
    }
    void *d = writeInplace(len);
    // writeInplace can fail without setting mError, for instance when the length is too large, so
    // a code is supplied here.
    if (!d)
        return mError ? mError : NO_MEMORY;
    memcpy(d, data, len);
    return NO_ERROR;
}

// Keeps the exact length, which appendFrom needs so that offsets inside the copied range stay
// valid. After an odd length, later writes start unaligned.
status_t Parcel::writeUnpadded(const void *data, size_t len)
{
    if (mError != NO_ERROR || ownData() != NO_ERROR)
        return mError;
    if (len == 0)
        return NO_ERROR;
    if (mDataPos + len > mDataCapacity && growData(len) != NO_ERROR)
        return mError;
    memcpy(mData + mDataPos, data, len);
    return finishWrite(len);
}

// Common path of the fixed-size writers. The assertion keeps each value a multiple of 4 bytes, so
// it needs no padding; memcpy allows any position.
template <typename T> status_t Parcel::writeAligned(T val)
{
    static_assert(sizeof(T) % 4 == 0, "aligned values");
    if (mError != NO_ERROR || ownData() != NO_ERROR)
        return mError;
    if (mDataPos + sizeof(T) > mDataCapacity && growData(sizeof(T)) != NO_ERROR)
        return mError;
    memcpy(mData + mDataPos, &val, sizeof(T));
    return finishWrite(sizeof(T));
}

// The width is chosen by the argument type, so a value has to be read back with the reader of the
// same type.
status_t Parcel::writeInt32(int32_t val) { return writeAligned(val); }
status_t Parcel::writeInt64(int64_t val) { return writeAligned(val); }
status_t Parcel::writeFloat(float val) { return writeAligned(val); }
status_t Parcel::writeDouble(double val) { return writeAligned(val); }

// No length is stored; readCString finds the end by its NUL. Null is written as empty text.
status_t Parcel::writeCString(const char *str)
{
    if (!str)
        return writeCString("");
    return write(str, strlen(str) + 1);
}

status_t Parcel::writeString8(const android::String8 &str)
{
    status_t err = writeInt32(int32_t(str.size()));
    // Empty text is only its length 0. readString8 relies on this and reads no bytes unless the
    // length is positive.
    if (err == NO_ERROR && str.size() > 0)
        err = write(str.c_str(), str.size() + 1);
    return err;
}

// Stores the length in characters, then the characters and a 2-byte NUL. Four characters take 4 +
// 10 bytes, padded to 16 in all. Null is stored as length -1, which readString16Inplace reports as
// null.
status_t Parcel::writeString16(const char16_t *str, size_t len)
{
    if (!str)
        return writeInt32(-1);
    // Leaves room for doubling the length and adding the NUL within the int32 range.
    if (len >= size_t(INT32_MAX) / 2)
        return mError = NO_MEMORY;
    status_t err = writeInt32(int32_t(len));
    if (err != NO_ERROR)
        return err;
    size_t bytes = len * 2;
    uint8_t *d = static_cast<uint8_t *>(writeInplace(bytes + 2));
    if (!d)
        return mError ? mError : NO_MEMORY;
    memcpy(d, str, bytes);
    d[bytes] = d[bytes + 1] = 0;
    return NO_ERROR;
}

status_t Parcel::writeString16(const android::String16 &str) { return writeString16(str.c_str(), str.size()); }

// Header of a request: a policy word, then the interface name. enforceInterface reads the two in
// this order, so it has to be the first thing written.
status_t Parcel::writeInterfaceToken(const android::String16 &interface)
{
    writeInt32(IPCThreadState::self()->getStrictModePolicy() | 0x100);
    return writeString16(interface);
}

// Writes one int32: 0 for null, the exported id for an object of this process, or the existing
// handle for a proxy. readStrongBinder is its counterpart; readObject cannot read it.
status_t Parcel::writeStrongBinder(const android::sp<IBinder> &val)
{
    if (val == nullptr)
        return writeInt32(0);
    if (BBinder *local = val->localBinder())
        return writeInt32(ProcessState::self(true)->exportObject(local));
    BpBinder *proxy = val->remoteBinder();
    return writeInt32(proxy ? proxy->handle() : 0);
}

status_t Parcel::writeFlatBinder(uint32_t type, IBinder *binder)
{
    Ref r;
    if (type == kTypeBinder || type == kTypeHandle)
        r.strong = binder;
    else
        r.weak = binder;
    // The object stores its place in mRefs counted from 1, so the first reference gets handle 1
    // and 0 is left for none. The entry keeps the reference for as long as the parcel holds the
    // object.
    mRefs.push_back(r);
    FlatObject obj{type, 0x17F, uint32_t(mRefs.size()), 0};
    status_t err = writeObject(obj, true);
    // Nothing was recorded for the object, so its reference is taken back too.
    if (err != NO_ERROR)
        mRefs.pop_back();
    return err;
}

status_t Parcel::writeWeakBinder(const android::wp<IBinder> &val)
{
    android::sp<IBinder> b = val.promote();
    if (b == nullptr) {
        FlatObject none{kTypeBinder, 0, 0, 0};
        // A binder that is already gone is written as bytes with handle 0 and not entered in the
        // object list.
        return writeObject(none, false);
    }
    return writeFlatBinder(b->localBinder() ? kTypeWeakBinder : kTypeWeakHandle, b.get());
}

android::wp<IBinder> Parcel::readWeakBinder() const
{
    const FlatObject *o = readObject(false);
    if (!o)
        return nullptr;
    switch (o->type) {
    case kTypeBinder:
    case kTypeHandle:
    case kTypeWeakBinder:
    case kTypeWeakHandle:
        // The handle is an index from 1 into this parcel's own mRefs, so it is checked before use;
        // outside that range the result is null.
        if (o->handle >= 1 && o->handle <= mRefs.size()) {
            const Ref &r = mRefs[o->handle - 1];
            return r.strong != nullptr ? android::wp<IBinder>(r.strong) : r.weak;
        }
        break;
    default:
        break;
    }
    return nullptr;
}

namespace {
constexpr size_t kMaxFlattenFds = 1024;

// Used on the failure paths of read, where the duplicates have not been taken over by anyone.
void closeAll(std::vector<int> &fds)
{
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    fds.clear();
}
}  // namespace

// Layout is byte length, descriptor count, the padded bytes, then one object per descriptor. Size
// and permission are checked before the first write, so those refusals leave the parcel unchanged.
status_t Parcel::write(const Flattenable &val)
{
    const size_t len = val.getFlattenedSize();
    const size_t fdCount = val.getFdCount();
    if (len > kMaxParcel || fdCount > kMaxFlattenFds)
        return BAD_VALUE;
    if (fdCount && !mAllowFds)
        return FDS_NOT_ALLOWED;
    status_t err = writeInt32(int32_t(len));
    if (err == NO_ERROR)
        err = writeInt32(int32_t(fdCount));
    if (err != NO_ERROR)
        return err;
    void *buf = nullptr;
    if (len) {
        buf = writeInplace(len);
        if (!buf)
            return mError ? mError : NO_MEMORY;
    }
    std::vector<int> fds(fdCount, -1);
    err = val.flatten(buf, len, fds.data(), fdCount);
    for (size_t i = 0; err == NO_ERROR && i < fdCount; ++i)
        err = writeDupFileDescriptor(fds[i]);
    return err;
}

// Reads what write(Flattenable) stored. On each failure the position goes back to where it began,
// so the caller may try something else at that place.
status_t Parcel::read(Flattenable &val) const
{
    const size_t start = mDataPos;
    int32_t len = 0, fdCount = 0;
    if (readInt32(&len) != NO_ERROR || readInt32(&fdCount) != NO_ERROR) {
        mDataPos = start;
        return NOT_ENOUGH_DATA;
    }
    // Each descriptor is a 16-byte object after the bytes.
    if (len < 0 || fdCount < 0 || size_t(fdCount) > kMaxFlattenFds) {
        mDataPos = start;
        return BAD_VALUE;
    }
    const void *buf = nullptr;
    if (len) {
        buf = readInplace(size_t(len));
        if (!buf) {
            mDataPos = start;
            return NOT_ENOUGH_DATA;
        }
    }
    // Compares the count with the room left: 40 bytes hold two 16-byte objects, so a count of 3 is
    // refused before any descriptor is duplicated.
    if (size_t(fdCount) > dataAvail() / sizeof(FlatObject)) {
        mDataPos = start;
        return NOT_ENOUGH_DATA;
    }
    std::vector<int> fds;
    for (int32_t i = 0; i < fdCount; ++i) {
        const int fd = readFileDescriptor();
        // The descriptor in the parcel remains the parcel's and is closed with it; val needs one
        // of its own that outlives this.
        const int copy = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        if (copy < 0) {
            // errno is saved before closeAll, whose close calls could overwrite it.
            const status_t err = fd < 0 ? BAD_TYPE : -errno;
            closeAll(fds);
            mDataPos = start;
            return err;
        }
        fds.push_back(copy);
    }
    status_t err = val.unflatten(buf, size_t(len), fds.data(), fds.size());
    // After a successful unflatten nothing here closes the copies; they are left to val.
    if (err != NO_ERROR) {
        closeAll(fds);
        mDataPos = start;
    }
    return err;
}

status_t Parcel::writeObject(const FlatObject &val, bool nullMetaData)
{
    // An object with handle 0 is normally just bytes. nullMetaData forces the entry, which
    // descriptors need because 0 is a valid descriptor number.
    bool record = nullMetaData || val.handle != 0;
    if (record && val.type == kTypeFd && !mAllowFds)
        return FDS_NOT_ALLOWED;
    // Taken before write moves the position; this offset is what readObject will look for.
    size_t pos = mDataPos;
    status_t err = write(&val, sizeof val);
    if (err != NO_ERROR || !record)
        return err;
    if (mObjectsSize == mObjectsCapacity) {
        // The capacity goes 0, 3, 7 and so on. The list may be reallocated because write has
        // already replaced a lent one through ownData.
        size_t cap = ((mObjectsSize + 2) * 3) / 2;
        size_t *o = static_cast<size_t *>(realloc(mObjects, cap * sizeof(size_t)));
        if (!o)
            return mError = NO_MEMORY;
        mObjects = o;
        mObjectsCapacity = cap;
    }
    mObjects[mObjectsSize++] = pos;
    if (val.type == kTypeFd)
        mHasFds = mFdsKnown = true;
    return NO_ERROR;
}

// With takeOwnership the cookie is 1 and releaseObject will close fd; otherwise the caller must
// keep it open while the parcel is in use.
status_t Parcel::writeFileDescriptor(int fd, bool takeOwnership)
{
    FlatObject obj{kTypeFd, 0x17F, uint32_t(fd), takeOwnership ? 1u : 0u};
    return writeObject(obj, true);
}

status_t Parcel::writeDupFileDescriptor(int fd)
{
    int dupFd = dup(fd);
    if (dupFd < 0)
        return -errno;
    status_t err = writeFileDescriptor(dupFd, true);
    // The object was not recorded on failure, so the parcel will not close the duplicate.
    if (err != NO_ERROR)
        close(dupFd);
    return err;
}

// Copies len bytes from start to the current position, then makes the objects among them live in
// this parcel. The range must lie inside the source, otherwise BAD_TYPE is returned and nothing is
// written.
status_t Parcel::appendFrom(const Parcel *parcel, size_t start, size_t len)
{
    if (!parcel || start > parcel->dataSize() || len > parcel->dataSize() - start)
        return BAD_TYPE;
    if (len == 0)
        return NO_ERROR;
    // The objects lying wholly inside come along, acquired again here:
    // descriptors as duplicates this parcel owns.
    std::vector<size_t> inside;
    for (size_t i = 0; i < parcel->mObjectsSize; ++i) {
        const FlatObject *o = parcel->objectAt(i);
        const size_t off = parcel->mObjects[i];
        // With start 8 and len 24 the range ends at 32: an object at 16 fits exactly, one at 20
        // would be cut and is copied as bytes only.
        if (o && off >= start && off + sizeof(FlatObject) <= start + len) {
            // Refused before the first byte is copied, so this parcel stays as it was.
            if (o->type == kTypeFd && !mAllowFds)
                return FDS_NOT_ALLOWED;
            inside.push_back(i);
        }
    }
    const size_t at = mDataPos;
    status_t err = writeUnpadded(parcel->data() + start, len);
    if (err != NO_ERROR || inside.empty())
        return err;
    for (size_t i : inside) {
        const size_t src = parcel->mObjects[i];
        // Same distance from the start of the copy as in the source: an object at 12, copied from
        // 8 to position 20, lands at 24.
        const size_t dst = at + (src - start);
        if (dst % 4)
            continue;  // not where an object can be read
        FlatObject obj = *parcel->objectAt(i);
        bool keep = true;
        if (obj.type == kTypeFd) {
            const int fd = fcntl(int(obj.handle), F_DUPFD_CLOEXEC, 0);
            keep = fd >= 0;
            obj.handle = uint32_t(fd);
            obj.cookie = 1;
            if (keep)
                mHasFds = mFdsKnown = true;
        } else if (obj.type == kTypeBinder || obj.type == kTypeHandle || obj.type == kTypeWeakBinder ||
                   obj.type == kTypeWeakHandle) {
            keep = obj.handle >= 1 && obj.handle <= parcel->mRefs.size();
            if (keep) {
                // The source's handle means nothing here, so the reference is added to this
                // parcel's list and the object renumbered.
                mRefs.push_back(parcel->mRefs[obj.handle - 1]);
                obj.handle = uint32_t(mRefs.size());
            }
        }
        if (!keep) {
            // Bytes without a live object: nothing to read as one.
            memset(mData + dst, 0, sizeof obj);
            continue;
        }
        memcpy(mData + dst, &obj, sizeof obj);
        if (mObjectsSize == mObjectsCapacity) {
            size_t cap = ((mObjectsSize + 2) * 3) / 2;
            size_t *o = static_cast<size_t *>(realloc(mObjects, cap * sizeof(size_t)));
            if (!o) {
                // The object is not in the list yet, so its duplicate descriptor or reference
                // would not be released later by freeData.
                releaseObject(obj);
                return mError = NO_MEMORY;
            }
            mObjects = o;
            mObjectsCapacity = cap;
        }
        mObjects[mObjectsSize++] = dst;
    }
    return NO_ERROR;
}

// Counterpart of write: copies len bytes but advances over the padding too. On a shortage neither
// outData nor the position changes.
status_t Parcel::read(void *outData, size_t len) const
{
    size_t padded = pad4(len);
    if (padded < len || mDataPos > mDataSize || padded > mDataSize - mDataPos)
        return NOT_ENOUGH_DATA;
    if (len)
        memcpy(outData, mData + mDataPos, len);
    mDataPos += padded;
    return NO_ERROR;
}

// Like read, but returns a pointer into the buffer instead of copying. It is valid only until the
// parcel is changed or destroyed.
const void *Parcel::readInplace(size_t len) const
{
    size_t padded = pad4(len);
    if (padded < len || mDataPos > mDataSize || padded > mDataSize - mDataPos)
        return nullptr;
    const void *p = mData + mDataPos;
    mDataPos += padded;
    return p;
}

template <typename T> status_t Parcel::readAligned(T *out) const
{
    if (mDataPos > mDataSize || sizeof(T) > mDataSize - mDataPos)
        return NOT_ENOUGH_DATA;
    memcpy(out, mData + mDataPos, sizeof(T));
    mDataPos += sizeof(T);
    return NO_ERROR;
}

status_t Parcel::readInt32(int32_t *p) const { return readAligned(p); }
status_t Parcel::readInt64(int64_t *p) const { return readAligned(p); }

// Returns 0 when the data has run out. Where 0 must be told from missing data, use the overload
// returning a status.
int32_t Parcel::readInt32() const
{
    int32_t v = 0;
    readAligned(&v);
    return v;
}

int64_t Parcel::readInt64() const
{
    int64_t v = 0;
    readAligned(&v);
    return v;
}

float Parcel::readFloat() const
{
    float v = 0;
    readAligned(&v);
    return v;
}

double Parcel::readDouble() const
{
    double v = 0;
    readAligned(&v);
    return v;
}

const char *Parcel::readCString() const
{
    if (mDataPos >= mDataSize)
        return nullptr;
    const char *s = reinterpret_cast<const char *>(mData + mDataPos);
    // The search stops at the end of the data, so text without a NUL gives null and leaves the
    // position alone.
    const void *nul = memchr(s, 0, mDataSize - mDataPos);
    if (!nul)
        return nullptr;
    size_t len = static_cast<const char *>(nul) - s;
    return static_cast<const char *>(readInplace(len + 1));
}

android::String8 Parcel::readString8() const
{
    int32_t n = readInt32();
    if (n > 0 && n < INT32_MAX) {
        // The extra byte is the NUL, which the length does not count. If the bytes are missing,
        // the result is the empty text.
        const char *s = static_cast<const char *>(readInplace(size_t(n) + 1));
        if (s)
            return android::String8(s, size_t(n));
    }
    return android::String8();
}

const char16_t *Parcel::readString16Inplace(size_t *outLen) const
{
    int32_t n = readInt32();
    // The upper bound keeps (n + 1) * 2 in range; a negative length, such as the -1 of a null
    // string, falls through to null with length 0.
    if (n >= 0 && n < INT32_MAX / 2) {
        *outLen = size_t(n);
        const char16_t *s = static_cast<const char16_t *>(readInplace((size_t(n) + 1) * 2));
        if (s)
            return s;
    }
    *outLen = 0;
    return nullptr;
}

android::String16 Parcel::readString16() const
{
    size_t len = 0;
    const char16_t *s = readString16Inplace(&len);
    if (s)
        return android::String16(s, len);
    ALOGE("Reading a NULL string not supported here.");
    return android::String16();
}

android::sp<IBinder> Parcel::readStrongBinder() const
{
    // Handle 0, which is also what an exhausted parcel yields, means no binder.
    int32_t handle = readInt32();
    if (handle == 0)
        return nullptr;
    return ProcessState::self(true)->getStrongProxyForHandle(handle);
}

// Accepts only positions found in the object list, so plain bytes that happen to look like an
// object are not taken for one. On a miss the position does not move.
const FlatObject *Parcel::readObject(bool) const
{
    size_t pos = mDataPos;
    for (size_t i = 0; i < mObjectsSize; ++i) {
        if (mObjects[i] == pos) {
            if (pos + sizeof(FlatObject) > mDataSize)
                break;
            mDataPos = pos + sizeof(FlatObject);
            mNextObjectHint = i + 1;
            return reinterpret_cast<const FlatObject *>(mData + pos);
        }
    }
    ALOGW("Attempt to read object from Parcel %p at offset %d that is not in the object list", this, int(pos));
    return nullptr;
}

// The descriptor still belongs to the parcel, so a caller who needs it longer must duplicate it,
// as read(Flattenable) does.
int Parcel::readFileDescriptor() const
{
    const FlatObject *obj = readObject(true);
    if (obj && obj->type == kTypeFd)
        return int(obj->handle);
    return BAD_TYPE;
}

// Returns the leading code, except that -128 announces an extra header, which is skipped and
// reported as 0. A header size of 10 skips pad4(6), that is 8 bytes.
int32_t Parcel::readExceptionCode() const
{
    int32_t code = readInt32();
    if (code == -128) {
        // The header's size counts its own int32; items stay 4-aligned.
        int32_t size = readInt32();
        if (size > 4) {
            size_t skip = pad4(size_t(size) - 4);
            if (skip <= dataAvail())
                setDataPosition(dataPosition() + skip);
        }
        return 0;
    }
    return code;
}

// Consumes what writeInterfaceToken wrote and compares the name. It also sets the calling thread's
// strict mode policy from the message, even when the name does not match.
bool Parcel::enforceInterface(const android::String16 &interface) const
{
    IPCThreadState *ipc = IPCThreadState::self();
    int32_t policy = readInt32();
    ipc->setStrictModePolicy((ipc->getLastTransactionBinderFlags() & 0x01) ? 0 : policy);
    android::String16 got = readString16();
    if (got == interface)
        return true;
    ALOGW("**** enforceInterface() expected '%s' but read '%s'\n", interface.toString8().c_str(),
          got.toString8().c_str());
    return false;
}

bool Parcel::checkInterface(IBinder *binder) const
{
    // A null binder is refused before anything is read, so the position stays put.
    return binder && enforceInterface(binder->getInterfaceDescriptor());
}

// Hands over bytes only; the object list is not passed on. BnCPVLNotify uses it to let AMessage
// read from an android::Parcel.
void Parcel::toAndroidParcel(android::Parcel *out) const
{
    if (!out)
        return;
    size_t n = dataSize();
    if (n > mDataCapacity)
        n = mDataCapacity;
    out->setData(mData, n);
    out->setDataSize(dataSize());
    out->setDataPosition(0);
}

// Dumps the state as text; a parcel in error shows only its code. Twenty bytes give two rows, 0000
// with 16 bytes and 0010 with 4, followed by the objects that fit in the data.
void Parcel::print(android::String8 &to) const
{
    to.append("Parcel(");
    if (mError != NO_ERROR) {
        to.appendFormat("error %d)", int(mError));
        return;
    }
    const size_t n = dataSize() < mDataCapacity ? dataSize() : mDataCapacity;
    to.appendFormat("%zu bytes, position %zu, %zu objects", dataSize(), mDataPos, mObjectsSize);
    for (size_t row = 0; row < n; row += 16) {
        to.appendFormat("\n  %04zx:", row);
        for (size_t i = row; i < row + 16 && i < n; ++i)
            to.appendFormat(" %02x", mData[i]);
    }
    for (size_t i = 0; i < mObjectsSize; ++i) {
        const FlatObject *o = objectAt(i);
        if (o)
            to.appendFormat("\n  object at %zu: type %08x flags %x handle %u cookie %u", mObjects[i], o->type,
                            o->flags, o->handle, o->cookie);
    }
    to.append(")");
}

// Takes a copy through setData, so the source may be destroyed right afterwards. Its objects do
// not come along, only the bytes.
void Parcel::fromAndroidParcel(const android::Parcel *in)
{
    if (!in)
        return;
    setData(in->data(), in->dataSize());
    setDataPosition(0);
}

}  // namespace velotra
