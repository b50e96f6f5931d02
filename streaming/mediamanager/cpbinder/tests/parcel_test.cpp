#include <gtest/gtest.h>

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

}  // namespace
