// The "+DEVCONINFO:" reply of both programs.
#include "config.h"
#include "flavour.h"

#include <cutils/properties.h>
#include <platform/sandbox.h>

#if DEVINFO_PCSYNCD
#include <javazolt/javazolt.h>
#else
#include <QnfNativeFeature.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace devinfo::DEVINFO_NS {

namespace {

constexpr size_t kFieldBig = 100, kFieldSmall = 20;
constexpr size_t kJoined = kPcsyncd ? 300 : 600;
const std::string kFourteenX(14, 'X');

std::string prop(const char *key, const char *default_value = "")
{
    char value[PROPERTY_VALUE_MAX];
    property(key, value, default_value);
    return value;
}

// The field text as its fixed-size buffer holds it (its end included).
std::string field(size_t size, const char *format, const std::string &a, const std::string &b = "",
                  const std::string &c = "", const std::string &d = "")
{
    char out[kFieldBig];
    snprintf(out, size < sizeof(out) ? size : sizeof(out), format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    return out;
}

std::string after_dot(const std::string &value, bool *found)
{
    const size_t dot = value.find('.');
    *found = dot != std::string::npos;
    return *found ? value.substr(dot + 1, 4) : "";
}

std::string identity(int flags)
{
    char out[kIdentityOutSize] = {};
    return identity_read(out, flags) > 0 ? out : "";
}

// The sales code of a class in the configuration table.
std::string class_code(int sales)
{
    for (const auto &row : config::kSalesCodes)
        if (row.sales_class == sales)
            return row.code;
    return "";
}

std::string product_code(int sales, bool country)
{
    std::string code;
    if (country) {
        code = prop("ro.cvp.sales_code", kFourteenX.c_str());
        code = code == config::kHomeMarketCode ? config::kHomeMarketReplacement : code.substr(0, 3);
    } else if (sales == 2 || sales == 3 || sales == 6 || sales >= 100) {
        code = prop("ro.cvp.sales_code", kFourteenX.c_str());
    } else {
        code = prop("ril.product_code", sales == 4 ? (std::string(11, 'X') + class_code(4)).c_str() : kFourteenX.c_str());
    }
    if (code == "Not Active")
        return sales == 4 || sales == 5 ? std::string(11, 'X') + class_code(sales) : kFourteenX;
    if (sales == 2 || sales == 3 || sales >= 100) {
        const std::string cut = code.substr(0, 14);
        return kFourteenX.substr(0, 14 - cut.size()) + cut;
    }
    return code;
}

// The model as the reply names it: after the first '-' of a "QUENFOR"
// model (none without a '-').
std::string reply_model(bool *present)
{
    std::string model = prop("ro.product.model");
    if (model.compare(0, 7, "QUENFOR") == 0) {
        const size_t dash = model.find('-');
        model = dash == std::string::npos ? "" : model.substr(dash + 1);
    }
    *present = !model.empty();
    return model;
}

std::string token(const std::string &text, size_t index, const char *separators)
{
    size_t at = 0;
    for (size_t i = 0;; ++i) {
        at = text.find_first_not_of(separators, at);
        if (at == std::string::npos)
            return "";
        const size_t end = text.find_first_of(separators, at);
        if (i == index)
            return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos)
            return "";
        at = end;
    }
}

std::string name_part(const std::string &model, int sales)
{
    if (model.empty())
        return "";
    if (sales != 3)
        return model.substr(0, 9);
    if (!kPcsyncd)
        return token(model, 1, "-").substr(0, 9);
    // the first token ends at '-' or an apostrophe, the second at '-'
    const size_t first_end = model.find_first_of("-'", model.find_first_not_of("-'"));
    if (first_end == std::string::npos || model.find_first_not_of("-'") == std::string::npos)
        return "";
    return token(model.substr(first_end + 1), 0, "-").substr(0, 9);
}

int finish(char *buffer, int length, std::string joined)
{
    if (joined.size() > kJoined - 1)
        joined.resize(kJoined - 1);
    memcpy(buffer + length, joined.c_str(), joined.size() + 1);
    return length + int(joined.size());
}

#if !DEVINFO_PCSYNCD
bool read_some(const char *relative_path)
{
    const int fd = open(relative_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char c;
    const bool some = read(fd, &c, 1) == 1;
    close(fd);
    return some;
}

std::string unique_number()
{
    char cid[31] = {}, name[7] = {};
    const int fd_cid = sandbox_open("/sys/block/mmcblk0/device/cid", O_RDONLY | O_CLOEXEC, 0);
    const int fd_name = sandbox_open("/sys/block/mmcblk0/device/name", O_RDONLY | O_CLOEXEC, 0);
    bool ok = fd_cid >= 0 && fd_name >= 0;
    if (!ok)
        log("UN File Open Fail\n");
    ok = ok && read(fd_cid, cid, 30) == 30 && read(fd_name, name, 6) == 6;
    if (fd_cid >= 0)
        close(fd_cid);
    if (fd_name >= 0)
        close(fd_name);
    if (!ok)
        return "";
    std::string text = "c";
    const std::string id(cid, 2);
    if (id == "15")
        text.append(name, 2);
    else if (id == "02" || id == "45")
        text.append(name + 3, 2);
    else if (id == "11")
        text.append(name + 1, 2);
    text.append(cid + 18, 12);
    text.resize(strlen(text.c_str()));  // a zero byte read ends the text
    for (char &ch : text)
        ch = char(toupper(static_cast<unsigned char>(ch)));
    return text;
}

std::string network_codes()
{
    std::string numeric;
    const std::string state = prop("ril.servicestate", "0");
    if (state[0] == '0' || state[0] == '2')
        numeric = prop("gsm.operator.numeric");
    else if (prop("gsm.sim.state", "ABSENT") == "READY")
        numeric = prop("gsm.sim.operator.numeric");
    else
        return "MNC();MCC();";
    return field(kFieldSmall, "MNC(%s);MCC(%s);", numeric.size() > 3 ? numeric.substr(3, 3) : "",
                 numeric.substr(0, 3));
}
#else
std::string serial_of_cpu(size_t serial_length)
{
    const std::string fallback = std::string("012345678912").substr(0, serial_length ? serial_length - 1 : 0);
    FILE *f = sandbox_fopen("/proc/cpuinfo", "re");
    if (!f)
        return fallback;
    std::string value;
    bool found = false;
    char line[256];
    while (fgets(line, sizeof(line), f)) {
        if (!strstr(line, "Serial"))
            continue;
        const char *colon = strstr(line, ": ");
        value = colon ? colon + 2 : "";
        found = colon != nullptr;
        break;
    }
    fclose(f);
    const size_t with_end = value.size();
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return found && with_end < serial_length ? value : fallback;
}

std::string companion_user()
{
    JavazoltResult result;
    memset(&result, 0, sizeof(result));
    const int rc = android_javazolt_cmd(519, "0", nullptr, 0, &result);
    if (rc == JAVAZOLT_ERR_ARGS) {
        kvxJavaResultFree(&result);
        return "GUEST";
    }
    bool owner = true;
    if (rc == 0 && result.count > 1 && result.texts[0] && strcmp(result.texts[0], "0") == 0 && result.texts[1])
        owner = atoi(result.texts[1]) == 0;
    kvxJavaResultFree(&result);
    return owner ? "OWNER" : "GUEST";
}
#endif

}  // namespace

#if !DEVINFO_PCSYNCD
int devconinfo_reply(char *buffer, int length)
{
    init_Feature();
    const int sales = sales_class();
    if (prop("sys.boot_completed") != "1") {
        log("boot not completed");
        memcpy(buffer + length, "BUSY", 5);
        return length + 4;
    }
    bool has_model = false;
    std::string model = reply_model(&has_model);
    std::string mn;
    if (has_model) {
        model += QnfNativeFeature_getString("CvpFeature_Setting_Additional_Tag_Model_Number");
        mn = field(kFieldBig, "MN(%s);", model);
    }
    std::string base = "BASE(UNKNOWN);";
    if (prop("dev.lumosupport", "FALSE") == "TRUE")
        base = std::string("BASE(") +
               (prop("dev.lumo.sommode", "FALSE") == "TRUE" ? config::kBaseModelSom : config::kBaseModelDefault) + ");";
    const std::string name = name_part(model, sales);
    bool has_apf = false, has_modem = false;
    const std::string apf4 = after_dot(prop("ro.build.APF"), &has_apf);
    const std::string apf_part = name + (sales == 3 ? "US" : "") + apf4;
    const std::string sw = prop("ril.sw_ver");
    if (sw.empty() || prop("ril.official_cvpver").empty()) {
        memcpy(buffer + length, "BUSY", 5);
        return length + 4;
    }
    const std::string modem_part = name + after_dot(sw, &has_modem);
    std::string ver, hidver;
    if (has_apf && has_modem) {
        ver = field(kFieldBig, "VER(%s/%s/%s/%s);", apf_part, apf_part, modem_part, modem_part);
        hidver = field(kFieldBig, "HIDVER(%s/%s/%s/%s);", apf_part, apf_part, modem_part, modem_part);
    } else {
        char text[300];
        software_version(text, 0);
        ver = field(kFieldBig, "VER(%s);", text);
        hidden_version(text, 0);
        hidver = field(kFieldBig, "HIDVER(%s);", text);
    }
    const std::string prd = field(kFieldBig, "PRD(%s);", product_code(sales, country_flag()));
    const std::string imei = identity(prop("gsm.current.phone-type", "1") == "2" ? 16 : 50);
    std::string serial = prop("ril.serialnumber");
    if (serial.empty())
        serial = prop("ro.serialno", " ");
    const std::string sn = field(kFieldBig, "SN(%s);IMEI(%s);", serial, imei);
    const std::string un = field(kFieldBig, "UN(%s);", unique_number());
    const std::string pn = field(kFieldBig, "PN(%s);", identity(sales == 2 || sales == 3 ? 64 : 72));

    FILE *mounts = sandbox_fopen("/proc/mounts", "re");
    if (!mounts) {
        log("Error opening /proc/mounts (%s)", strerror(errno));
        return 0;
    }
    bool ext_sd = false;
    char line[512];
    while (!ext_sd && fgets(line, sizeof(line), mounts))
        ext_sd = strstr(line, "/storage/extSdCard") != nullptr;
    fclose(mounts);
    const std::string con = field(kFieldBig, "CON(%s);", ext_sd ? "AT,MTP,MTP" : "AT,MTP");
    const bool locked = read_some("data/system/gesture.key") || read_some("data/system/password.key");
    const std::string lock = field(kFieldSmall, "LOCK(%s);", locked ? "DEVICE" : "NONE");
    const std::string user = field(kFieldSmall, ";USER(%s)", getCurrentUserInfo() == 0 ? "OWNER" : "GUEST");

    return finish(buffer, length,
                  mn + base + ver + hidver + network_codes() + prd + sn + un + pn + con + lock +
                      field(kFieldSmall, "LIMIT(%s);", "FALSE") + field(kFieldSmall, "SDP(%s)", "RUNTIME") +
                      ";HVID(Data:196609,Cache:262145,System:327681)" + user + "\r\n#OK#\r\n");
}
#else
void cpu_serial(char *out, size_t serial_length)
{
    const std::string serial = serial_of_cpu(serial_length);
    memcpy(out, serial.c_str(), serial.size() + 1);
}

int devconinfo_reply(char *buffer, int length)
{
    static const char kPrefix[] = "+DEVCONINFO:";
    memcpy(buffer + length, kPrefix, sizeof(kPrefix));
    length += int(sizeof(kPrefix) - 1);
    const int sales = kvxGetSalesClass();
    bool has_model = false;
    const std::string model = reply_model(&has_model);
    const std::string mn = has_model ? field(kFieldBig, "MN(%s);", model) : "";
    const std::string base = std::string("BASE(") +
                             (prop("dev.lumo.sommode", "FALSE") == "TRUE" ? config::kBaseModelSom
                                                                          : config::kBaseModelDefault) +
                             ");";
    const std::string name = name_part(model, sales);
    bool has_apf = false, has_modem = false, has_cvp_dot = false;
    const std::string apf4 = after_dot(prop("ro.build.APF"), &has_apf);
    const std::string apf_part = name + (sales == 3 ? "US" : "") + apf4;
    const std::string sw = prop("ril.sw_ver");
    std::string modem_part;
    if (!sw.empty()) {
        const std::string m4 = after_dot(sw, &has_modem);
        if (!has_modem) {
            memcpy(buffer + length, "BUSY", 5);
            return length + 4;
        }
        modem_part = name + m4;
    }
    const std::string cvp = prop("ril.official_cvpver");
    std::string cvp_part;
    if (!cvp.empty()) {
        const std::string c4 = after_dot(cvp, &has_cvp_dot);
        cvp_part = has_cvp_dot ? name + c4 : cvp;
    }
    std::string ver = "VER();", hidver = "HIDVER();";
    if (has_apf) {
        const std::string c = cvp_part.empty() ? apf_part : cvp_part;
        const std::string m = modem_part.empty() ? apf_part : modem_part;
        ver = field(kFieldBig, "VER(%s/%s/%s/%s);", apf_part, c, m, apf_part);
        hidver = field(kFieldBig, "HIDVER(%s/%s/%s/%s);", apf_part, c, m, apf_part);
    }
    const std::string prd = field(kFieldBig, "PRD(%s);", product_code(sales, kvxGetCountryFlag()));
    std::string imei = identity(50);
    std::string serial = prop("ril.serialnumber");
    if (serial.empty())
        serial = prop("ro.serialno", " ");
    const std::string raw_model = prop("ro.product.model");
    const std::string again = identity(raw_model == config::kModelImeiAgain ? 50 : 16);
    if (!again.empty())
        imei = again;
    serial = raw_model == config::kModelSerialProperty ? prop("ro.serialno", " ") : serial_of_cpu(serial.size());
    const std::string sn = field(kFieldBig, "SN(%s);IMEI(%s);", serial, imei);
    const std::string pn = field(kFieldBig, "PN(%s);", identity(sales == 2 || sales == 3 ? 64 : 72));
    const std::string user = field(kFieldSmall, "USER(%s)", companion_user());
    return finish(buffer, length,
                  mn + base + ver + hidver + prd + sn + pn + "CON(AT);" + "LOCK(FALSE);" + "SDP(RUNTIME)" + user +
                      "\r\n#OK#\r\n");
}
#endif

}  // namespace devinfo::DEVINFO_NS
