// RF test operations over the driver channel.
#include "RfTest.h"

#include "DriverChannel.h"
#include "TestConfig.h"

#include <android/log.h>
#include <platform/sandbox.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>
#include <vector>

#define LIB_LOG(...) __android_log_print(ANDROID_LOG_ERROR, "wlandutlib", __VA_ARGS__)
#define RF_LOG(...) __android_log_print(ANDROID_LOG_ERROR, "TLQN_RF_API", __VA_ARGS__)

namespace wlantest {

namespace {

constexpr int kChipNumber = 8787;
constexpr int kVersionMinor = 0x03, kVersionPatch = 0x04;
constexpr char kBuildTime[] = __DATE__ " " __TIME__;
constexpr char kWifutl[] = "/system/bin/wifutl";
constexpr uint32_t kRateCodes[kRateIndexCount] = {0, 1, 2, 5, 6, 3, 7, 8, 4, 9, 10,
                                                   10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21};
constexpr int kClassBPowerCap = 17;
constexpr int kMaxUnscaledPower = 2;  // at or below, no back-off

constexpr TxParams kTxParamsAtOpen = {
    .enable = 0,
    .dataRate = 4,
    .pattern = 0xAAAAAAAA,
    .length = 1024,
    .ShortPreamble = 0,
    .Bssid = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    .ActSubCh = 3,
    .ShortGI = 0,
    .AdvCoding = 0,
    .TxBfOn = 0,
    .GFMode = 0,
    .STBC = 0,
    .DPDEnable = 0,
    .PowerID = 255,
    .SignalBw = 0xFFFFFFFF,
    .AdjustTxBurstGap = 0,
    .BurstSifsInUs = 0,
};

TxParams gTx = kTxParamsAtOpen;
int gChannel = 1;
int gTxGain = kPowerNotSet;
int gBackoffB = 1, gBackoffG = 1, gBackoffN = 1;
int current_tx_mode = 0;  // 0 frames, 1 continuous modulated, 2 continuous unmodulated
uint32_t gRxTotal = 0, gRxErrors = 0;

void real_sleep(unsigned ms)
{
    usleep(useconds_t(ms) * 1000);
}
void (*gSleep)(unsigned) = real_sleep;

int clamp_int(long long v)
{
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

int send_channel(int channel)
{
    MfgChannel rec{};
    rec.channel = uint32_t(channel);
    return DutIf_Send(&rec, kMfgChannel, kActionSet);
}

int send_cont_tx(uint32_t enable, uint32_t carrier)
{
    MfgContTx rec{};
    rec.enable = enable;
    rec.carrier = carrier;
    rec.mode = 3;
    return DutIf_Send(&rec, kMfgContTx, kActionSet);
}

int send_frame()
{
    const uint32_t code = RateCode(gTx.dataRate);
    MfgFrameTx rec{};
    rec.enable = gTx.enable;
    rec.rate = code;
    rec.pattern = gTx.pattern;
    rec.length = gTx.length;
    rec.shortPreamble = code == 0 ? 0 : gTx.ShortPreamble;
    std::memcpy(rec.bssid, gTx.Bssid, sizeof rec.bssid);
    rec.actSubCh = gTx.ActSubCh;
    rec.shortGI = gTx.ShortGI;
    rec.advCoding = gTx.AdvCoding;
    rec.txBfOn = gTx.TxBfOn;
    rec.gfMode = gTx.GFMode;
    rec.stbc = gTx.STBC;
    rec.dpdEnable = gTx.DPDEnable;
    rec.powerId = gTx.PowerID;
    rec.signalBw = gTx.SignalBw;
    const int r = DutIf_Send(&rec, kMfgFrameTx, kActionGet);
    if (r == 0)
        gTx.PowerID = rec.powerId;
    return r;
}

int send_power(int power, uint32_t rateG)
{
    MfgPower rec{};
    rec.power = power;
    rec.rateG = rateG;
    rec.trailingLength = 0;
    return DutIf_Send(&rec, kMfgPower, kActionSet);
}

// Replaces the back-offs with the file's three numbers, as far as it has them.
void read_backoffs()
{
    FILE *f = sandbox_fopen(kBackoffFile, "r");
    if (!f)
        return;
    char text[256];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    int *values[] = {&gBackoffB, &gBackoffG, &gBackoffN};
    const char *p = text;
    for (int *v : values) {
        char *end;
        const long long x = std::strtoll(p, &end, 10);
        if (end == p)
            break;
        *v = clamp_int(x);
        p = end;
    }
    RF_LOG("backoff b/g/n( %d/%d/%d)\n", gBackoffB, gBackoffG, gBackoffN);
}

int default_power(RateClass c)
{
    switch (c) {
    case RateClass::kG:
        return 15;
    case RateClass::kN:
        return 13;
    case RateClass::kB:
        break;
    }
    return 17;
}

int run_wifutl(std::initializer_list<const char *> args)
{
    std::vector<const char *> argv{kWifutl};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    return run_argv(argv.data());
}

}  // namespace

uint32_t RateCode(uint32_t index)
{
    return index >= 1 && index <= kRateIndexCount ? kRateCodes[index - 1] : 0;
}

RateClass RateClassOf(uint32_t code)
{
    if (code >= 5 && code <= 12)
        return RateClass::kG;
    if (code >= 14 && code <= 21)
        return RateClass::kN;
    return RateClass::kB;
}

// ---- Operations -----------------------------------------------------------

int TLQN_RFT_CloseDUT()
{
    const int r = WifiIf_CloseDevice();
    RF_LOG(" TLQN_RFT_CloseDUT: 0x%X\n", unsigned(r));
    return 0;
}

int TLQN_RFT_SetPreamble(int isLong)
{
    gTx.ShortPreamble = isLong == 1 ? 0 : 1;
    RF_LOG(" TLQN_RFT_SetPreamble: PreambleType : %d \n", int(gTx.ShortPreamble));
    return 0;
}

int DutIf_SetRfChannel(int channel)
{
    gChannel = channel;
    const int r = send_channel(channel);
    RF_LOG(" DutIf_SetRfChannel: status : %d, gChannelNumber = %d \n", r, gChannel);
    return r;
}

int TLQN_RFT_TxGain(int power)
{
    gTxGain = power;
    RF_LOG(" enter TLQN_RFT_TxGain gBandWidth: 0x%X\n", 0u);
    int r = send_channel(gChannel);
    RF_LOG(" DutIf_SetRfChannel: 0x%X\n", unsigned(r));
    const uint32_t code = RateCode(gTx.dataRate);
    RF_LOG(" TLQN_RFT_TxGain : datarate : %ld, %d", long(gTx.dataRate), int(code));
    RF_LOG(" before TLQN_RFT_TxGain : Pwr4Pa = %d", power);
    read_backoffs();
    long long p = power;
    int backoff = gBackoffB;
    switch (RateClassOf(code)) {
    case RateClass::kG:
        backoff = gBackoffG;
        break;
    case RateClass::kN:
        backoff = gBackoffN;
        break;
    case RateClass::kB:
        p = std::min<long long>(p, kClassBPowerCap);
        break;
    }
    if (p > kMaxUnscaledPower)
        p -= backoff;
    const int sent = clamp_int(p);
    RF_LOG(" after TLQN_RFT_TxGain : Pwr4Pa = %d", sent);
    const uint32_t rateG = code > 4 ? 1 : 0;
    RF_LOG("===[TOLQUIN]=== TLQN_RFT_TxGain [DutIf_GetTxDataRate] success mDataRate ==> %d,  rateG= %d", int(code),
           int(rateG));
    MfgCalQuery query{};
    r = DutIf_Send(&query, kMfgCalibration, kActionGet);
    const uint32_t loaded = r == 0 ? query.loaded : 0;
    RF_LOG(" CalDataLoaded : 0x%X\n", loaded);
    if (loaded) {
        r = send_power(sent, rateG);
    } else if (sandbox_access(kCalibrationFile, F_OK) == 0) {
        DutIf_LoadCalFile(kCalibrationFile);
        r = send_power(sent, rateG);
    } else {
        RF_LOG("File %s cannot be found!\n", kCalibrationFile);
    }
    RF_LOG(" before DutIf_SetRfPowerCal: 0x%X\n", unsigned(r));
    gSleep(500);
    RF_LOG(" after DutIf_SetRfPowerCal: 0x%X\n", unsigned(r));
    return r;
}

int TLQN_RFT_TxBurstInterval(int microseconds)
{
    gTx.BurstSifsInUs = uint32_t(microseconds);
    RF_LOG(" TLQN_RFT_TxBurstInterval: 0x%08X, BurstSifsInUs = %d\n", 0u, microseconds);
    return 0;
}

int TLQN_RFT_TxPayloadLength(int bytes)
{
    gTx.length = uint32_t(bytes);
    RF_LOG(" TLQN_RFT_TxPayloadLength: 0x%08X , TxPayLength = %d\n", 0u, bytes);
    return 0;
}

int TLQN_RFT_TxStart()
{
    gTx.enable = 1;
    RF_LOG("TLQN_RFT_TxStart dut gTxGain: %d\n", gTxGain);
    const uint32_t code = RateCode(gTx.dataRate);
    if (gTxGain == kPowerNotSet) {
        const int r = TLQN_RFT_TxGain(default_power(RateClassOf(code)));
        RF_LOG("TLQN_RFT_TxStart dut TLQN_RFT_TxGain: 0x%X\n", unsigned(r));
        gTxGain = kPowerNotSet;  // each start applies the default again
    }
    RF_LOG(" TLQN_RFT_TxStart: datarate : %ld, %d", long(gTx.dataRate), int(code));
    const int r = send_frame();
    TestLogPrintf(" DutIf_AdjustPcktSifs: 0x%08X\n", unsigned(r));
    RF_LOG(" before TLQN_RFT_TxStart: 0x%X\n", unsigned(r));
    gSleep(100);
    RF_LOG(" after TLQN_RFT_TxStart: 0x%X\n", unsigned(r));
    return r;
}

int TLQN_RFT_RxStart()
{
    gRxTotal = gRxErrors = 0;
    RF_LOG("===[TOLQUIN]=== TLQN_RFT_RxStart ===");
    static const uint32_t kFilters[2][2][2] = {{{0xA478, 0xFFFFFFFF}, {0xA47C, 0xFFFFFFFF}},
                                               {{0xA528, 0x33220000}, {0xA52C, 0x00005544}}};
    for (const auto &pair : kFilters) {
        RF_LOG(" LO DutIf_WriteMACReg: 0x%08X\n", unsigned(DutIf_WriteMACReg(pair[0][0], pair[0][1])));
        RF_LOG(" HI DutIf_WriteMACReg: 0x%08X\n", unsigned(DutIf_WriteMACReg(pair[1][0], pair[1][1])));
        gSleep(100);
    }
    MfgRxCounters rec{};
    const int r = DutIf_Send(&rec, kMfgClearRx, kActionSet);
    RF_LOG(" DutIf_ClearRxPckts: 0x%08X\n", unsigned(r));
    return r;
}

int TLQN_RFT_RxStop()
{
    gSleep(100);
    MfgRxCounters rec{};
    const int r = DutIf_Send(&rec, kMfgReadRx, kActionGet);
    RF_LOG("===[TOLQUIN]=== TLQN_RFT_RxStop (cntRx, CntOk, CntKo) => (%ld, %ld, %ld)", long(rec.total),
           long(rec.good), long(rec.bad));
    if (r == 0) {  // a failed read is no count
        gRxTotal = rec.total;
        gRxErrors = rec.bad;
    }
    return r;
}

int TLQN_RFT_SetBandAG(int band)
{
    RF_LOG("===[TOLQUIN]=== TLQN_RFT_SetBandAG(mBand): 0x%X\n", unsigned(band));
    MfgBand rec{};
    if (band <= 0)
        RF_LOG("===[TOLQUIN]=== Band value is invalid..");
    else
        rec.band = uint32_t(band - 1);
    return DutIf_Send(&rec, kMfgBand, kActionSet);
}

int TLQN_RFT_SetSSID(const std::string &ssid)
{
    RF_LOG("===[TOLQUIN]=== (TLQN_RFT_SetSSID) It's possible to connect to AP 2.4G or 5G ");
    if (ssid.find('\0') != std::string::npos)
        return 1;  // could not reach the utility as it came
    run_wifutl({"wlan0", "drvdbg", "0xa00b7"});
    RF_LOG("===[TOLQUIN]=== (TLQN_RFT_SetSSID) f_ssid => %s", ssid.c_str());
    gSleep(100);
    int r = run_wifutl({"wlan0", "essid", ssid.c_str()});
    if (r != 0) {
        RF_LOG("===[TOLQUIN]=== (TLQN_RFT_SetSSID) Return value of wifutl wlan0 essid => %d..", r);
        gSleep(200);
        if (run_wifutl({"wlan0", "essid", ssid.c_str()}) != 0) {
            gSleep(200);
            RF_LOG("===[TOLQUIN]=== (TLQN_RFT_SetSSID) connection fail");
            return 1;
        }
    }
    r = run_wifutl({"wlan0", "deauth"});
    RF_LOG("===[TOLQUIN]=== (TLQN_RFT_SetSSID) Return value of wifutl wlan0 deauth => %d..", r);
    gSleep(500);
    if (r != 0) {
        r = run_wifutl({"wlan0", "deauth"});
        RF_LOG("===[TOLQUIN]=== (TLQN_RFT_SetSSID) Return value of wifutl wlan0 deauth => %d..", r);
        gSleep(500);
        r = r != 0 ? 1 : 0;
    }
    RF_LOG("===After [TOLQUIN]=== (TLQN_RFT_SetSSID) Return value of wifutl wlan0 deauth => %d..", r);
    return r;
}

// ---- The layer the command table calls -----------------------------------

int OpenDUT()
{
    LIB_LOG("OpenDUT");
    gTx = kTxParamsAtOpen;
    gTxGain = kPowerNotSet;
    RF_LOG("===[TOLQUIN]=== temp once start DutIf_InitConnection() chip: w%d sw ver :1.%02x.%02x ===", kChipNumber,
           kVersionMinor, kVersionPatch);
    RF_LOG(" Build Time: %s\n", kBuildTime);
    const int status = DutIf_InitConnection();
    RF_LOG("===[TOLQUIN]=== end DutIf_InitConnection() status => %d ===", status);
    if (status != 0)
        RF_LOG("open dut fail: 0x%X\n", unsigned(status));
    return status;
}

int CloseDUT()
{
    const int r = TLQN_RFT_CloseDUT();
    LIB_LOG("CloseDUT ret : %d", r);
    return r;
}

int SetDataRate(int index)
{
    LIB_LOG("SetDataRate: %d", index);
    gTx.dataRate = uint32_t(index);
    const uint32_t code = RateCode(gTx.dataRate);
    RF_LOG(" TLQN_RFT_TxDataRate: mPcktPifsSettings.dataRateIndex:  %lu, datarate=%d", (unsigned long)gTx.dataRate,
           int(code));
    MfgDataRate rec{};
    rec.rate = code;
    const int r = DutIf_Send(&rec, kMfgDataRate, kActionSet);
    RF_LOG(" TLQN_RFT_TxDataRate: 0x%X\n", unsigned(r));
    return r;
}

int SetLongPreamble(bool isLong)
{
    LIB_LOG("SetLongPreamble : %s ", isLong ? "TRUE" : "FALSE");
    return TLQN_RFT_SetPreamble(isLong ? 1 : 0);
}

int SetShortGuardInterval(bool isShort)
{
    LIB_LOG("SetShortGuardInterval %s ", isShort ? "TRUE" : "FALSE");
    gTx.ShortGI = isShort ? 1 : 0;
    return 0;
}

int SetChannel(int channel)
{
    LIB_LOG("SetChannel: %d", channel);
    return DutIf_SetRfChannel(channel);
}

int TxGain(int power)
{
    LIB_LOG("TxGain: %d", power);
    return TLQN_RFT_TxGain(power);
}

int SetBurstInterval(int microseconds)
{
    LIB_LOG("SetBurstInterval : %d ", microseconds);
    return TLQN_RFT_TxBurstInterval(microseconds);
}

int SetPayload(int bytes)
{
    LIB_LOG("SetPayload: %d ", bytes);
    return TLQN_RFT_TxPayloadLength(bytes);
}

int TxStart()
{
    return TLQN_RFT_TxStart();
}

int TxStartWoMod()
{
    LIB_LOG("TxStartWoMod retval");
    RF_LOG(" TLQN_RFT_SetTxContMode ");
    current_tx_mode = 2;
    const int cont = send_cont_tx(1, 1);
    const int r = TLQN_RFT_TxStart();
    return cont != 0 ? cont : r;  // a rejected carrier is no start
}

int TxStop()
{
    LIB_LOG("TxStop");
    gTx.enable = 0;
    RF_LOG(" current_tx_mode: %d", current_tx_mode);
    const int r = current_tx_mode == 1 || current_tx_mode == 2 ? send_cont_tx(0, 0) : send_frame();
    RF_LOG(" DutIf_AdjustPcktSifs: 0x%08X\n", unsigned(r));
    current_tx_mode = 0;
    return r;
}

int RxStart()
{
    LIB_LOG("RxStart");
    return TLQN_RFT_RxStart();
}

int RxStop()
{
    LIB_LOG("RxStop");
    return TLQN_RFT_RxStop();
}

int TotalGoodFrames()
{
    RF_LOG("===[TOLQUIN]=== TLQN_RFT_FRGood Count ==> %d", int(gRxTotal));
    const int good = int(std::min<uint32_t>(gRxTotal, 1000));
    LIB_LOG("TotalGoodFrames: %d ", good);
    return good;
}

int TotalErrorFrames()
{
    const int errors = 1000 - int(std::min<uint32_t>(gRxTotal, 1000));
    LIB_LOG("TotalErrorFrames: %d ", errors);
    return errors;
}

int SetBand(int band)
{
    return TLQN_RFT_SetBandAG(band);
}

int JoinWithSSID(const std::string &ssid)
{
    LIB_LOG("JoinWithSSID, ssid : %s", ssid.c_str());
    return TLQN_RFT_SetSSID(ssid);
}

int JoinWithSSID2G(const std::string &ssid)
{
    LIB_LOG("JoinWithSSID2G, ssid : %s", ssid.c_str());
    return TLQN_RFT_SetSSID(ssid);
}

int JoinWithSSID5G(const std::string &ssid)
{
    LIB_LOG("JoinWithSSID5G, ssid : %s", ssid.c_str());
    return -1;
}

const TxParams &CurrentTxParams()
{
    return gTx;
}

int CurrentTxMode()
{
    return current_tx_mode;
}

void SetRfSleep(void (*sleep_ms)(unsigned ms))
{
    gSleep = sleep_ms ? sleep_ms : real_sleep;
}

void ResetRfState()
{
    gTx = kTxParamsAtOpen;
    gChannel = 1;
    gTxGain = kPowerNotSet;
    gBackoffB = gBackoffG = gBackoffN = 1;
    current_tx_mode = 0;
    gRxTotal = gRxErrors = 0;
    WifiIf_CloseDevice();
}

}  // namespace wlantest
