#include <devinfo/factorycmd.h>
#include <devinfo/pcsyncd.h>

#include "root.h"

#include <cstring>
#include <string>
#include <vector>

namespace fc = devinfo::factorycmd;
namespace pc = devinfo::pcsyncd;

namespace {

const std::string kKeyHex = "000102030405060708090a0b0c0d0e0f";
const std::string kIvHex = "f0e0d0c0b0a090807060504030201000";

std::string unhex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

class Identity : public RootTest {
protected:
    void SetUp() override
    {
        RootTest::SetUp();
        put("/data/misc/radio/mgzc", unhex(kKeyHex));
        put("/data/misc/radio/dakl", unhex(kIvHex));
    }
    // The value zero-padded to 32 bytes, encrypted by the openssl tool.
    void encrypt(const std::string &file, const std::string &value) const
    {
        std::string padded = value;
        padded.resize(32, '\0');
        put("/plain", padded);
        const std::string cmd = "openssl enc -aes-128-cbc -K " + kKeyHex + " -iv " + kIvHex + " -nopad -in " +
                                at("/plain") + " -out " + at("/data/misc/radio/" + file);
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    template <typename F> std::string read(F reader, int flags)
    {
        char out[devinfo::kIdentityOutSize];
        memset(out, 'z', sizeof(out));
        const int n = reader(out, flags);
        if (n == 0)
            return "<none>";
        EXPECT_EQ(size_t(n), strlen(out));
        return out;
    }
};

#if DEVINFO_HAVE_CRYPTO
TEST_F(Identity, EveryFlagWordAndFileOrder)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"ahrh", "356938035643809"}, {"kmem", "450051234567890"}, {"dlnk", "01012345678"},
        {"dakl2", "A0000012345678"},  {"kmem2", "990001234567893"}, {"dlnk2", "0109876543210123456789ABCDEFGHIJ"}};
    for (const auto &[file, value] : files)
        encrypt(file, value);
    struct Case {
        int flags;
        std::vector<std::string> order;  // expected as files are removed one by one
    };
    const Case cases[] = {
        {50, {"356938035643809", "A0000012345678", "990001234567893", "<none>"}},
        {16, {"A0000012345678", "<none>"}},
        {64, {"0109876543210123456789ABCDEFGHIJ", "<none>"}},
        {72, {"01012345678", "0109876543210123456789ABCDEFGHIJ", "<none>"}},
        {8, {"01012345678", "<none>"}},
    };
    for (const Case &c : cases) {
        for (const auto &[file, value] : files)
            encrypt(file, value);
        for (const std::string &expected : c.order) {
            SCOPED_TRACE("flags " + std::to_string(c.flags) + " expecting " + expected);
            EXPECT_EQ(read(fc::identity_read, c.flags), expected);
            EXPECT_EQ(read(pc::identity_read, c.flags), expected);
            // drop the file that answered
            for (const auto &[file, value] : files)
                if (value == expected)
                    remove("/data/misc/radio/" + file);
        }
    }
    // kmem exists for factorycmd only
    encrypt("kmem", "450051234567890");
    EXPECT_EQ(read(fc::identity_read, 4), "450051234567890");
    EXPECT_EQ(read(pc::identity_read, 4), "<none>");
}

TEST_F(Identity, KeyAndVectorComeFromTheDeviceFiles)
{
    encrypt("ahrh", "356938035643809");
    // another key on the device: the same file decrypts to something else
    put("/data/misc/radio/mgzc", unhex("ffeeddccbbaa99887766554433221100"));
    EXPECT_NE(read(fc::identity_read, 2), "356938035643809");
    put("/data/misc/radio/mgzc", unhex(kKeyHex));
    EXPECT_EQ(read(fc::identity_read, 2), "356938035643809");
}

