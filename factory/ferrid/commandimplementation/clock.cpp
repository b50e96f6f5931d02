// The clock, mode, log and CP-request rows, echo, calibration data and
// AT+FAILDUMP.
#include "ferrid.h"

#include <QnfNativeFeature.h>
#include <atparser.h>
#include <cutils/properties.h>
#include <devsim/devsim.h>
#include <factoryutil.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace ferrid {

namespace {

constexpr const char kOk[] = "\r\n\r\nOK\r\n";
constexpr const char kRfCal[] = "/nvd/rfcal_data.bin";
constexpr size_t kCalibrationMax = 3583;
// ANDROID_ALARM_SET_RTC: _IOW('a', 5, struct timespec).
constexpr unsigned long kAlarmSetRtc = DEVSIM_ALARM_SET_RTC;
#if defined(__arm__)
static_assert(kAlarmSetRtc == 0x40086105u, "the alarm driver's request on ARMv7");
#endif

const char *const kStages[] = {"SMD", "PBA", "RF", "GPS", "WIFI", "LCiA", "FINAL", "IMEI"};
const char *const kLevels[] = {"DBG_LOW", "DBG_MID", "DBG_HIGH"};

int field_number(const char *parameter, int index)
{
    char text[16];
    if (GetParam(index, parameter, text, sizeof(text)) < 1)
        return -1;
    return std::atoi(text);
}

void log_time(const tm &t)
{
    logd("Year : %4d, Month : %2d, Day : %2d, Hour : %2d, Min : %2d, Sec : %2d, Day of week : %d", t.tm_year + 1900,
         t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday);
}

bool set_rtc(time_t seconds)
{
    const int fd = devsim_open("/dev/alarm", O_RDWR);
    if (fd < 0) {
        loge("/dev/alarm open error: errno %d", errno);
        return false;
    }
    timespec when{};
    when.tv_sec = seconds;
    const int r = devsim_ioctl(fd, kAlarmSetRtc, &when);
    if (r < 0)
        loge("ioctl(ANDROID_ALARM_SET_RTC) error(%d)", errno);
    devsim_close(fd);
    return r == 0;
}

}  // namespace

