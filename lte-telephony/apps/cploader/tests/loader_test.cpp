#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cploader/cp_loader.h>
#include <devsim/testing.h>

namespace {

using devsim::testing::Launcher;

TEST(CpLoader, PartitionChoice)
{
    struct Case {
        int current, exist, type;
    } cases[] = {
        {3, 0x21, 1}, {4, 0x21, 2}, {0, 0x21, -1}, {3, 0x20, 0}, {4, 0x01, 0}, {5, 0x22, -1}, {4, 0xF2, 15},
    };
    Launcher root;
    root.enter();
    for (const Case &c : cases) {
        uint8_t *table = cp_load_table_init(c.current, c.exist);  // no partition: no table
        EXPECT_EQ(table, nullptr);
        std::free(table);
        EXPECT_EQ(cp_get_cp_partition(), c.type) << c.current << " " << c.exist;
    }
    EXPECT_EQ(cp_set_image_table(15), -1);
}

TEST(CpLoader, MdbCopiedOncePerProcess)
{
    Launcher root;
    root.enter();
    ASSERT_TRUE(devsim::testing::seed_properties({{"persist.sys.current.cp", "3"}, {"ro.sys.exist.cp", "33"}}));
    const std::string dir = root.root() + "/dev/block/platform/soc.2/by-name";
    ASSERT_EQ(std::system(("mkdir -p " + dir + " " + root.root() + "/nvm").c_str()), 0);
    {
        std::ofstream modem(dir + "/MODEM", std::ios::binary);
        modem.seekp(0x1800000);
        for (int i = 0; i < 5000; ++i)
            modem.put(char(i * 7));
    }
    EXPECT_EQ(cp_load_mdb_image("/nvm/CP_MDB.zip"), 5000);
    ASSERT_EQ(unlink((root.root() + "/nvm/CP_MDB.zip").c_str()), 0);
    EXPECT_EQ(cp_load_mdb_image("/nvm/CP_MDB.zip"), 0);
    EXPECT_NE(access((root.root() + "/nvm/CP_MDB.zip").c_str(), F_OK), 0);
    // Another type's MDB is copied again.
    ASSERT_TRUE(devsim::testing::seed_properties({{"persist.sys.current.cp", "4"}}));
    EXPECT_EQ(cp_load_mdb_image("/nvm/CP_MDB.zip"), -1);  // nothing at that type's offset
}

TEST(CpLoader, CplinkRequests)
{
    Launcher root;
    root.enter();
    EXPECT_LT(cplink_notify_cp_up(), 0);  // no node
    ASSERT_EQ(std::system(("mkdir -p " + root.root() + "/dev && touch " + root.root() + "/dev/cplink").c_str()), 0);
    EXPECT_EQ(cplink_notify_cp_down(), 0);
    EXPECT_EQ(cplink_notify_cp_up(), 0);
    EXPECT_EQ(cplink_notify_cp_reset(), 0);
    EXPECT_EQ(cplink_set_dual_sim_mode(), 0);  // single SIM: no request
    ASSERT_TRUE(devsim::testing::seed_properties({{"test.voss.dual_sim", "1"}, {"test.voss.sim2_master", "1"}}));
    EXPECT_EQ(cplink_set_dual_sim_mode(), 0);
    ASSERT_TRUE(devsim::testing::seed_properties({{"test.voss.sim2_master", "0"}}));
    EXPECT_EQ(cplink_set_dual_sim_mode(), 0);
    const auto lines = devsim::testing::read_ioctl_log();
    ASSERT_EQ(lines.size(), 5u);
    const std::pair<uint32_t, const char *> want[] = {
        {0xD003, "00000000"}, {0xD002, "00000000"}, {0xD006, "00000000"}, {0x4004D009, "47342b47"},
        {0x4004D009, "472b4734"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].node, "/dev/cplink");
        EXPECT_EQ(lines[i].request, want[i].first) << i;
        EXPECT_EQ(lines[i].arg_hex, want[i].second) << i;
    }
}

TEST(CpLoader, RingArguments)
{
    std::vector<uint8_t> control(CP_DIAG_RING_CONTROL_SIZE), slots(4 * CP_DIAG_RING_SLOT_SIZE);
    EXPECT_EQ(diag2sdl(control.data(), slots.data(), 100, CP_DIAG_RING_SLOT_SIZE, "/x"), -1);
    EXPECT_EQ(diag2sdl(control.data(), slots.data(), uint32_t(slots.size()), 0, "/x"), -1);
    EXPECT_EQ(diag2sdl(nullptr, slots.data(), uint32_t(slots.size()), CP_DIAG_RING_SLOT_SIZE, "/x"), -1);
    char id[5];
    cp_image_id_to_str(0x41524249u, id);
    EXPECT_STREQ(id, "ARBI");
}

}  // namespace
