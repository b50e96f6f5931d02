#include <binder/MemoryBase.h>
#include <binder/MemoryDealer.h>
#include <binder/MemoryHeapBase.h>
#include <platform/test_root.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace android;

TEST(Memory, DealerHandsOutPageAlignedPiecesAndReusesFreedOnes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    sp<MemoryDealer> dealer = new MemoryDealer(3 * page, "test");
    sp<IMemory> a = dealer->allocate(100), b = dealer->allocate(page + 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->offset(), 0);
    EXPECT_EQ(size_t(b->offset()), page);
    EXPECT_EQ(a->size(), 100u);
    EXPECT_EQ(dealer->allocate(page), nullptr);  // 3 pages used
    std::memset(b->pointer(), 0x5a, b->size());
    a.clear();
    sp<IMemory> c = dealer->allocate(page);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->offset(), 0);
    EXPECT_EQ(static_cast<uint8_t *>(b->pointer())[page], 0x5a);
}

TEST(Memory, InjectedFailuresAndMissingDevice)
{
    std::string root = platform_test::make_root("memtest");
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    {
        sp<MemoryHeapBase> none = new MemoryHeapBase("/dev/ion", 8192, IMemoryHeap::NO_CACHING);
        EXPECT_LT(none->getHeapID(), 0);  // no device node
        mkdir((root + "/dev").c_str(), 0755);
        close(open((root + "/dev/ion").c_str(), O_CREAT | O_WRONLY, 0644));
        sp<MemoryHeapBase> ion = new MemoryHeapBase("/dev/ion", 8192, IMemoryHeap::NO_CACHING);
        ASSERT_GE(ion->getHeapID(), 0);
        sp<IMemory> slot = new MemoryBase(ion, 4096, 4096);
        EXPECT_EQ(static_cast<uint8_t *>(slot->pointer()), static_cast<uint8_t *>(ion->getBase()) + 4096);
        sp<IMemory> outside = new MemoryBase(ion, 8000, 4096);
        EXPECT_EQ(outside->pointer(), nullptr);
        platform::memory_fail_heaps(1);
        sp<MemoryHeapBase> failed = new MemoryHeapBase("/dev/ion", 8192, 0);
        EXPECT_LT(failed->getHeapID(), 0);
        sp<MemoryDealer> dealer = new MemoryDealer(8192);
        platform::memory_fail_allocations(1);
        EXPECT_EQ(dealer->allocate(16), nullptr);
        EXPECT_NE(dealer->allocate(16), nullptr);
    }
    EXPECT_EQ(platform::memory_live_heaps(), 0);
    unsetenv("PLATFORM_ROOT");
}
