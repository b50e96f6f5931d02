#include <javazolt/javazolt.h>
#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_system.h>

#include "root_fixture.h"

#include <cstring>
#include <string>

namespace {

using KvxSystem = RootTest;

TEST_F(KvxSystem, CompanionAbsentQueriesFail)
{
    android_javazolt_close();
    uint16_t v16 = 77;
    uint32_t v32 = 77;
    EXPECT_EQ(kvxSystemApiGetPrivacyLock(&v16), 0);
    EXPECT_EQ(v16, 0);
    EXPECT_EQ(kvxSystemApiGetCertKey(&v32), 0);
    EXPECT_EQ(kvxSystemApPutCheckPassword("pw", &v16), 0);
    EXPECT_EQ(makeProfile(), 9);
    EXPECT_EQ(kvxSystemApiKWUEnterMode(), 9);
    char out[32] = {};
    EXPECT_EQ(kvxSystemApiKWUGetHalverd(out), 9);
    EXPECT_EQ(getMemoType(), 0);
    EXPECT_EQ(getMultiUserProfilePath(), nullptr);
    EXPECT_EQ(kvxGetUserId(), 0);

    setenv("EMULATED_STORAGE_SOURCE", "/mnt/shell/emulated", 1);
    char *root = GetMassType_RootPath();
    char *backup = kvxGetBackupDir();
    EXPECT_STREQ(root, "/mnt/shell/emulated/0");
    EXPECT_STREQ(backup, "/mnt/shell/emulated/0/_QuenforBnR_/BR");
    kvxMemFree(root);
    kvxMemFree(backup);
    setenv("EMULATED_STORAGE_SOURCE", std::string(70, 'x').c_str(), 1);
    EXPECT_EQ(GetMassType_RootPath(), nullptr);  // does not fit 64 bytes
}

TEST_F(KvxSystem, DateTimeText)
{
    struct {
        const char *text;
        int ok;
        kvxDateTime when;
    } cases[] = {
        {"20240305T101112Z", 1, {2024, 3, 0, 5, 10, 11, 12, 1}},
        {"20240305", 1, {2024, 3, 0, 5, 0, 0, 0, 0}},
        {"20240305t101112", 1, {2024, 3, 0, 5, 10, 11, 12, 0}},
        {"20240305T101112z", 1, {2024, 3, 0, 5, 10, 11, 12, 1}},
        {"20240305T1011129", 1, {2024, 3, 0, 5, 10, 11, 12, 0}},
        {"20240305T10111", 1, {2024, 3, 0, 5, 0, 0, 0, 0}},
        {"20240305T101112Z99", 0, {}},
        {"2024X305", 0, {}},
        {"2024", 0, {}},
        {"", 0, {}},
    };
    for (auto &c : cases) {
        kvxDateTime got = {1, 1, 1, 1, 1, 1, 1, 1};
        kvxDateTime before = got;
        EXPECT_EQ(kvxTextToDateTime(c.text, &got), c.ok) << c.text;
        const kvxDateTime &want = c.ok ? c.when : before;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof(got)), 0) << c.text;
    }
    char text[17];
    kvxDateTime w = {2024, 3, 0, 5, 10, 11, 12, 1};
    kvxDateTimeToText(&w, text);
    EXPECT_STREQ(text, "20240305T101112Z");
    w.utc = 0;
    kvxDateTimeToText(&w, text);
    EXPECT_STREQ(text, "20240305T101112");
}

TEST_F(KvxSystem, ProcAndSysFiles)
{
    char serial[32] = {};
    EXPECT_EQ(kvxSystemApiGetCpuSerial(serial, sizeof(serial)), -1);
    EXPECT_STREQ(serial, "012345678912");
    put("/proc/cpuinfo", "Processor\t: ARMv7\nHardware\t: x\n");
    std::memset(serial, 0, sizeof(serial));
    EXPECT_EQ(kvxSystemApiGetCpuSerial(serial, sizeof(serial)), 0);
    EXPECT_STREQ(serial, "");
    put("/proc/cpuinfo", "Processor\t: ARMv7\nSerial\t\t: 0000abcd12345678\n");
    EXPECT_EQ(kvxSystemApiGetCpuSerial(serial, sizeof(serial)), 16);
    EXPECT_STREQ(serial, "0000abcd12345678");
    char small[8] = {};
    EXPECT_EQ(kvxSystemApiGetCpuSerial(small, sizeof(small)), 7);
    EXPECT_STREQ(small, "0123456");

    int32_t capacity = -1;
    EXPECT_EQ(kvxSystemApiGetBatteryCapacity(&capacity), 0);
    put("/sys/class/power_supply/battery/capacity", "87\n");
    EXPECT_EQ(kvxSystemApiGetBatteryCapacity(&capacity), 1);
    EXPECT_EQ(capacity, 87);

    char *sd = kvxGetExternalSdPath();
    EXPECT_STREQ(sd, "");
    kvxMemFree(sd);
    put("/proc/mounts", "/dev/block/vold/179:33 /mnt/extSdCard vfat rw 0 0\n"
                        "/dev/fuse /storage/extSdCard fuse rw 0 0\n");
    sd = kvxGetExternalSdPath();
    EXPECT_STREQ(sd, "/storage/extSdCard");
    kvxMemFree(sd);
}

TEST(KvxSystemMaps, MessageBoxes)
{
    int loc[][2] = {{2, 4}, {4, 3}, {8, 2}, {16, 10}, {255, 0}, {3, 1}};
    for (auto &p : loc)
        EXPECT_EQ(smldsSmsLocationToMsgBox(p[0]), p[1]) << p[0];
    int box[][2] = {{2, 8}, {3, 4}, {4, 2}, {5, 1}, {9, 1}, {10, 16}, {0, 1}};
    for (auto &p : box)
        EXPECT_EQ(smldsSmsMsgBoxToLocation(p[0]), p[1]) << p[0];
    char *m = kvxSystemApiGetManufacturer();
    char *id = kvxSystemApiGetDeviceId();
    EXPECT_STREQ(m, "Quenfor");
    EXPECT_STREQ(id, "IMEI:000000000000000");
    kvxMemFree(m);
    kvxMemFree(id);
}

}  // namespace
