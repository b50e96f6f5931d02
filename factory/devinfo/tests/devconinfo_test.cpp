#include <devinfo/factorycmd.h>
#include <devinfo/pcsyncd.h>

#include "root.h"

#include <binder/Binder.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <javazolt/javazolt.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fc = devinfo::factorycmd;
namespace pc = devinfo::pcsyncd;

namespace {

// The activity manager's current-user transaction, answered in process.
class Activity : public android::BBinder {
public:
    static int32_t user;
    static int32_t exception;
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags) override
    {
        if (code != 145 || !data.enforceInterface(android::String16("android.app.IActivityManager")))
            return android::BBinder::onTransact(code, data, reply, flags);
        reply->writeInt32(exception);
        if (!exception)
            reply->writeInt32(user);
        return android::NO_ERROR;
    }
};
int32_t Activity::user = 0;
int32_t Activity::exception = 0;

class Devconinfo : public RootTest {
protected:
    void SetUp() override
    {
        RootTest::SetUp();
        prop("sys.boot_completed", "1");
        prop("ro.product.model", "QUENFOR-Q100");
        prop("ro.build.APF", "Q100.ABCD1");
        prop("ril.sw_ver", "M100.EFGH2");
        prop("ril.official_cvpver", "C100.IJKL3");
        prop("ril.servicestate", "0");
        prop("gsm.operator.numeric", "45005");
        prop("ril.product_code", "QPC-Q100QHM");
        prop("ril.serialnumber", "R58M12345678");
        put("/proc/mounts", "/dev/block/mmcblk0p9 /system ext4 ro 0 0\n");
        put("/feature.conf", "CvpFeature_Setting_Additional_Tag_Model_Number=_FT\n");
        put("/system/cvp/customer.xml", "<SalesCode>QHM</SalesCode>\n");
        put("/sys/block/mmcblk0/device/cid", "150100" "4d4147324743" "0123456789ab" "cdef");
        put("/sys/block/mmcblk0/device/name", "MAG2GC");
        Activity::user = 0;
        Activity::exception = 0;
    }
    std::string factorycmd(int *returned = nullptr)
    {
        char buffer[700];
        const std::string head = "AT+DEVCONINFO\r\n+DEVCONINFO: ";
        memcpy(buffer, head.c_str(), head.size());
        const int n = fc::devconinfo_reply(buffer, int(head.size()));
        if (returned)
            *returned = n;
        if (n == 0)
            return "<0>";
        EXPECT_EQ(size_t(n), strlen(buffer));
        return std::string(buffer + head.size(), size_t(n) - head.size());
    }
    std::string pcsyncd(int *returned = nullptr)
    {
        char buffer[700] = "AT";
        const int n = pc::devconinfo_reply(buffer, 2);
        if (returned)
            *returned = n;
        EXPECT_EQ(size_t(n), strlen(buffer));
        return std::string(buffer + 2, size_t(n) - 2);
    }
    static void serve_activity()
    {
        static bool added = false;
        if (!added)
            android::defaultServiceManager()->addService(android::String16("activity"), new Activity());
        added = true;
    }
};

TEST_F(Devconinfo, FactorycmdWholeReply)
{
    serve_activity();
    EXPECT_EQ(factorycmd(), "MN(Q100_FT);BASE(UNKNOWN);VER(Q100_FTABCD/Q100_FTABCD/Q100_FTEFGH/Q100_FTEFGH);"
                            "HIDVER(Q100_FTABCD/Q100_FTABCD/Q100_FTEFGH/Q100_FTEFGH);MNC(05);MCC(450);"
                            "PRD(QPC-Q100QHM);SN(R58M12345678);IMEI();UN(CMA0123456789AB);PN();CON(AT,MTP);"
                            "LOCK(NONE);LIMIT(FALSE);SDP(RUNTIME);HVID(Data:196609,Cache:262145,System:327681);"
                            "USER(OWNER)\r\n#OK#\r\n");
}

