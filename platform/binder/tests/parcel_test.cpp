// Parcel layout and reads, within one process.
#include <binder/Binder.h>
#include <binder/Parcel.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace android;

namespace {

std::vector<uint8_t> bytes(const Parcel &p)
{
    return std::vector<uint8_t>(p.data(), p.data() + p.dataSize());
}

TEST(Parcel, ItemLayouts)
{
    struct Case {
        const char *name;
        void (*write)(Parcel &);
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        {"int32", [](Parcel &p) { p.writeInt32(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"int64", [](Parcel &p) { p.writeInt64(0x0102030405060708LL); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"cstring", [](Parcel &p) { p.writeCString("abcd"); }, {'a', 'b', 'c', 'd', 0, 0, 0, 0}},
        {"string8 abc", [](Parcel &p) { p.writeString8(String8("abc")); }, {3, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"string8 abcd", [](Parcel &p) { p.writeString8(String8("abcd")); },
         {4, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0}},
        {"string8 empty", [](Parcel &p) { p.writeString8(String8("")); }, {0, 0, 0, 0}},
        {"string16 ab", [](Parcel &p) { p.writeString16(String16("ab")); },
         {2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0}},
        {"string16 missing", [](Parcel &p) { p.writeString16(nullptr, 0); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"token", [](Parcel &p) { p.writeInterfaceToken(String16("a")); },
         {0, 1, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0}},
        {"raw 3", [](Parcel &p) { p.write("xyz", 3); }, {'x', 'y', 'z', 0}},
        {"raw 0", [](Parcel &p) { p.write("", 0); }, {}},
    };
    for (const Case &c : cases) {
        Parcel p;
        c.write(p);
        EXPECT_EQ(bytes(p), c.want) << c.name;
    }
}

TEST(Parcel, ReadsPastTheEndAreZeroAndDoNotMove)
{
    Parcel p;
    p.writeInt32(5);
    p.setDataPosition(0);
    EXPECT_EQ(p.readInt32(), 5);
    EXPECT_EQ(p.readInt32(), 0);
    int32_t v = 9;
    EXPECT_EQ(p.readInt32(&v), NOT_ENOUGH_DATA);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(p.readInt64(), 0);
    EXPECT_EQ(p.readCString(), nullptr);
    EXPECT_EQ(p.readStrongBinder(), nullptr);
    EXPECT_EQ(p.readFileDescriptor(), BAD_TYPE);
    EXPECT_EQ(p.dataPosition(), 4u);
    // A string length beyond the data reads as empty and leaves the position.
    Parcel q;
    q.writeInt32(1000);
    q.setDataPosition(0);
    EXPECT_EQ(q.readString8().size(), 0u);
    EXPECT_EQ(q.readString16().size(), 0u);
    EXPECT_EQ(q.dataPosition(), 0u);
}

TEST(Parcel, TokenChecks)
{
    Parcel p;
    p.writeInterfaceToken(String16("x.IFoo"));
    p.setDataPosition(0);
    EXPECT_TRUE(p.enforceInterface(String16("x.IFoo")));
    p.setDataPosition(0);
    EXPECT_FALSE(p.enforceInterface(String16("x.IBar")));
}

TEST(Parcel, BindersAndNullObjects)
{
    sp<BBinder> b = new BBinder();
    Parcel p;
    p.writeStrongBinder(b);
    p.writeStrongBinder(nullptr);
    p.writeInt32(3);
    EXPECT_EQ(p.objectsCount(), 1u);
    p.setDataPosition(0);
    EXPECT_EQ(p.readStrongBinder().get(), static_cast<IBinder *>(b.get()));
    EXPECT_EQ(p.readStrongBinder(), nullptr);
    EXPECT_EQ(p.readInt32(), 3);
    // Bytes that look like an object but are not in the list name nothing.
    Parcel q;
    q.write(p.data(), 16);
    q.setDataPosition(0);
    EXPECT_EQ(q.readStrongBinder(), nullptr);
}

TEST(Parcel, AppendFromCarriesObjectsAndDescriptors)
{
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    sp<BBinder> b = new BBinder();
    Parcel src;
    src.writeInt32(1);
    src.writeStrongBinder(b);
    src.writeFileDescriptor(fd);
    Parcel dst;
    dst.writeInt32(9);
    ASSERT_EQ(dst.appendFrom(&src, 0, src.dataSize()), OK);
    EXPECT_EQ(dst.objectsCount(), 2u);
    EXPECT_TRUE(dst.hasFileDescriptors());
    dst.setDataPosition(8);
    EXPECT_EQ(dst.readStrongBinder().get(), static_cast<IBinder *>(b.get()));
    const int got = dst.readFileDescriptor();
    EXPECT_GE(got, 0);
    EXPECT_NE(got, fd);  // a duplicate the parcel owns
    // Shrinking below an object drops it (and closes an owned descriptor).
    dst.setDataSize(8);
    EXPECT_EQ(dst.objectsCount(), 0u);
    EXPECT_EQ(fcntl(got, F_GETFD), -1);
    EXPECT_EQ(dst.appendFrom(&src, 4, src.dataSize()), BAD_VALUE);
    close(fd);
}

TEST(Parcel, PositionBeyondDataCannotWriteOutOfBounds)
{
    Parcel p;
    p.setDataPosition(SIZE_MAX / 4);
    EXPECT_NE(p.writeInt32(1), OK);
    p.setDataPosition(SIZE_MAX - 2);
    EXPECT_NE(p.writeInt32(1), OK);
    EXPECT_EQ(p.readInt32(), 0);
}

TEST(Parcel, DefaultHandlerAnswersInterfaceQuery)
{
    sp<BBinder> b = new BBinder();
    Parcel d, r;
    EXPECT_EQ(b->transact(IBinder::INTERFACE_TRANSACTION, d, &r), OK);
    EXPECT_EQ(r.readString16().size(), 0u);
    EXPECT_EQ(b->transact(12345, d, &r), UNKNOWN_TRANSACTION);
    EXPECT_EQ(b->transact(IBinder::PING_TRANSACTION, d, &r), OK);
}

}  // namespace

namespace {

TEST(Parcel, OddPositions)
{
    Parcel p;
    p.writeInt32(0);
    p.writeString16(String16("xy"));
    // A string read from a position that does not suit 16-bit units.
    Parcel q;
    q.writeUnpadded("z", 1);
    q.appendFrom(&p, 4, p.dataSize() - 4);
    q.setDataPosition(1);
    EXPECT_EQ(q.readString16(), String16("xy"));
    // Objects are only written on 4-byte boundaries.
    Parcel r;
    r.writeUnpadded("z", 1);
    EXPECT_EQ(r.writeStrongBinder(new BBinder()), BAD_VALUE);
    EXPECT_EQ(r.objectsCount(), 0u);
}

}  // namespace

#include <binder/IPCThreadState.h>

namespace {

TEST(IPCThreadState, ClearAndRestoreCallingIdentity)
{
    IPCThreadState *ts = IPCThreadState::self();
    ts->setCallingIdentity(4321, 10057);
    const int64_t token = ts->clearCallingIdentity();
    EXPECT_EQ(ts->getCallingPid(), getpid());
    EXPECT_EQ(ts->getCallingUid(), getuid());
    ts->restoreCallingIdentity(token);
    EXPECT_EQ(ts->getCallingPid(), 4321);
    EXPECT_EQ(ts->getCallingUid(), 10057u);
    ts->flushCommands();
}

}  // namespace
