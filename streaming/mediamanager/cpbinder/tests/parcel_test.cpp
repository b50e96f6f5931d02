#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <binder/Parcel.h>
#include <platform/log_capture.h>

#include "cpbinder/Binder.h"
#include "cpbinder/Parcel.h"

using velotra::Parcel;

namespace {

std::vector<uint8_t> bytes(const Parcel &p) { return std::vector<uint8_t>(p.data(), p.data() + p.dataSize()); }

bool hasLine(const std::vector<std::string> &lines, const std::string &s)
{
    for (auto &l : lines)
        if (l.find(s) != std::string::npos)
            return true;
    return false;
}

struct Case {
    const char *what;
    void (*fill)(Parcel &);
    std::vector<uint8_t> expect;
};

TEST(CpParcel, EncodingTable)
{
    const Case cases[] = {
        {"String8 abc", [](Parcel &p) { p.writeString8(android::String8("abc")); }, {3, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"String8 abcd", [](Parcel &p) { p.writeString8(android::String8("abcd")); },
         {4, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0}},
        {"String8 empty", [](Parcel &p) { p.writeString8(android::String8("")); }, {0, 0, 0, 0}},
        {"missing String16", [](Parcel &p) { p.writeString16(nullptr, 0); }, {0xff, 0xff, 0xff, 0xff}},
        {"String16 ab", [](Parcel &p) { p.writeString16(android::String16("ab")); },
         {2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0}},
        {"String16 U+1F600", [](Parcel &p) { p.writeString16(android::String16("\xF0\x9F\x98\x80")); },
         {2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 0, 0}},
        {"token", [](Parcel &p) { p.writeInterfaceToken(android::String16("x")); },
         {0, 1, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0}},
        {"write 0", [](Parcel &p) { p.write("z", 0); }, {}},
        {"null binder", [](Parcel &p) { p.writeStrongBinder(nullptr); }, {0, 0, 0, 0}},
        {"cstring", [](Parcel &p) { p.writeCString("hi"); }, {'h', 'i', 0, 0}},
        {"int64", [](Parcel &p) { p.writeInt64(0x0102030405060708LL); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"raw 5", [](Parcel &p) { p.write("abcde", 5); }, {'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Parcel p;
        c.fill(p);
        EXPECT_EQ(bytes(p), c.expect) << c.what;
        // The platform parcel carries the same bytes both ways.
        android::Parcel ap;
        p.toAndroidParcel(&ap);
        EXPECT_EQ(std::vector<uint8_t>(ap.data(), ap.data() + ap.dataSize()), c.expect) << c.what;
        EXPECT_EQ(ap.dataPosition(), 0u);
        Parcel back;
        back.writeInt32(99);
        back.fromAndroidParcel(&ap);
        if (!c.expect.empty()) {
            EXPECT_EQ(bytes(back), c.expect) << c.what;
        }
        EXPECT_EQ(back.dataPosition(), 0u);
    }
}

TEST(CpParcel, ReadsBackPlatformEncodings)
{
    android::Parcel ap;
    ap.writeInt32(-7);
    ap.writeString16(android::String16("velotra"));
    ap.writeInt64(-2);
    Parcel p;
    p.fromAndroidParcel(&ap);
    EXPECT_EQ(p.readInt32(), -7);
    EXPECT_EQ(p.readString16(), android::String16("velotra"));
    EXPECT_EQ(p.readInt64(), -2);
    EXPECT_EQ(p.readInt32(), 0);
    int32_t v;
    EXPECT_EQ(p.readInt32(&v), velotra::NOT_ENOUGH_DATA);
}

TEST(CpParcel, ZeroLengthWritesChangeNothing)
{
    Parcel p;
    p.writeInt32(5);
    p.setDataPosition(2);
    platform::log_capture_begin();
    EXPECT_EQ(p.write("x", 0), 0);
    EXPECT_EQ(p.setData(reinterpret_cast<const uint8_t *>("x"), 0), 0);
    auto lines = platform::log_capture_end();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("len is invalid:0") != std::string::npos; }),
              2);
    EXPECT_EQ(p.dataSize(), 4u);
    EXPECT_EQ(p.dataPosition(), 2u);
    EXPECT_EQ(p.data()[0], 5);
}

TEST(CpParcel, ToAndroidCopiesUpToPosition)
{
    Parcel p;
    p.writeInt32(1);
    p.setDataCapacity(16);
    p.setDataPosition(8);
    android::Parcel ap;
    p.toAndroidParcel(&ap);
    EXPECT_EQ(ap.dataSize(), 8u);
}

TEST(CpParcel, FileDescriptorDoesNotCrossTheLink)
{
    Parcel p;
    ASSERT_EQ(p.writeDupFileDescriptor(0), 0);
    EXPECT_TRUE(p.hasFileDescriptors());
    EXPECT_EQ(p.objectsCount(), 1u);
    // Same process: the object list names it.
    p.setDataPosition(0);
    int fd = p.readFileDescriptor();
    EXPECT_GE(fd, 0);
    // The other side gets the bytes only.
    Parcel other;
    other.setData(p.data(), p.dataSize());
    platform::log_capture_begin();
    EXPECT_EQ(other.readFileDescriptor(), velotra::BAD_TYPE);
    EXPECT_TRUE(hasLine(platform::log_capture_end(), "not in the object list"));
    Parcel no;
    no.pushAllowFds(false);
    EXPECT_EQ(no.writeFileDescriptor(0), velotra::FDS_NOT_ALLOWED);
}

TEST(CpParcel, StringReadsOnShortData)
{
    struct {
        std::vector<uint8_t> in;
        std::string s8;
    } cases[] = {
        {{3, 0, 0, 0, 'a', 'b', 'c', 0}, "abc"},
        {{3, 0, 0, 0, 'a', 'b'}, ""},
        {{0xff, 0xff, 0xff, 0x7f}, ""},
        {{0xfe, 0xff, 0xff, 0x7f}, ""},
        {{}, ""},
    };
    for (auto &c : cases) {
        Parcel p;
        if (!c.in.empty())
            p.setData(c.in.data(), c.in.size());
        EXPECT_EQ(std::string(p.readString8().c_str()), c.s8);
    }
    Parcel p;
    const uint8_t neg[] = {0xff, 0xff, 0xff, 0xff};
    p.setData(neg, 4);
    platform::log_capture_begin();
    EXPECT_TRUE(p.readString16().empty());
    EXPECT_TRUE(hasLine(platform::log_capture_end(), "Reading a NULL string not supported here."));
    const uint8_t noNul[] = {'a', 'b', 'c', 'd'};
    Parcel q;
    q.setData(noNul, 4);
    EXPECT_EQ(q.readCString(), nullptr);
    EXPECT_EQ(q.dataPosition(), 0u);
}

TEST(CpParcel, HandleZeroIsNoObject)
{
    Parcel p;
    p.writeInt32(0);
    p.setDataPosition(0);
    EXPECT_EQ(p.readStrongBinder(), nullptr);
    EXPECT_EQ(p.dataPosition(), 4u);
}

TEST(CpParcel, ExceptionHeaderSkipped)
{
    Parcel p;
    p.writeInt32(-128);
    p.writeInt32(12);
    p.writeInt32(1);
    p.writeInt32(2);
    p.writeInt32(42);
    p.setDataPosition(0);
    EXPECT_EQ(p.readExceptionCode(), 0);
    EXPECT_EQ(p.readInt32(), 42);
    // A size that is not a multiple of 4 keeps the position aligned.
    Parcel q;
    q.writeInt32(-128);
    q.writeInt32(7);
    q.writeInt32(1);
    q.writeInt32(42);
    q.setDataPosition(0);
    EXPECT_EQ(q.readExceptionCode(), 0);
    EXPECT_EQ(q.dataPosition(), 12u);
    EXPECT_EQ(q.readInt32(), 42);
}

// Text outside the BMP crosses as surrogate pairs and comes back whole.
TEST(CpParcel, String16OutsideTheBmpRoundTrips)
{
    const char *texts[] = {"\xF0\x9F\x98\x80", "a\xF0\x9D\x84\x9E\xE2\x82\xAC", "\xF4\x8F\xBF\xBF"};
    for (const char *t : texts) {
        Parcel p;
        p.writeString16(android::String16(t));
        Parcel other;
        other.setData(p.data(), p.dataSize());
        EXPECT_STREQ(other.readString16().toString8().c_str(), t);
    }
}

class Blob : public velotra::Flattenable {
public:
    std::vector<uint8_t> bytes;
    std::vector<int> fds;
    size_t getFlattenedSize() const override { return bytes.size(); }
    size_t getFdCount() const override { return fds.size(); }
    velotra::status_t flatten(void *buffer, size_t size, int out[], size_t count) const override
    {
        if (size)
            memcpy(buffer, bytes.data(), size);
        for (size_t i = 0; i < count; ++i)
            out[i] = fds[i];
        return 0;
    }
    velotra::status_t unflatten(const void *buffer, size_t size, int in[], size_t count) override
    {
        bytes.assign(static_cast<const uint8_t *>(buffer), static_cast<const uint8_t *>(buffer) + size);
        fds.assign(in, in + count);
        return 0;
    }
};

bool sameFile(int a, int b)
{
    struct stat x, y;
    return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_ino == y.st_ino && x.st_dev == y.st_dev;
}

TEST(CpParcel, FlattenableWithDescriptor)
{
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    Blob in;
    in.bytes = {1, 2, 3, 4, 5};
    in.fds = {pipefd[0]};
    Parcel p;
    ASSERT_EQ(p.write(in), 0);
    // Length, count, the bytes padded, then the descriptor object.
    ASSERT_EQ(p.dataSize(), 4u + 4u + 8u + 16u);
    EXPECT_EQ(std::vector<uint8_t>(p.data(), p.data() + 16),
              (std::vector<uint8_t>{5, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(p.objectsCount(), 1u);
    p.setDataPosition(0);
    Blob out;
    ASSERT_EQ(p.read(out), 0);
    EXPECT_EQ(out.bytes, in.bytes);
    ASSERT_EQ(out.fds.size(), 1u);
    EXPECT_NE(out.fds[0], pipefd[0]);
    EXPECT_TRUE(sameFile(out.fds[0], pipefd[0]));
    close(out.fds[0]);
    // Across the link the descriptor is gone: refused, nothing taken.
    Parcel other;
    other.setData(p.data(), p.dataSize());
    Blob none;
    platform::log_capture_begin();
    EXPECT_EQ(other.read(none), velotra::BAD_TYPE);
    platform::log_capture_end();
    EXPECT_EQ(other.dataPosition(), 0u);
    EXPECT_TRUE(none.fds.empty());
    close(pipefd[0]);
    close(pipefd[1]);
}

TEST(CpParcel, FlattenableCountsOutsideTheDataAreRefused)
{
    struct {
        std::vector<int32_t> words;
        velotra::status_t status;
    } cases[] = {
        {{-1, 0}, velotra::BAD_VALUE},
        {{4, -1, 0}, velotra::BAD_VALUE},
        {{4, 0x7fffffff, 0}, velotra::BAD_VALUE},
        {{4, 3, 0}, velotra::NOT_ENOUGH_DATA},    // three objects of 16 bytes announced, none there
        {{0x7ffffff0, 0}, velotra::NOT_ENOUGH_DATA},
        {{4}, velotra::NOT_ENOUGH_DATA},
    };
    for (auto &c : cases) {
        Parcel p;
        for (int32_t w : c.words)
            p.writeInt32(w);
        p.setDataPosition(0);
        Blob b;
        EXPECT_EQ(p.read(b), c.status);
        EXPECT_EQ(p.dataPosition(), 0u);
    }
}

TEST(CpParcel, WeakBinderWithinTheProcess)
{
    android::sp<velotra::BBinder> obj = new velotra::BBinder();
    const int32_t weakBefore = obj->getWeakRefs()->getWeakCount();
    {
        Parcel p;
        p.writeInt32(7);
        ASSERT_EQ(p.writeWeakBinder(obj), 0);
        ASSERT_EQ(p.writeWeakBinder(android::wp<velotra::IBinder>()), 0);
        EXPECT_EQ(p.objectsCount(), 1u);  // a missing object is bytes only
        EXPECT_GT(obj->getWeakRefs()->getWeakCount(), weakBefore);
        EXPECT_EQ(obj->getStrongCount(), 1);
        p.setDataPosition(4);
        EXPECT_EQ(p.readWeakBinder().promote().get(), obj.get());
        platform::log_capture_begin();
        EXPECT_EQ(p.readWeakBinder().promote(), nullptr);
        platform::log_capture_end();
        // The other side of the link finds no object.
        Parcel other;
        other.setData(p.data(), p.dataSize());
        other.setDataPosition(4);
        platform::log_capture_begin();
        EXPECT_EQ(other.readWeakBinder().promote(), nullptr);
        EXPECT_TRUE(hasLine(platform::log_capture_end(), "not in the object list"));
        // Cutting the parcel before the object releases it.
        p.setDataSize(4);
        EXPECT_EQ(p.objectsCount(), 0u);
        EXPECT_EQ(obj->getWeakRefs()->getWeakCount(), weakBefore);
        ASSERT_EQ(p.writeWeakBinder(obj), 0);
    }
    EXPECT_EQ(obj->getWeakRefs()->getWeakCount(), weakBefore);
}

TEST(CpParcel, AppendFromCarriesObjects)
{
    Parcel src;
    src.writeInt32(1);
    ASSERT_EQ(src.writeDupFileDescriptor(0), 0);
    android::sp<velotra::BBinder> obj = new velotra::BBinder();
    ASSERT_EQ(src.writeWeakBinder(obj), 0);
    Parcel dst;
    dst.writeInt32(2);
    ASSERT_EQ(dst.appendFrom(&src, 4, src.dataSize() - 4), 0);
    EXPECT_EQ(dst.objectsCount(), 2u);
    EXPECT_TRUE(dst.hasFileDescriptors());
    src.setDataPosition(4);
    const int a = src.readFileDescriptor();
    dst.setDataPosition(4);
    const int b = dst.readFileDescriptor();
    EXPECT_NE(a, b);
    EXPECT_TRUE(sameFile(a, b));
    EXPECT_EQ(dst.readWeakBinder().promote().get(), obj.get());
    src.freeData();
    EXPECT_GE(fcntl(b, F_GETFD), 0);  // the copy owns its own descriptor
    Parcel noFds;
    noFds.pushAllowFds(false);
    EXPECT_EQ(noFds.appendFrom(&src, 0, 0), 0);
}

struct Lender {
    int released = 0;
    const uint8_t *data = nullptr;
    static void release(Parcel *, const uint8_t *data, size_t, const size_t *, size_t, void *cookie)
    {
        Lender *l = static_cast<Lender *>(cookie);
        ++l->released;
        l->data = data;
    }
};

TEST(CpParcel, DataReferenceIsReadInPlaceAndGivenBack)
{
    const uint8_t lent[] = {9, 0, 0, 0, 2, 0, 0, 0, 'h', 0, 'i', 0, 0, 0, 0, 0};
    Lender l;
    {
        Parcel p;
        p.ipcSetDataReference(lent, sizeof lent, nullptr, 0, Lender::release, &l);
        EXPECT_EQ(p.data(), lent);
        EXPECT_EQ(p.readInt32(), 9);
        EXPECT_EQ(p.readString16(), android::String16("hi"));
        EXPECT_EQ(l.released, 0);
    }
    EXPECT_EQ(l.released, 1);
    EXPECT_EQ(l.data, lent);
    // A change copies the data first: the lender's bytes stay as they were.
    std::vector<uint8_t> mine(lent, lent + sizeof lent);
    Lender m;
    Parcel q;
    q.ipcSetDataReference(mine.data(), mine.size(), nullptr, 0, Lender::release, &m);
    q.writeInt32(5);
    EXPECT_EQ(m.released, 1);
    EXPECT_NE(q.data(), mine.data());
    EXPECT_EQ(mine[0], 9);
    q.setDataPosition(0);
    EXPECT_EQ(q.readInt32(), 5);
    EXPECT_EQ(q.readInt32(), 2);
    q.freeData();
    EXPECT_EQ(m.released, 1);
    // Objects outside the lent bytes are never read.
    const size_t bad[] = {sizeof lent - 8};
    Lender k;
    Parcel r;
    r.ipcSetDataReference(lent, sizeof lent, bad, 1, Lender::release, &k);
    EXPECT_FALSE(r.hasFileDescriptors());
    r.setDataPosition(bad[0]);
    platform::log_capture_begin();
    EXPECT_EQ(r.readFileDescriptor(), velotra::BAD_TYPE);
    platform::log_capture_end();
}

TEST(CpParcel, PrintShowsBytesAndObjects)
{
    Parcel p;
    p.writeInt32(0x04030201);
    p.writeFileDescriptor(0);
    android::String8 text;
    p.print(text);
    EXPECT_EQ(std::string(text.c_str()),
              "Parcel(20 bytes, position 20, 1 objects\n"
              "  0000: 01 02 03 04 85 2a 64 66 7f 01 00 00 00 00 00 00\n"
              "  0010: 00 00 00 00\n"
              "  object at 4: type 66642a85 flags 17f handle 0 cookie 0)");
    Parcel bad;
    bad.setError(velotra::NO_MEMORY);
    android::String8 e;
    bad.print(e);
    EXPECT_EQ(std::string(e.c_str()), "Parcel(error -12)");
}

TEST(CpParcelDeath, RemoveIsAFatalAssertion)
{
    Parcel p;
    p.writeInt32(1);
    EXPECT_DEATH(p.remove(0, 4), "Parcel::remove\\(\\) not yet implemented!");
}

}  // namespace