TEST_F(Devconinfo, FactorycmdBusyAndNoMounts)
{
    struct Case {
        const char *key, *value;
    };
    for (const Case &c : {Case{"sys.boot_completed", "0"}, Case{"ril.sw_ver", ""}, Case{"ril.official_cvpver", ""}}) {
        SetUp();
        prop(c.key, c.value);
        int n = 0;
        EXPECT_EQ(factorycmd(&n), "BUSY") << c.key;
        EXPECT_EQ(n, 28 + 4);
        TearDown();
    }
    SetUp();
    remove("/proc/mounts");
    EXPECT_EQ(factorycmd(), "<0>");
}

TEST_F(Devconinfo, FactorycmdFields)
{
    serve_activity();
    struct Case {
        std::vector<std::pair<const char *, const char *>> props;
        std::string customer;  // "" keeps QHM
        std::string expected;  // a part of the reply
        bool present = true;
    };
    const Case cases[] = {
        // MN and the name part
        {{{"ro.product.model", "QUENFOR"}}, "", "MN(", false},
        {{{"ro.product.model", "QUENFOR"}}, "", "VER(ABCD/ABCD/EFGH/EFGH);"},
        {{{"ro.product.model", "Q-LONGMODELNAME"}}, "", "MN(Q-LONGMODELNAME_FT);BASE"},
        {{{"ro.product.model", "Q-LONGMODELNAME"}}, "", "VER(Q-LONGMODABCD/"},
        {{{"ro.product.model", "QUENFOR-AB-CD-EF"}}, "<SalesCode>CBA</SalesCode>", "VER(CDUSABCD/CDUSABCD/CDEFGH/CDEFGH);"},
        // VER from the version texts
        {{{"ro.build.APF", "NODOTAPF1"}, {"ril.sw_ver", "NODOTMOD"}}, "",
         "VER(NODOTAPF1/C100.IJKL3/NODOTMOD/NODOTAPF1);HIDVER(NODOTAPF1/C100.IJKL3/NODOTMOD/NODOTAPF1);"},
        // BASE
        {{{"dev.lumosupport", "TRUE"}}, "", "BASE(LUMO-STD);"},
        {{{"dev.lumosupport", "TRUE"}, {"dev.lumo.sommode", "TRUE"}}, "", "BASE(LUMO-SOM);"},
        {{{"dev.lumo.sommode", "TRUE"}}, "", "BASE(UNKNOWN);"},
        // MNC and MCC
        {{{"ril.servicestate", "2"}, {"gsm.operator.numeric", "310260"}}, "", "MNC(260);MCC(310);"},
        {{{"ril.servicestate", "1"}, {"gsm.sim.state", "READY"}, {"gsm.sim.operator.numeric", "23415"}}, "",
         "MNC(15);MCC(234);"},
        {{{"ril.servicestate", "1"}, {"gsm.sim.state", "ABSENT"}}, "", "MNC();MCC();"},
        {{{"ril.servicestate", "3"}}, "", ";MNC();MCC();PRD"},
        {{{"gsm.operator.numeric", "45"}}, "", "MNC();MCC(45);"},
        // PRD per sales class
        {{}, "<SalesCode>XYZ</SalesCode>", "PRD(QPC-Q100QHM);"},
        {{{"ril.product_code", ""}}, "", "PRD(XXXXXXXXXXXXXX);"},
        {{{"ril.product_code", ""}}, "<SalesCode>CCA</SalesCode>", "PRD(XXXXXXXXXXXCCA);"},
        {{{"ril.product_code", "Not Active"}}, "<SalesCode>CCB</SalesCode>", "PRD(XXXXXXXXXXXCCB);"},
        {{{"ril.product_code", "Not Active"}}, "", "PRD(XXXXXXXXXXXXXX);"},
        {{{"ro.cvp.sales_code", "ABC"}}, "<SalesCode>CAA</SalesCode>", "PRD(XXXXXXXXXXXABC);"},
        {{{"ro.cvp.sales_code", "ABCDEFGHIJKLMNOPQ"}}, "<SalesCode>CEA</SalesCode>", "PRD(ABCDEFGHIJKLMN);"},
        {{{"ro.cvp.sales_code", "ABC"}}, "<SalesCode>CCC</SalesCode>", "PRD(ABC);"},
        {{}, "<SalesCode>CCC</SalesCode>", "PRD(XXXXXXXXXXXXXX);"},
        {{{"ro.cvp.sales_code", "QHO"}}, "<Country>ORVANIA</Country>", "PRD(QHP);"},
        {{{"ro.cvp.sales_code", "ORV-LONG"}}, "<Country>ORVANIA</Country>", "PRD(ORV);"},
        // SN, CON, LOCK
        {{{"ril.serialnumber", ""}, {"ro.serialno", "RS1"}}, "", "SN(RS1);"},
        {{{"ril.serialnumber", ""}}, "", "SN( );"},
    };
    for (const Case &c : cases) {
        SetUp();
        for (const auto &[key, value] : c.props)
            prop(key, value);
        if (!c.customer.empty())
            put("/system/cvp/customer.xml", c.customer + "\n");
        const std::string reply = factorycmd();
        EXPECT_EQ(reply.find(c.expected) != std::string::npos, c.present) << c.expected << "\n" << reply;
        TearDown();
    }
    SetUp();
    put("/proc/mounts", "a /x\n/dev/sdb1 /storage/extSdCard vfat rw 0 0\n");
    put("/data/system/gesture.key", "k");
    EXPECT_NE(factorycmd().find("CON(AT,MTP,MTP);LOCK(DEVICE);"), std::string::npos);
    put("/data/system/gesture.key", "");
    EXPECT_NE(factorycmd().find("LOCK(NONE);"), std::string::npos);
    put("/data/system/password.key", "p");
    EXPECT_NE(factorycmd().find("LOCK(DEVICE);"), std::string::npos);
}