TEST_F(Identity, MissingOrShortKeyOrVectorReportsNoValue)
{
    encrypt("ahrh", "356938035643809");
    struct Case {
        const char *file;
        std::string content;  // empty: removed
    };
    const Case cases[] = {{"/data/misc/radio/mgzc", ""},
                          {"/data/misc/radio/dakl", ""},
                          {"/data/misc/radio/mgzc", unhex(kKeyHex).substr(0, 15)},
                          {"/data/misc/radio/dakl", unhex(kIvHex).substr(0, 8)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string saved = get(c.file);
        if (c.content.empty())
            remove(c.file);
        else
            put(c.file, c.content);
        EXPECT_EQ(read(fc::identity_read, 2), "<none>");
        EXPECT_EQ(read(pc::identity_read, 2), "<none>");
        uint8_t cipher[16] = {}, plain[16] = {1};
        EXPECT_EQ(fc::identity_decrypt(cipher, plain, 16, 0), 0);
        EXPECT_EQ(plain[0], 1);  // nothing written
        put(c.file, saved);
    }
    EXPECT_EQ(read(fc::identity_read, 2), "356938035643809");
}

TEST_F(Identity, TruncatedValueFileDecryptsWholeBlocksOnly)
{
    encrypt("ahrh", "0123456789ABCDEF0123456789");
    const std::string full = get("/data/misc/radio/ahrh");
    put("/data/misc/radio/ahrh", full.substr(0, 20));
    EXPECT_EQ(read(fc::identity_read, 2), "0123456789ABCDEF");
    put("/data/misc/radio/ahrh", full.substr(0, 15));
    EXPECT_EQ(read(fc::identity_read, 2), "<none>");
    EXPECT_EQ(read(pc::identity_read, 2), "<none>");
    put("/data/misc/radio/ahrh", full + std::string(40, 'x'));  // only 32 bytes are read
    EXPECT_EQ(read(pc::identity_read, 2), "0123456789ABCDEF0123456789");
}
#endif

using Customer = RootTest;

TEST_F(Customer, TagText)
{
    const std::string path = "/system/cvp/customer.xml";
    struct Case {
        std::string file;
        const char *expected;  // "-" unchanged
    };
    const Case cases[] = {
        {"<a>\n<SalesCode>QHM</SalesCode>\n<SalesCode>CAA</SalesCode>\n", "QHM"},
        {"  <SalesCode>CBB</SalesCode><Region>LA</Region>\n", "CBB"},
        {"<SalesCode></SalesCode>\n", ""},
        {"<SalesCode>QHM\n</SalesCode>\n", "-"},            // no end tag on that line
        {"<SalesCode>QHM", "-"},                             // nor at end of file
        {"<Other>x</Other>\n", "-"},
        {"<SalesCode>" + std::string(300, 'A') + "</SalesCode>\n", nullptr},  // cut to 199
        {std::string(1100, ' ') + "<SalesCode>CAA</SalesCode>\n", "CAA"},     // a long line in pieces
        {std::string("<SalesCode>Q\0M</SalesCode>\n", 27), "-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.substr(0, 60));
        put(path, c.file);
        for (auto get_customer : {fc::get_customer, pc::get_customer}) {
            char out[200] = "-";
            get_customer("<SalesCode>", "</SalesCode>", out, path.c_str());
            if (c.expected)
                EXPECT_STREQ(out, c.expected);
            else
                EXPECT_EQ(std::string(out), std::string(199, 'A'));
        }
    }
    remove(path);
    char out[200] = "-";
    fc::get_customer("<SalesCode>", "</SalesCode>", out, path.c_str());
    EXPECT_STREQ(out, "-");
}

TEST_F(Customer, SalesClassAndFlags)
{
    struct Case {
        const char *code;
        int factorycmd, pcsyncd;
    };
    const Case cases[] = {{"QHM", 1, 1},   {"CAA", 2, 2},     {"CBD", 3, 3},   {"CCC", 6, 6},
                          {"CDA", 7, 0},   {"CDD", 10, 0},    {"CEA", 101, 101}, {"CEG", 107, 107},
                          {"CFA", 108, 0}, {"CFB", 109, 0},   {"XYZ", 0, 0},   {"QH", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        put("/system/cvp/customer.xml", std::string("<SalesCode>") + c.code +
                                            "</SalesCode>\n<Region>LA</Region>\n<Country>ORVANIA</Country>\n");
        fc::init_Feature();
        EXPECT_EQ(fc::sales_class(), c.factorycmd);
        EXPECT_EQ(fc::region_flag(), 1);
        EXPECT_EQ(fc::country_flag(), 1);
        EXPECT_EQ(pc::kvxGetSalesClass(), c.pcsyncd);
        EXPECT_EQ(pc::kvxGetCountryFlag(), 1);
    }
    remove("/system/cvp/customer.xml");
    fc::init_Feature();
    EXPECT_EQ(fc::sales_class(), 0);
    EXPECT_EQ(fc::region_flag(), 0);
    EXPECT_EQ(fc::country_flag(), 0);
    EXPECT_EQ(pc::kvxGetCountryFlag(), 0);
}

using Battery = RootTest;

TEST_F(Battery, Table)
{
    struct Case {
        std::string capacity;
        int level, mv;  // -1: no result
    };
    const Case cases[] = {
        {"100\n", 6, 4210}, {"95\n", 6, 4150}, {"80\n", 5, 4020}, {"70\n", 5, 4020}, {"65\n", 4, 3900},
        {"50\n", 4, 3900},  {"45\n", 3, 3800}, {"30\n", 3, 3800}, {"25\n", 2, 3700}, {"15\n", 1, 3640},
        {"5\n", 1, 3640},   {"4\n", 0, 3600},  {"0\n", 0, 3600},  {"05\n", -1, 0},   {"ab\n", -1, 0},
        {"", -1, 0},        {"12345\n", -1, 0}, {std::string(100, '9'), -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.capacity);
        put("/sys/class/power_supply/battery/capacity", c.capacity);
        char buffer[64];
        memcpy(buffer, "AT+BATGETLEVEL?", 15);
        ASSERT_EQ(fc::dr_process_battery_level(buffer, 15), 43);
        std::string expected = "\r\nBATGETLEVEL=3 VOLT=3800mV\r";
        if (c.level >= 0) {
            expected[14] = char('0' + c.level);
            expected.replace(21, 4, std::to_string(c.mv));
        }
        EXPECT_EQ(std::string(buffer + 15, 28), expected);
        int level = 77, mv = 77;
        EXPECT_EQ(pc::kvxSystemApiKWUGetBatterylevel(&level, &mv), 1);
        EXPECT_EQ(level, c.level >= 0 ? c.level : 77);
        EXPECT_EQ(mv, c.level >= 0 ? c.mv : 77);
    }
    remove("/sys/class/power_supply/battery/capacity");
    char buffer[64];
    EXPECT_EQ(fc::dr_process_battery_level(buffer, 0), 28);
    EXPECT_EQ(std::string(buffer, 28), "\r\nBATGETLEVEL=3 VOLT=3800mV\r");
    int level = 77, mv = 77;
    EXPECT_EQ(pc::kvxSystemApiKWUGetBatterylevel(&level, &mv), 0);
    EXPECT_EQ(level, 77);
}

using SizeCheck = RootTest;

const char kDf[] = "Filesystem               Size     Used     Free   Blksize\n"
                   "/data                    1.9G   402.1M     1.5G   4096\n"
                   "/system                795.9M   600.0M   195.9M   4096\n";

TEST_F(SizeCheck, TextOfTwoFileSystems)
{
    program("df", std::string("printf '") + kDf + "'\n");
    char buffer[2100];
    memcpy(buffer, "AT+SIZECHECK=", 13);
    const int n = fc::dr_process_size_check(buffer, 13);
    const std::string expected = "Filesystem:Size:Used:Free:Blksize;/data:1.9G:402.1M:1.5G:4096;"
                                 "/system:795.9M:600.0M:195.9M:4096";
    EXPECT_EQ(std::string(buffer + 13), expected);
    EXPECT_EQ(n, 13 + int(expected.size()));
    EXPECT_NE(get("/exec.log").find("df\n"), std::string::npos);
}

TEST_F(SizeCheck, TextCases)
{
    struct Case {
        std::string output;
        std::string expected;
    };
    // a 100-byte line: 20 of them are 2000 bytes, one too many
    const std::string line100 = std::string(95, 'a') + " 123\n";
    const std::string seg100 = std::string(95, 'a') + ":123;";
    std::string twenty, nineteen;
    for (int i = 0; i < 20; ++i)
        twenty += line100;
    for (int i = 0; i < 19; ++i)
        nineteen += seg100;
    nineteen.pop_back();
    std::string pieces;
    for (int i = 0; i < 7; ++i)
        pieces += std::string(255, 'b') + ";";
    pieces.pop_back();
    const Case cases[] = {
        {"", ""},
        {"\n", ""},
        {"  lead  two\n", ":lead:two"},
        {"trail   \nnext\n", "trail:;next"},
        {"no line feed", "no:line:feed"},
        {twenty, nineteen},
        {std::string(1999, 'b'), pieces},  // 255-byte pieces; the eighth would cross the bound
        {std::string(300, 'c') + "\n", std::string(255, 'c') + ";" + std::string(45, 'c')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.substr(0, 40));
        FILE *f = fmemopen(const_cast<char *>(c.output.data()), c.output.size(), "r");
        if (c.output.empty())
            f = fmemopen(nullptr, 1, "r");
        ASSERT_NE(f, nullptr);
        char out[devinfo::kSizeCheckTextMax + 1];
        const size_t n = fc::size_check_text(f, out);
        fclose(f);
        EXPECT_EQ(std::string(out, n), c.expected);
        EXPECT_LE(n, devinfo::kSizeCheckTextMax);
    }
}

TEST_F(SizeCheck, RecordsAndCount)
{
    program("df", std::string("printf '") + kDf + "'\n");
    ASSERT_EQ(pc::kvxSystemApiKwuGetFileSystemCount(), 2);
    devinfo::SizeCheckRecord records[2];
    ASSERT_EQ(pc::kvxSystemApiKWUGetSizeCheck(records, 2), 1);
    EXPECT_STREQ(records[0].name, "/data");
    EXPECT_EQ(records[0].total_kb, 1992294u);  // 1.9 as a float, times 1048576
    EXPECT_EQ(records[0].used_kb, 411750u);
    EXPECT_EQ(records[0].free_kb, 1572864u);
    EXPECT_EQ(records[0].block_size, 4096u);
    EXPECT_STREQ(records[1].name, "/system");
    EXPECT_EQ(records[1].total_kb, 815001u);
    EXPECT_EQ(records[1].used_kb, 614400u);
    EXPECT_EQ(records[1].free_kb, 200601u);

    struct Case {
        std::string output;
        size_t records;
        uint32_t total, block;
    };
    const Case cases[] = {
        {"Filesystem Size\n/a 12K 1 2 512\n", 1, 12, 512},
        {"/a 7 1 2 -5\n", 1, 0, 0},                        // no unit: 0
        {"/a 9999999G 1 2 99999999999\n", 1, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"/a nanG\n", 1, 0, 0},
        {"/only\n/b 1K\n/c 2K\n", 2, 0, 0},                // more lines than room
        {"garbage\x01\xff \n", 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        FILE *f = fmemopen(const_cast<char *>(c.output.data()), c.output.size(), "r");
        devinfo::SizeCheckRecord r[2];
        memset(r, 0x55, sizeof(r));
        EXPECT_EQ(pc::size_check_records(f, r, 2, nullptr), c.records);
        fclose(f);
        EXPECT_EQ(r[0].total_kb, c.total);
        EXPECT_EQ(r[0].block_size, c.block);
    }
}

TEST_F(SizeCheck, NoDf)
{
    char buffer[64] = "x";
    EXPECT_EQ(fc::dr_process_size_check(buffer, 1), 0);
    EXPECT_EQ(pc::kvxSystemApiKwuGetFileSystemCount(), 0);
    devinfo::SizeCheckRecord r[1];
    EXPECT_EQ(pc::kvxSystemApiKWUGetSizeCheck(r, 1), 0);
}

}  // namespace

namespace {

using Marker = RootTest;

TEST_F(Marker, PresentAndDeleted)
{
    EXPECT_EQ(fc::lumo_wifi_marker_present(), 0);
    EXPECT_EQ(pc::lumo_wifi_marker_delete(), 0);  // nothing there
    put("/data/data/com.qnf.android.app.lumowifi/lumowifi.dat", "");
    EXPECT_EQ(fc::lumo_wifi_marker_present(), 1);
    EXPECT_EQ(pc::lumo_wifi_marker_delete(), 0);
    EXPECT_EQ(fc::lumo_wifi_marker_present(), 0);
}

}  // namespace
