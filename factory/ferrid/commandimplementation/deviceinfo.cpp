// Header information and the device-data rows: test NV, factory data,
// sales-code pre-configuration, CBLKFTDF; and the boot lines.
#include "ferrid.h"

#include <QnfNativeFeature.h>
#include <atparser.h>
#include <cutils/properties.h>
#include <devinfo/factorycmd.h>
#include <factoryutil.h>
#include <platform/sandbox.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace ferrid {

namespace {

constexpr const char kOk[] = "\r\n\r\nOK\r\n";
constexpr const char kNoNvd[] = "NO NVD";
constexpr const char kRgcFile[] = "/nvd/imei/rgc_code.dat";
constexpr const char kCblkftdfFile[] = "/nvd/factory/cblkftdf";

char *reply(const char *prefix, const char *body)
{
    return MakeResponse(prefix, body, kOk);
}

bool nvd_mounted()
{
    return IsMountedPartition("/nvd") != 0;
}

int field_number(const char *parameter, int index)
{
    char text[16];
    if (GetParam(index, parameter, text, sizeof(text)) < 1)
        return -1;
    return std::atoi(text);
}

std::string indexed(int index, const char *result)
{
    char body[32];
    std::snprintf(body, sizeof(body), index > 99 ? "%03d,%s" : "%02d,%s", index, result);
    return body;
}

char *header_record_reply()
{
    uint8_t record[devinfo::factorycmd::kHeaderInfoRecordSize];
    devinfo::factorycmd::build_header_info_record(record);
    char unique[20] = {};
    devinfo::factorycmd::get_hex_string_unique_number(unique);
    logd("%s() :hex_string_unique_number = %s ", "sendHeaderInfo", unique);
    std::string digits;
    char two[3];
    for (uint8_t byte : record) {
        std::snprintf(two, sizeof(two), "%02X", byte);
        digits += two;
    }
    return reply("\r\n+HEADINFO:1,", digits.c_str());
}

char *header_show_reply()
{
    // The factorycmd text: "+HEADINFO:1," and the show text.
    char buffer[600] = {};
    const int n = devinfo::factorycmd::dr_process_headinfo(buffer, 0, "1,1");
    if (n < 12)
        return nullptr;
    return reply("\r\n+HEADINFO:1,", buffer + 12);
}

}  // namespace

char *HandleHeadInfo(const char *parameter)
{
    if (!parameter)
        return nullptr;
    const int mode = field_number(parameter, 1);
    logd("HEADINFO : %d", mode);
    if (mode == 0)
        return header_record_reply();
    if (mode == 1)
        return header_show_reply();
    return nullptr;
}

char *HandleSetTestNv(const char *parameter)
{
    if (!parameter)
        return nullptr;
    if (!nvd_mounted())
        return reply("\r\n+SETTESTNV:", kNoNvd);
    const int index = GetAttr(parameter);
    char value[3] = {};
    GetParam(1, parameter, value, sizeof(value));
    logd("idx : %d, data : %c", index, value[0] ? value[0] : ' ');
    char result[16] = {};
    SetTestNV(index, value, result);
    return reply("\r\n+SETTESTNV:", indexed(index, result).c_str());
}

char *HandleGetTestNv(const char *parameter)
{
    if (!parameter)
        return nullptr;
    if (!nvd_mounted())
        return reply("\r\n+GETTESTNV:", kNoNvd);
    const int index = GetAttr(parameter);
    char result[16] = {};
    GetTestNV(index, result);
    logd("idx : %d, response : %s", index, result);
    return reply("\r\n+GETTESTNV:", indexed(index, result).c_str());
}

char *HandleSetFullTestNv(const char *parameter)
{
    if (!parameter)
        return nullptr;
    if (!nvd_mounted())
        return reply("\r\n+SETFULLTESTNV:", kNoNvd);
    if (std::strlen(parameter) != FACTORY_TEST_NV_SIZE)
        return reply("\r\n+SETFULLTESTNV:", "NG");
    logd("SETFULLTESTNV : %s", parameter);
    if (!SetFullTestNV(parameter))
        return reply("\r\n+SETFULLTESTNV:", "NG");
    return reply("\r\n+SETFULLTESTNV:", parameter);
}

char *HandleGetFullTestNv(const char *)
{
    char result[FACTORY_TEST_NV_SIZE + 1] = {};
    GetFullTestNV(result);
    logd("response : %s", result);
    return reply("\r\n+GETFULLTESTNV:", result);
}

char *HandleGetFullHistNv(const char *)
{
    char result[FACTORY_HIST_NV_SIZE + 1] = {};
    GetFullHistNv(result);
    return reply("\r\n+GETFULLHISTNV:", result);
}

char *HandleLogErase(const char *)
{
    char result[16] = {};
    DelHistNv(result);
    logd("response : %s", result);
    if (IsLatinCountry()) {
        sandbox_chmod("/nvd/total_call_time", 0775);
        sandbox_unlink("/nvd/total_call_time");
    }
    return reply("\r\n+LOGERASE:", nullptr);
}

char *HandleSetFullFdata(const char *parameter)
{
    if (!parameter)
        return nullptr;
    if (!nvd_mounted())
        return reply("\r\n+SETFULLFDATA:", kNoNvd);
    char body[5] = {};
    std::memcpy(body, parameter, strnlen(parameter, 4));
    logd("SETFULLFDATA : %s", body);
    SetFullFdata(body);
    return reply("\r\n+SETFULLFDATA:", body);
}

char *HandleGetFullFdata(const char *)
{
    if (!nvd_mounted())
        return reply("\r\n+GETFULLFDATA:", kNoNvd);
    char result[FACTORY_FDATA_SIZE + 1] = {};
    GetFullFdata(result);
    logd("response : %s", result);
    return reply("\r\n+GETFULLFDATA:", result);
}