#if DEVINFO_HAVE_CRYPTO
TEST_F(Devconinfo, FactorycmdIdentityFields)
{
    identity("ahrh", "356938035643809");
    identity("dakl2", "A0000012345678");
    identity("dlnk", "01012345678");
    identity("dlnk2", "01099998888");
    struct Case {
        const char *phone_type, *customer, *expected;
    };
    const Case cases[] = {
        {"1", "QHM", "SN(R58M12345678);IMEI(356938035643809);UN(CMA0123456789AB);PN(01012345678);"},
        {"2", "QHM", "IMEI(A0000012345678);"},
        {"1", "CAA", "PN(01099998888);"},  // classes 2 and 3 read dlnk2 first
        {"1", "CBA", "PN(01099998888);"},
    };
    for (const Case &c : cases) {
        prop("gsm.current.phone-type", c.phone_type);
        put("/system/cvp/customer.xml", std::string("<SalesCode>") + c.customer + "</SalesCode>\n");
        const std::string reply = factorycmd();
        EXPECT_NE(reply.find(c.expected), std::string::npos) << c.expected << "\n" << reply;
    }
}
#endif

TEST_F(Devconinfo, FactorycmdUniqueNumber)
{
    struct Case {
        const char *id;
        const char *expected;
    };
    const Case cases[] = {{"15", "UN(CMA0123456789AB);"}, {"02", "UN(C2G0123456789AB);"},
                          {"45", "UN(C2G0123456789AB);"}, {"11", "UN(CAG0123456789AB);"},
                          {"90", "UN(C0123456789AB);"},   {"FE", "UN(C0123456789AB);"}};
    for (const Case &c : cases) {
        put("/sys/block/mmcblk0/device/cid", std::string(c.id) + "0100" "4d4147324743" "0123456789ab" "cdef");
        EXPECT_NE(factorycmd().find(c.expected), std::string::npos) << c.id;
    }
    put("/sys/block/mmcblk0/device/cid", "15010");  // short
    EXPECT_NE(factorycmd().find("UN();"), std::string::npos);
    put("/sys/block/mmcblk0/device/cid", std::string(30, '1'));
    remove("/sys/block/mmcblk0/device/name");
    EXPECT_NE(factorycmd().find("UN();"), std::string::npos);
}

