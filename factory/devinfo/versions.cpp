// factorycmd's version texts and service record.
#include "flavour.h"

#include <cutils/properties.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace devinfo::DEVINFO_NS {

namespace {

constexpr size_t kVersionMax = 255;

std::string prop(const char *key, const char *default_value = "")
{
    char value[PROPERTY_VALUE_MAX];
    property(key, value, default_value);
    return value;
}

// With the region flag an approved value replaces the plain one, unless it
// is empty or begins with "none".
std::string approved(const char *plain, const char *approved_key, bool region)
{
    if (region) {
        const std::string value = prop(approved_key);
        if (!value.empty() && value.compare(0, 4, "none") != 0)
            return value;
    }
    return prop(plain);
}

// File content (at most 256 bytes, a final line feed removed); false when
// the file does not open.
bool file_text(const char *path, std::string *out)
{
    char text[257];
    const int n = read_file(path, text, sizeof(text));
    if (n < 0)
        return false;
    out->assign(text, strnlen(text, size_t(n)));
    if (n > 0 && text[n - 1] == '\n' && out->size() == size_t(n))
        out->pop_back();
    return true;
}

std::string version_text(bool use_approved)
{
    const bool region = use_approved && region_flag();
    const std::string apf = approved("ro.build.APF", "ril.approved_codever", region);
    const std::string phone = approved("ril.sw_ver", "ril.approved_modemver", region);
    std::string cvp = approved("ril.official_cvpver", "ril.approved_cvpver", region);
    if (!cvp.empty() && cvp.back() == '\n')
        cvp.pop_back();
    std::string cnt;
    const bool has_cnt = file_text("/system/CONTENTS_QNF.txt", &cnt);
    const std::string apf_x = apf.size() >= 6 ? apf.substr(0, apf.size() - 5) + 'X' + apf.substr(apf.size() - 5) : "";

    std::string base;
    if (!apf.empty() && !phone.empty())
        base = apf + '/' + apf_x + '/' + phone + '/' + apf;
    else if (!apf.empty())
        base = apf + '/' + apf_x + "//" + apf;
    else if (!phone.empty())
        base = "//" + phone + '/';
    const bool has_cvp = !cvp.empty(), has_base = !base.empty();

    std::string text;
    if (has_cvp && has_cnt)
        text = has_base ? apf + '/' + cvp + '/' + phone + '/' + cnt : '/' + cvp + '/' + cnt;
    else if (has_cvp)
        text = has_base ? apf + '/' + cvp + '/' + phone + '/' + apf : '/' + cvp + "//";
    else if (has_cnt)
        text = has_base ? apf + '/' + (apf.empty() ? "" : apf_x + 'X') + '/' + phone + '/' + cnt : "///" + cnt;
    else
        text = has_base ? base : "///";
    if (text.size() > kVersionMax)
        text.resize(kVersionMax);
    return text;
}

int append(char *buffer, int n, const std::string &text)
{
    memcpy(buffer + n, text.c_str(), text.size() + 1);
    return n + int(text.size());
}

std::string or_none(std::string value, size_t min_length = 1)
{
    return value.size() < min_length ? "NONE" : value;
}

std::string identity(int flags)
{
    char out[kIdentityOutSize] = {};
    return identity_read(out, flags) > 0 ? out : "";
}

std::string phone_number(bool country)
{
    const std::string mdn = identity(kIdentityDlnk);
    if (!country)
        return or_none(mdn);
    switch (mdn.size()) {
    case 10: return mdn.substr(0, 3) + '-' + mdn.substr(3, 3) + '-' + mdn.substr(6, 4);
    case 11: return mdn.substr(0, 3) + '-' + mdn.substr(3, 4) + '-' + mdn.substr(7, 4);
    case 13: return "0" + mdn.substr(3, 2) + '-' + mdn.substr(5, 4) + '-' + mdn.substr(9, 4);
    default: return "NONE";
    }
}

std::string user_data_version(bool country)
{
    char text[256];
    if (country) {
        const int fd = open("data/version.txt", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return "NONE";
        const ssize_t n = read(fd, text, sizeof(text) - 1);
        close(fd);
        text[n > 0 ? n : 0] = 0;
        text[strcspn(text, "\n")] = 0;
        return text;
    }
    const int fd = open("sdcard/.version", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "NONE";
    const ssize_t n = read(fd, text, 4);
    close(fd);
    text[n > 0 ? n : 0] = 0;
    return text;
}

}  // namespace

int software_version(char *buffer, int n)
{
    return append(buffer, n, version_text(true));
}

int hidden_version(char *buffer, int n)
{
    std::string text;
    if (!file_text("/system/.configure.txt", &text))
        text = version_text(false);
    if (text.size() > kVersionMax)
        text.resize(kVersionMax);
    return append(buffer, n, text);
}

int dr_process_svc_information_read(char *buffer, int n)
{
    init_Feature();
    const bool country = country_flag();
    const int sales = sales_class();

    std::string model = prop("ro.product.model", "NONE");
    if (model.compare(0, 7, "QUENFOR") == 0) {
        const size_t dash = model.find('-');
        model = dash == std::string::npos ? "" : model.substr(dash + 1);
    }
    std::string hw = prop("ril.hw_ver", "NONE");
    if (hw == "NONE") {
        char text[256];
        const int got = read_file("/nvd/factory/hw_ver", text, sizeof(text));
        hw = got > 0 && text[0] ? text : "NONE";
    }
    const std::string apf = or_none(prop("ro.build.APF", "NONE"), 6);
    std::string serial;
    if (sales == 6) {
        serial = prop("ro.serialno", "NONE");
    } else {
        serial = prop("ril.serialnumber");
        if (serial.empty())
            serial = prop("ro.serialno", "NONE");
    }
    const std::string imei = or_none(identity(50));
    std::string meid = or_none(identity(16));
    if (meid.compare(0, 14, std::string(14, '0')) == 0)
        meid = "NONE";
    std::string device;
    if (country)
        device = "NONE";
    else if (prop("telephony.lteOnCdmaDevice") == "1")
        device = imei + '/' + meid;
    else
        device = prop("gsm.current.phone-type", "1") == "2" ? meid : imei;
    char unique[20] = {};
    get_hex_string_unique_number(unique);
    char display[11] = {};
    if (read_file("/sys/class/lcd/panel/manufacture_code", display, sizeof(display)) < 0)
        strcpy(display, "0000000000");

    char record[256];
    snprintf(record, sizeof(record), "1,1,%s,%s,%s/%s/%s/%s/%s/%s/%s,%s,%s/%s/%s,%s,%s,%s,OK\r\n", model.c_str(),
             phone_number(country).c_str(), hw.c_str(), apf.c_str(), apf.c_str(),
             or_none(prop("ril.sw_ver", "NONE"), 6).c_str(), user_data_version(country).c_str(), "NONE",
             or_none(prop("ril.official_cvpver", "NONE"), 7).c_str(), prop("ril.actdate", "NONE").c_str(),
             sales == 4 ? "NONE" : prop("ril.manufacturedate", "NONE").c_str(),
             sales == 4 ? "NONE" : prop("ril.barcode", "NONE").c_str(), serial.c_str(), device.c_str(), unique,
             display);
    return append(buffer, n, record);
}

}  // namespace devinfo::DEVINFO_NS