char *HandleSetFdata(const char *parameter)
{
    if (!parameter)
        return nullptr;
    if (!nvd_mounted())
        return reply("\r\n+SETFDATA:", kNoNvd);
    const int index = GetAttr(parameter);
    char value[2] = {};
    GetParam(1, parameter, value, sizeof(value));
    logd("idx : %d, value : %c", index, value[0] ? value[0] : ' ');
    char result[16] = {};
    SetFdata(index, value, result);
    logd("SetFdata : %c", result[0] ? result[0] : ' ');
    char body[32];
    std::snprintf(body, sizeof(body), "%02d,%s", index, result);
    return reply("\r\n+SETFDATA:", body);
}

char *HandleGetFdata(const char *parameter)
{
    if (!parameter)
        return nullptr;
    const int index = GetAttr(parameter);
    char result[16] = {};
    GetFdata(index, result);
    logd("idx : %d, response : %s", index, result);
    return reply("\r\n+GETFDATA:", result);
}

char *HandlePreconfig(const char *parameter)
{
    if (!parameter)
        return nullptr;
    switch (GetAttr(parameter)) {
    case 1: {
        char code[10] = {};
        GetTextFromFile(kRgcFile, code, 9);
        code[strcspn(code, "\r\n")] = '\0';
        if (std::strncmp(QnfNativeFeature_getString("CvpFeature_RIL_ReplaceImeiSalesCodeAs"), "QLB", 3) == 0 &&
            std::strncmp(code, "QLB", 3) == 0) {
            logd("[LTN] PRECONFIG_OPERATION: QLB sales_code should be changed");
            char product[PROPERTY_VALUE_MAX];
            property_get("ril.product_code", product, "QLB");
            const size_t length = std::strlen(product);
            if (length > 2) {
                logd("[LTN] product_code : %s", product);
                std::snprintf(code, sizeof(code), "%s", product + length - 3);
            }
        }
        logd("read sales code : %s", code);
        return reply("\r\n+PRECONFG:", (std::string("1,") + code).c_str());
    }
    case 2: {
        char code[32] = {};
        GetParam(1, parameter, code, sizeof(code));
        logd("write  sales code : %s", code);
        FactoryMakeDirectory("/nvd/imei", 0775);
        if (std::strncmp(QnfNativeFeature_getString("CvpFeature_Common_AutoConfigurationType"), "DISABLE", 7) != 0 &&
            sandbox_unlink("/nvd/imei/ap_key.dat") != 0)
            loge("fail to remove autopreconfig flag");
        if (!SetText(kRgcFile, code))
            return reply("\r\n+PRECONFG:2,PRECONFIG FAIL", nullptr);
        return reply("\r\n+PRECONFG:2,OK", nullptr);
    }
    case 0: {
        const long size = GetFileSize(kRgcFile);
        if (size > 2) {
            SendIntent("am broadcast -a android.intent.action.CVP_MODEM_SETTING --es MODE COMPARE_VERIFY_MODEM");
            return nullptr;
        }
        logd("%s(): RGC_CODE size is %d", "CheckRgcCodeSize", int(size));
        char body[48];
        std::snprintf(body, sizeof(body), "0,RGC_CODE SIZE(%d)", int(size));
        return reply("\r\n+PRECONFG:", body);
    }
    default:
        return nullptr;
    }
}

char *HandleCblkftdf(const char *parameter)
{
    if (!parameter)
        return nullptr;
    if (!nvd_mounted())
        return reply("\r\n+CBLKFTDF:", kNoNvd);
    switch (GetAttr(parameter)) {
    case 0: {
        const int value = field_number(parameter, 1);
        logd("CBLKFTDF param1 : %d", value);
        if (value != 0 && value != 1)
            return reply("\r\n+CBLKFTDF:0,", "NG");
        // A failed write is no OK.
        return reply("\r\n+CBLKFTDF:0,", SetText(kCblkftdfFile, value ? "ON" : "OFF") ? "OK" : "NG");
    }
    case 1: {
        char content[4] = {};
        if (!GetTextFromFile(kCblkftdfFile, content, 3))
            return reply("\r\n+CBLKFTDF:1,", "OFF");
        return reply("\r\n+CBLKFTDF:1,", content);
    }
    default:
        return nullptr;
    }
}

bool IsLatinCountry()
{
    char code[PROPERTY_VALUE_MAX];
    property_get("ro.cvp.countryiso_code", code, "0");
    logd("IsLatinCountry(): countryiso_code:[%s]", code);
    static const char *const kLatin[] = {"BR", "MX", "AR", "UY", "CO", "CL", "PE", "VE", "PY", "GT", "SV",
                                         "HN", "NI", "PA", "EC", "PR", "DO", "JM", "CR", "TT", "BO", "DM"};
    for (const char *country : kLatin)
        if (std::strncmp(code, country, 2) == 0)
            return true;
    return false;
}

void SendFactoryBootInfo()
{
    char binary[PROPERTY_VALUE_MAX];
    property_get("ro.factory.factory_binary", binary, "");
    if (std::strncmp(binary, "factory", 7) != 0)
        return;
    char unique[20] = {};
    devinfo::factorycmd::get_hex_string_unique_number(unique);
    const std::string unique_line = std::string(unique) + "\r\n";
    char nv[FACTORY_TEST_NV_SIZE + 1] = {};
    GetFullTestNV(nv);
    const std::string nv_line = std::string(nv) + "\r\n";
    WriteToUart("+UN : ", 6);
    WriteToUart(unique_line.data(), unique_line.size());
    WriteToUart("+GETFULLTESTNV : ", 17);
    WriteToUart(nv_line.data(), nv_line.size());
}

}  // namespace ferrid