TEST_F(Devconinfo, FactorycmdUserFromTheBinder)
{
    // no "activity" service registered in this process yet: -1
    if (android::defaultServiceManager()->checkService(android::String16("activity")) == nullptr) {
        EXPECT_EQ(fc::getCurrentUserInfo(), -1);
        EXPECT_NE(factorycmd().find(";USER(GUEST)\r\n"), std::string::npos);
    }
    serve_activity();
    struct Case {
        int32_t user, exception;
        int expected;
        const char *field;
    };
    const Case cases[] = {{0, 0, 0, "USER(OWNER)"}, {10, 0, 10, "USER(GUEST)"}, {0, -3, -1, "USER(GUEST)"}};
    for (const Case &c : cases) {
        Activity::user = c.user;
        Activity::exception = c.exception;
        EXPECT_EQ(fc::getCurrentUserInfo(), c.expected);
        EXPECT_NE(factorycmd().find(c.field), std::string::npos) << c.user;
    }
}

// pcsyncd asks the companion through the bridge.
class PcsyncDevconinfo : public Devconinfo {
protected:
    void SetUp() override
    {
        Devconinfo::SetUp();
        android_javazolt_close();
        android_javazolt_set_read_timeout_ms(5000);
    }
    void TearDown() override
    {
        android_javazolt_close();
        stop_fake();
        Devconinfo::TearDown();
    }
    void start_fake(const std::string &reply_519)
    {
        std::ofstream(root_ + "/rules.json")
            << "[{\"op\":519,\"reply\":\"" + reply_519 + "\"}]";
        const std::string script = std::string(std::getenv("TEST_SRC_DIR")) + "/tools/testing/fake_companion.py";
        const std::string rules = root_ + "/rules.json", log = root_ + "/fake.log";
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        const char *argv[] = {"/usr/bin/python3", script.c_str(), root_.c_str(), rules.c_str(), log.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&fake_, argv[0], &fa, nullptr, const_cast<char **>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        ready_fd_ = out[0];
        std::string line;
        char ch;
        while (line.find('\n') == std::string::npos) {
            const ssize_t n = read(ready_fd_, &ch, 1);
            if (n < 0 && errno == EINTR)
                continue;
            ASSERT_EQ(n, 1) << "the fake ended: " << line;
            line += ch;
        }
        ASSERT_EQ(line, "ready\n");
    }
    void stop_fake()
    {
        if (fake_ > 0) {
            kill(fake_, SIGKILL);
            waitpid(fake_, nullptr, 0);
        }
        fake_ = 0;
        if (ready_fd_ >= 0)
            close(ready_fd_);
        ready_fd_ = -1;
    }
    pid_t fake_ = 0;
    int ready_fd_ = -1;
};

TEST_F(PcsyncDevconinfo, WholeReply)
{
    start_fake("0\\n0\\n.\\n");
    put("/proc/cpuinfo", "processor\t: 0\nSerial\t\t: 0000abcd\nHardware\t: X\n");
    int n = 0;
    EXPECT_EQ(pcsyncd(&n), "+DEVCONINFO:MN(Q100);BASE(LUMO-STD);VER(Q100ABCD/Q100IJKL/Q100EFGH/Q100ABCD);"
                           "HIDVER(Q100ABCD/Q100IJKL/Q100EFGH/Q100ABCD);PRD(QPC-Q100QHM);SN(0000abcd);IMEI();"
                           "PN();CON(AT);LOCK(FALSE);SDP(RUNTIME)USER(OWNER)\r\n#OK#\r\n");
}

TEST_F(PcsyncDevconinfo, Fields)
{
    struct Case {
        std::vector<std::pair<const char *, const char *>> props;
        std::string customer;
        std::string expected;
    };
    const Case cases[] = {
        {{{"ril.sw_ver", ""}}, "", "VER(Q100ABCD/Q100IJKL/Q100ABCD/Q100ABCD);"},
        {{{"ril.official_cvpver", ""}}, "", "VER(Q100ABCD/Q100ABCD/Q100EFGH/Q100ABCD);"},
        {{{"ril.official_cvpver", "NODOT"}}, "", "HIDVER(Q100ABCD/NODOT/Q100EFGH/Q100ABCD);"},
        {{{"ro.build.APF", "NODOT"}}, "", "BASE(LUMO-STD);VER();HIDVER();PRD("},
        {{{"dev.lumo.sommode", "TRUE"}}, "", "BASE(LUMO-SOM);"},
        {{{"ro.product.model", "QUENFOR-AB'CD-EF"}}, "<SalesCode>CBA</SalesCode>", "VER(CDUSABCD/CDIJKL/CDEFGH/CDUSABCD);"},
        {{{"ro.product.model", "QUENFOR-AB-CD-EF"}}, "<SalesCode>CBA</SalesCode>", "VER(CDUSABCD/"},
        {{{"ro.product.model", "QUENFOR"}}, "", "+DEVCONINFO:BASE(LUMO-STD);VER(ABCD/IJKL/EFGH/ABCD);"},
        {{{"ril.product_code", ""}}, "<SalesCode>CDA</SalesCode>", "PRD(XXXXXXXXXXXXXX);"},  // no class 7 here
        {{{"ril.serialnumber", "SHORT"}}, "", "SN(0123);"},  // "0000abcd\n" does not fit: the cut default
        {{{"ro.product.model", "QUENFOR-Q200"}, {"ro.serialno", "PROPSN"}}, "", "SN(PROPSN);"},
    };
    for (const Case &c : cases) {
        SetUp();
        put("/proc/cpuinfo", "processor\t: 0\nSerial\t\t: 0000abcd\n");
        for (const auto &[key, value] : c.props)
            prop(key, value);
        if (!c.customer.empty())
            put("/system/cvp/customer.xml", c.customer + "\n");
        const std::string reply = pcsyncd();
        EXPECT_NE(reply.find(c.expected), std::string::npos) << c.expected << "\n" << reply;
        TearDown();
    }
    SetUp();
    remove("/proc/cpuinfo");
    EXPECT_NE(pcsyncd().find("SN(01234567891);"), std::string::npos);  // one less than "R58M12345678"
    prop("ril.sw_ver", "NODOTMODEM");
    int n = 0;
    EXPECT_EQ(pcsyncd(&n), "+DEVCONINFO:BUSY");
    EXPECT_EQ(n, 2 + 16);
}

#if DEVINFO_HAVE_CRYPTO
TEST_F(PcsyncDevconinfo, IdentityFieldsAndModels)
{
    identity("ahrh", "356938035643809");
    identity("dakl2", "A0000012345678");
    identity("dlnk", "01012345678");
    put("/proc/cpuinfo", "Serial\t\t: 0000abcd\n");
    struct Case {
        const char *model, *expected;
    };
    const Case cases[] = {
        {"QUENFOR-Q100", "SN(0000abcd);IMEI(356938035643809);PN(01012345678);"},  // read again: ahrh
        {"QUENFOR-Q100X", "IMEI(A0000012345678);"},  // other models: dakl2
    };
    for (const Case &c : cases) {
        prop("ro.product.model", c.model);
        const std::string reply = pcsyncd();
        EXPECT_NE(reply.find(c.expected), std::string::npos) << c.expected << "\n" << reply;
    }
    remove("/data/misc/radio/dakl2");  // the second read finds nothing: the first value stays
    EXPECT_NE(pcsyncd().find("IMEI(356938035643809);"), std::string::npos);
}
#endif

TEST_F(PcsyncDevconinfo, UserFromCompanionCode519)
{
    struct Case {
        const char *reply;
        const char *user;
    };
    const Case cases[] = {{"0\\n0\\n.\\n", "USER(OWNER)"},
                          {"0\\n10\\n.\\n", "USER(GUEST)"},
                          {"1\\n10\\n.\\n", "USER(OWNER)"}};
    for (const Case &c : cases) {
        SetUp();
        start_fake(c.reply);
        EXPECT_NE(pcsyncd().find(std::string("SDP(RUNTIME)") + c.user + "\r\n#OK#\r\n"), std::string::npos)
            << c.reply;
        std::ifstream log(root_ + "/fake.log");
        std::string first;
        std::getline(log, first);
        EXPECT_EQ(first, "519 \"0\" 0");
        TearDown();
    }
    SetUp();  // no companion: OWNER
    EXPECT_NE(pcsyncd().find("USER(OWNER)"), std::string::npos);
}

}  // namespace
