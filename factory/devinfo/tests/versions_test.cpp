#include <devinfo/factorycmd.h>

#include "root.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace fc = devinfo::factorycmd;

namespace {

class Versions : public RootTest {
protected:
    std::string swver()
    {
        char buffer[300] = "AT";
        const int n = fc::software_version(buffer, 2);
        EXPECT_EQ(size_t(n), strlen(buffer));
        return buffer + 2;
    }
    std::string hidver()
    {
        char buffer[300];
        const int n = fc::hidden_version(buffer, 0);
        EXPECT_EQ(size_t(n), strlen(buffer));
        return buffer;
    }
};

TEST_F(Versions, EveryRowOfTheTable)
{
    struct Case {
        const char *apf, *phone, *cvp, *cnt;  // cnt null: no contents file
        const char *expected;
    };
    const Case cases[] = {
        // CVP and CNT
        {"ABCDEFGHIJK", "PHONE1", "ABCCVP", "CNT\n", "ABCDEFGHIJK/ABCCVP/PHONE1/CNT"},
        {"ABCDEFGHIJK", "", "ABCCVP", "CNT", "ABCDEFGHIJK/ABCCVP//CNT"},
        {"", "PHONE1", "ABCCVP", "CNT", "/ABCCVP/PHONE1/CNT"},
        {"", "", "ABCCVP", "CNT", "/ABCCVP/CNT"},
        // CVP without CNT
        {"ABCDEFGHIJK", "PHONE1", "ABCCVP", nullptr, "ABCDEFGHIJK/ABCCVP/PHONE1/ABCDEFGHIJK"},
        {"ABCDEFGHIJK", "", "ABCCVP", nullptr, "ABCDEFGHIJK/ABCCVP//ABCDEFGHIJK"},
        {"", "PHONE1", "ABCCVP", nullptr, "/ABCCVP/PHONE1/"},
        {"", "", "ABCCVP", nullptr, "/ABCCVP//"},
        // CNT without CVP
        {"ABCDEFGHIJK", "PHONE1", "", "CNT\n", "ABCDEFGHIJK/ABCDEFXGHIJKX/PHONE1/CNT"},
        {"ABCDEFGHIJK", "", "", "CNT\n", "ABCDEFGHIJK/ABCDEFXGHIJKX//CNT"},
        {"", "PHONE1", "", "CNT", "//PHONE1/CNT"},
        {"", "", "", "CNT", "///CNT"},
        {"", "", "", "", "///"},  // an empty contents file is present
        // neither
        {"ABCDEFGHIJK", "PHONE1", "", nullptr, "ABCDEFGHIJK/ABCDEFXGHIJK/PHONE1/ABCDEFGHIJK"},
        {"ABCDEFGHIJK", "", "", nullptr, "ABCDEFGHIJK/ABCDEFXGHIJK//ABCDEFGHIJK"},
        {"", "PHONE1", "", nullptr, "//PHONE1/"},
        {"", "", "", nullptr, "///"},
        {"ABCDE", "", "", nullptr, "ABCDE///ABCDE"},  // too short for APF-X
        {"ABCDEF", "", "", nullptr, "ABCDEF/AXBCDEF//ABCDEF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.apf) + "|" + c.phone + "|" + c.cvp + "|" + (c.cnt ? c.cnt : "-"));
        prop("ro.build.APF", c.apf);
        prop("ril.sw_ver", c.phone);
        prop("ril.official_cvpver", c.cvp);
        if (c.cnt)
            put("/system/CONTENTS_QNF.txt", c.cnt);
        else
            remove("/system/CONTENTS_QNF.txt");
        EXPECT_EQ(swver(), c.expected);
        EXPECT_EQ(hidver(), c.expected);
    }
}

TEST_F(Versions, RegionUsesApprovedValuesHiddenDoesNot)
{
    put("/system/cvp/customer.xml", "<Region>LA</Region>\n");
    prop("ro.build.APF", "ABCDEFGHIJK");
    prop("ril.sw_ver", "PHONE1");
    prop("ril.official_cvpver", "CVP1");
    prop("ril.approved_codever", "APPROVED01");
    prop("ril.approved_modemver", "none-yet");  // "none..." keeps the plain value
    prop("ril.approved_cvpver", "CVP2");
    EXPECT_EQ(swver(), "ABCDEFGHIJK/CVP1/PHONE1/ABCDEFGHIJK");  // before init_Feature the flag is 0
    fc::init_Feature();
    ASSERT_EQ(fc::region_flag(), 1);
    EXPECT_EQ(swver(), "APPROVED01/CVP2/PHONE1/APPROVED01");
    EXPECT_EQ(hidver(), "ABCDEFGHIJK/CVP1/PHONE1/ABCDEFGHIJK");
    put("/system/.configure.txt", "HIDDEN/TEXT\n");
    EXPECT_EQ(hidver(), "HIDDEN/TEXT");
    put("/system/.configure.txt", std::string(400, 'h'));
    EXPECT_EQ(hidver(), std::string(255, 'h'));
}

TEST_F(Versions, UniqueNumberPerManufacturer)
{
    const std::string tail = "0123456789abcdefgh" "1a2b3c4d5e6f" "99";  // characters 19 to 30: 1a2b3c4d5e6f
    struct Case {
        const char *id;
        const char *expected;
    };
    const Case cases[] = {{"15", "CAB1A2B3C4D5E6F"}, {"02", "CDE1A2B3C4D5E6F"}, {"45", "CDE1A2B3C4D5E6F"},
                          {"11", "CBC1A2B3C4D5E6F"}, {"90", "CBC1A2B3C4D5E6F"}, {"FE", "CEF1A2B3C4D5E6F"},
                          {"fe", "CEF1A2B3C4D5E6F"}, {"77", "C"}};
    put("/sys/block/mmcblk0/device/name", "ABCDEF\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        put("/sys/block/mmcblk0/device/cid", c.id + tail.substr(2));
        char out[20] = {};
        fc::get_hex_string_unique_number(out);
        EXPECT_STREQ(out, c.expected);
    }
    remove("/sys/block/mmcblk0/device/cid");
    char out[20] = "same";
    fc::get_hex_string_unique_number(out);
    EXPECT_STREQ(out, "same");
    put("/sys/block/mmcblk0/device/cid", "15");  // short CID, no name
    remove("/sys/block/mmcblk0/device/name");
    fc::get_hex_string_unique_number(out);
    EXPECT_STREQ(out, "C");
}

TEST_F(Versions, HeaderRecordByteByByte)
{
    prop("ro.product.model", "QUENFOR-Q100-LONGER-THAN-TWENTY-BYTES");
    prop("ro.build.APF", "APF.VERSION.0123456789XYZ");
    put("/nvd/imei/rgc_code.dat", "QHMX");
    put("/sys/block/mmcblk0/device/cid", "15" "0123456789abcdef" "1a2b3c4d5e6f" "9900");
    put("/sys/block/mmcblk0/device/name", "ABCDEF");
    uint8_t record[fc::kHeaderInfoRecordSize];
    fc::build_header_info_record(record);
    uint8_t expected[250] = {0x7F, 0xAA, 0xAF, 0x7E};
    memcpy(expected + 4, "Q100-LONGER-THAN-TWE", 20);
    for (int at : {24, 72, 86, 170, 190, 210})
        expected[at] = 0xAA, expected[at + 1] = 0x55;
    memcpy(expected + 64, "QHM", 3);
    memcpy(expected + 110, "APF.VERSION.01234567", 20);
    expected[130] = 0x15;
    memcpy(expected + 140, "ABCDEF", 6);
    memcpy(expected + 150, "CAB1A2B3C4D5E6F", 15);
    for (size_t i = 0; i < 250; ++i)
        EXPECT_EQ(record[i], expected[i]) << "offset " << i;

    char buffer[600];
    memcpy(buffer, "AT+HEADINFO=1,0", 15);
    ASSERT_EQ(fc::dr_process_headinfo(buffer, 15, "1,0"), 15 + 512);
    std::string hex;
    for (uint8_t b : expected) {
        char two[3];
        snprintf(two, sizeof(two), "%02X", b);
        hex += two;
    }
    EXPECT_EQ(std::string(buffer + 15), "+HEADINFO:1," + hex);
    EXPECT_EQ(hex.substr(0, 8), "7FAAAF7E");

    // nothing on the device: the fixed bytes only
    std::filesystem::remove_all(at("/sys"));
    std::filesystem::remove_all(at("/nvd"));
    prop("ro.product.model", "");
    prop("ro.build.APF", "");
    fc::build_header_info_record(record);
    uint8_t bare[250] = {0x7F, 0xAA, 0xAF, 0x7E};
    for (int at : {24, 72, 86, 170, 190, 210})
        bare[at] = 0xAA, bare[at + 1] = 0x55;
    EXPECT_EQ(memcmp(record, bare, 250), 0);
}

TEST_F(Versions, HeaderTextAndStoredCode)
{
    prop("ro.product.model", "XQUENFOR-Q1");  // "QUENFOR-" anywhere drops 8 characters
    prop("ro.build.APF", "APF1");
    const std::string text_fmt = "+HEADINFO:1,\r\nModel Name = %s\r\nCountry/customer = -\r\nCustomer Code = %s\r\n"
                                 "Date = -\r\nCharger = -\r\nS/W version = APF1\r\nUnique Number = \r\n"
                                 "Memory Name = -\r\nQnf Code = -\r\n";
    auto expect = [&](const char *code) {
        char want[600];
        snprintf(want, sizeof(want), text_fmt.c_str(), "-Q1", code);
        return std::string(want);
    };
    char buffer[600];
    int n = fc::dr_process_headinfo(buffer, 0, "1,1");
    EXPECT_EQ(std::string(buffer), expect("NG"));
    EXPECT_EQ(n, int(strlen(buffer)));
    EXPECT_FALSE(std::filesystem::exists(at("/nvd/imei/rgc_code.dat")));

    put("/system/cvp/sales_code.dat", "CBA\n");
    std::filesystem::create_directories(at("/nvd"));
    n = fc::dr_process_headinfo(buffer, 0, "1,1");
    EXPECT_EQ(std::string(buffer), expect("CBA"));
    EXPECT_EQ(get("/nvd/imei/rgc_code.dat"), "CBA");
    struct stat st;
    ASSERT_EQ(stat(at("/nvd/imei/rgc_code.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    ASSERT_EQ(stat(at("/nvd/imei").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u);
    EXPECT_FALSE(std::filesystem::exists(at("/nvd/imei/rgc_code.dat.tmp")));

    // the stored code wins from now on
    put("/system/cvp/sales_code.dat", "CCA");
    fc::dr_process_headinfo(buffer, 0, "1,1");
    EXPECT_EQ(std::string(buffer), expect("CBA"));

    for (const char *args : {"1,2", "1", "", "1,x", "1,1x"})
        EXPECT_EQ(fc::dr_process_headinfo(buffer, 0, args), 0) << args;
}

TEST_F(Versions, HeaderCodeFailedStoreKeepsOldFile)
{
    put("/system/cvp/sales_code.dat", "CBA");
    put("/nvd/imei", "a file, not a directory");
    char buffer[600];
    EXPECT_GT(fc::dr_process_headinfo(buffer, 0, "1,1"), 0);
    EXPECT_NE(std::string(buffer).find("Customer Code = CBA\r\n"), std::string::npos);
    EXPECT_EQ(get("/nvd/imei"), "a file, not a directory");
}

class ServiceRecord : public RootTest {
protected:
    std::string record()
    {
        char buffer[300];
        const int n = fc::dr_process_svc_information_read(buffer, 0);
        EXPECT_EQ(size_t(n), strlen(buffer));
        return buffer;
    }
};

TEST_F(ServiceRecord, DefaultsAndValues)
{
    EXPECT_EQ(record(), "1,1,NONE,NONE,NONE/NONE/NONE/NONE/NONE/NONE/NONE,NONE,NONE/NONE/NONE,NONE,,0000000000,OK\r\n");
    prop("ro.product.model", "QUENFOR-Q100");
    prop("ril.hw_ver", "NONE");
    put("/nvd/factory/hw_ver", "REV0.3");
    prop("ro.build.APF", "APF123");
    prop("ril.sw_ver", "PH1234");
    put("/sdcard/.version", "V123456");
    prop("ril.official_cvpver", "CVP1234");
    prop("ril.actdate", "20260101");
    prop("ril.manufacturedate", "20251201");
    prop("ril.barcode", "BAR1");
    prop("ril.serialnumber", "");
    prop("ro.serialno", "RS0001");
    put("/sys/block/mmcblk0/device/cid", "15" "0123456789abcdef" "1a2b3c4d5e6f" "99");
    put("/sys/block/mmcblk0/device/name", "ABCDEF");
    put("/sys/class/lcd/panel/manufacture_code", "0123456789ABCDEF");
    EXPECT_EQ(record(), "1,1,Q100,NONE,REV0.3/APF123/APF123/PH1234/V123/NONE/CVP1234,20260101,20251201/BAR1/RS0001,"
                        "NONE,CAB1A2B3C4D5E6F,0123456789,OK\r\n");
    // short versions, sales class 4 and 6, country flag with a data version
    prop("ro.build.APF", "APF12");
    prop("ril.sw_ver", "PH123");
    prop("ril.official_cvpver", "CVP123");
    prop("ril.hw_ver", "HW1");
    prop("ril.serialnumber", "RILSN");
    put("/system/cvp/customer.xml", "<SalesCode>CCA</SalesCode>\n");
    EXPECT_EQ(record(), "1,1,Q100,NONE,HW1/NONE/NONE/NONE/V123/NONE/NONE,20260101,NONE/NONE/RILSN,"
                        "NONE,CAB1A2B3C4D5E6F,0123456789,OK\r\n");
    put("/system/cvp/customer.xml", "<SalesCode>CCC</SalesCode>\n<Country>ORVANIA</Country>\n");
    put("/data/version.txt", "DATA-1\nrest");
    prop("ro.product.model", "QUENFOR");
    EXPECT_EQ(record(), "1,1,,NONE,HW1/NONE/NONE/NONE/DATA-1/NONE/NONE,20260101,20251201/BAR1/RS0001,"
                        "NONE,CAB1A2B3C4D5E6F,0123456789,OK\r\n");
}

}  // namespace

namespace {

#if DEVINFO_HAVE_CRYPTO
using ServiceIdentity = RootTest;

TEST_F(ServiceIdentity, PhoneNumberAndDeviceIdentity)
{
    identity("ahrh", "356938035643809");
    identity("dakl2", "A0000012345678");
    auto fields = [] {
        char buffer[300];
        fc::dr_process_svc_information_read(buffer, 0);
        std::string record = buffer;
        std::vector<std::string> out;
        size_t at = 0;
        for (size_t comma; (comma = record.find(',', at)) != std::string::npos; at = comma + 1)
            out.push_back(record.substr(at, comma - at));
        return out;  // [3] the MDN, [7] the device identity
    };
    EXPECT_EQ(fields()[3], "NONE");
    EXPECT_EQ(fields()[7], "356938035643809");
    prop("gsm.current.phone-type", "2");
    EXPECT_EQ(fields()[7], "A0000012345678");
    prop("telephony.lteOnCdmaDevice", "1");
    EXPECT_EQ(fields()[7], "356938035643809/A0000012345678");
    identity("dakl2", "00000000000000FF");
    EXPECT_EQ(fields()[7], "356938035643809/NONE");

    struct Case {
        const char *mdn;
        bool country;
        const char *expected;
    };
    const Case cases[] = {{"0101234567", true, "010-123-4567"},   {"01012345678", true, "010-1234-5678"},
                          {"+821012345678", true, "010-1234-5678"}, {"123", true, "NONE"},
                          {"01012345678", false, "01012345678"}};
    for (const Case &c : cases) {
        identity("dlnk", c.mdn);
        put("/system/cvp/customer.xml", c.country ? "<Country>ORVANIA</Country>\n" : "\n");
        const auto f = fields();
        EXPECT_EQ(f[3], c.expected) << c.mdn;
        if (c.country) {
            EXPECT_EQ(f[7], "NONE");
        }
    }
}
#endif

}  // namespace