std::string FormatRtc(time_t now)
{
    tm t{};
    localtime_r(&now, &t);
    if (t.tm_isdst > 0) {
        const time_t earlier = now - 3600;
        localtime_r(&earlier, &t);
    }
    log_time(t);
    char body[96];
    std::snprintf(body, sizeof(body), "%04d%02d%02d%02d%02d%02d%01d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, (t.tm_wday + 6) % 7);
    return body;
}

bool InitRTC()
{
    tm t{};
    t.tm_mday = 1;
    t.tm_year = 113;
    return set_rtc(mktime(&t));
}

char *GetRTC()
{
    const std::string body = FormatRtc(time(nullptr));
    logd("GetRTC : %s", body.c_str());
    return MakeResponse("\r\n+RTCCTEST:1,", body.c_str(), kOk);
}

char *SetRtc(const char *parameter)
{
    logd("SETRTC : %s", parameter);
    char *fail = MakeResponse("\r\n+CME Error:", "NG", kOk);
    if (CountNumberOfChar(parameter, ",") != 7)
        return fail;
    int year, month, day, hour, minute, second, weekday;
    if (std::sscanf(parameter, "2,%04d,%02d,%02d,%02d,%02d,%02d,%01d", &year, &month, &day, &hour, &minute, &second,
                    &weekday) != 7 ||
        year < 1900 || year > 9999 || month < 1 || month > 12)
        return fail;
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = 0;
    const time_t seconds = mktime(&t);
    log_time(t);
    if (seconds == time_t(-1) || !set_rtc(seconds))
        return fail;
    std::free(fail);
    return MakeResponse("\r\n+RTCCTEST:2,OK", nullptr, kOk);
}

char *HandleRtcTest(const char *parameter)
{
    if (!parameter)
        return nullptr;
    switch (GetAttr(parameter)) {
    case 1: return GetRTC();
    case 2: return SetRtc(parameter);
    default: return nullptr;
    }
}

char *HandleFactoryReset(const char *parameter)
{
    if (!parameter)
        return nullptr;
    InitRTC();
    SendFactoryResetRequest();
    if (QnfNativeFeature_getEnableStatus("CvpFeature_RIL_EnableTotalCallTime"))
        SetText("/nvd/total_call_time", "");
    if (std::strcmp(QnfNativeFeature_getString("CvpFeature_RIL_ConfigSsms"), "QWX") == 0)
        SetText("/nvd/SMS/activation_sms", "");
    return nullptr;
}

char *HandleFactoryLog(const char *parameter)
{
    if (!parameter)
        return nullptr;
    const int stage = field_number(parameter, 1);
    logd("%s(): Set Property ril.factory_mode : %d", "FACTOLOG", stage);
    if (stage >= 0 && stage < 8)
        property_set("ril.factory_mode", kStages[stage]);
    return nullptr;
}

char *HandlePrintLog(const char *parameter)
{
    if (!parameter)
        return nullptr;
    unsigned level = 0;
    if (GetAttr(parameter) == 0) {
        const int asked = field_number(parameter, 1);
        level = asked == 1 || asked == 2 ? unsigned(asked) : 0;
    }
    __atomic_store_n(&gPrintLogLevel, level, __ATOMIC_SEQ_CST);
    return MakeResponse("\r\n+PRINTLOG:", kLevels[level], kOk);
}

char *HandleSysSleep(const char *)
{
    SendIntent("am broadcast -a android.intent.action.FORCE_SLEEP");
    property_set("ril.forcesleep", "true");
    return nullptr;
}

char *HandleRfTest(const char *parameter)
{
    if (!parameter)
        return nullptr;
    const int attribute = GetAttr(parameter);
    const int mode = field_number(parameter, 1);
    logd("%s() : attr = %d, mode = %d", "MITSRFTS", attribute, mode);
    if (mode != 2 && !CheckFileExistance(kRfCal))
        return MakeResponse("\r\n+MITSRFTS:", "NA", kOk);
    SendRfTestRequest(attribute, mode);
    return nullptr;
}

char *HandleBackupCheck(const char *parameter)
{
    if (!parameter)
        return nullptr;
    const int attribute = GetAttr(parameter);
    const int mode = field_number(parameter, 1);
    logd("%s() : attr = %d, mode = %d", "BAKUPCHK", attribute, mode);
    if (!CheckFileExistance(kRfCal)) {
        logd("%s() : snv does not exist", "BAKUPCHK");
        return nullptr;
    }
    if (attribute != 0 && attribute != 1)
        return MakeResponse("\r\n+BAKUPCHK:", "NA", kOk);
    SendBackupCheckRequest(attribute, mode);
    return nullptr;
}

char *HandleLifetime(const char *parameter)
{
    if (!parameter)
        return nullptr;
    if (GetAttr(parameter) == 0 && field_number(parameter, 1) == 1)
        SendLifetimeRequest();
    return nullptr;
}

namespace {

char *echo(bool on)
{
    if (!SetEcho(UartFd(), on))
        return MakeResponse("", nullptr, "\r\n\r\nERROR\r\n");
    AddEchoHistory(on);
    return MakeResponse("", nullptr, kOk);
}

}  // namespace

char *HandleEchoOff(const char *)
{
    return echo(false);
}

char *HandleEchoOn(const char *)
{
    return echo(true);
}

bool WriteToCalibrationChannel(const char *bytes, size_t count)
{
    const int fd = GetSocketClientFd(kCal);
    if (fd < 0) {
        loge("Failed %s : GetSocketServerFd return value error.", "WriteToCalibrationChannel");
        return false;
    }
    if (SendToSlot(kCal, bytes, count) != ssize_t(count)) {
        loge("Failed to Send Msg : check calibration mode");
        return false;
    }
    LogSendMessage("FERRID", GetSlotName(kCal), bytes, int(count));
    return true;
}

char *HandleCalibration(const char *parameter)
{
    if (!parameter || GetAttr(parameter) != 2)
        return nullptr;
    const char *comma = std::strchr(parameter, ',');
    std::string data;
    if (comma && std::strlen(comma + 1) <= kCalibrationMax)
        data = comma + 1;
    if (data.empty()) {
        loge("%s(): buffer overflow", "CALIBCMD");
        return nullptr;
    }
    logd("%s(): calData - %s", "CALIBCMD", data.c_str());
    data += '\r';
    if (!WriteToCalibrationChannel(data.data(), data.size()))
        WriteToUart("\r\n+CPCALCMD:2\r\n\r\nNOT_READY\r\n", 28);
    return nullptr;
}

char *HandleFailDump(const char *)
{
    if (supportExpandedNV())
        DumpHistory();
    return nullptr;
}

}  // namespace ferrid
