// The WLAN RF test operations: transmit parameters, rate and power,
// transmission, the receive test and the access-point join.
#ifndef WLANTESTD_RFTEST_H
#define WLANTESTD_RFTEST_H

#include <cstdint>
#include <string>

namespace wlantest {

// The transmit parameter set, one per process.
struct TxParams {
    uint32_t enable;  // 1 while a frame transmission runs
    uint32_t dataRate;  // rate index 1..22
    uint32_t pattern;
    uint32_t length;
    uint32_t ShortPreamble;
    uint8_t Bssid[6];
    uint32_t ActSubCh;
    uint32_t ShortGI;
    uint32_t AdvCoding;
    uint32_t TxBfOn;
    uint32_t GFMode;
    uint32_t STBC;
    uint32_t DPDEnable;
    uint32_t PowerID;
    uint32_t SignalBw;
    uint32_t AdjustTxBurstGap;
    uint32_t BurstSifsInUs;
};

constexpr int kRateIndexCount = 22;
constexpr int kPowerNotSet = 100;
constexpr char kBackoffFile[] = "/system/etc/firmware/tlqn/txbackoff.txt";
constexpr char kCalibrationFile[] = "/system/etc/firmware/tlqn/WlanCalData_ext.conf";

enum class RateClass { kB, kG, kN };
// The driver rate code of a rate index (1..22; others give 0).
uint32_t RateCode(uint32_t index);
RateClass RateClassOf(uint32_t code);

// The operations of the command table (each logs its name on the
// "wlandutlib" tag first); 0 on success.
int OpenDUT();
int CloseDUT();
int SetDataRate(int index);
int SetLongPreamble(bool isLong);
int SetShortGuardInterval(bool isShort);
int SetChannel(int channel);
int TxGain(int power);
int SetBurstInterval(int microseconds);
int SetPayload(int bytes);
int TxStart();
int TxStartWoMod();
int TxStop();
int RxStart();
int RxStop();
int TotalGoodFrames();
int TotalErrorFrames();
int SetBand(int band);
int JoinWithSSID(const std::string &ssid);
int JoinWithSSID2G(const std::string &ssid);
int JoinWithSSID5G(const std::string &ssid);

// The operations themselves.
int TLQN_RFT_CloseDUT();
int TLQN_RFT_SetPreamble(int isLong);
int DutIf_SetRfChannel(int channel);
int TLQN_RFT_TxGain(int power);
int TLQN_RFT_TxBurstInterval(int microseconds);
int TLQN_RFT_TxPayloadLength(int bytes);
int TLQN_RFT_TxStart();
int TLQN_RFT_RxStart();
int TLQN_RFT_RxStop();
int TLQN_RFT_SetBandAG(int band);
int TLQN_RFT_SetSSID(const std::string &ssid);

const TxParams &CurrentTxParams();
int CurrentTxMode();

// The waits between driver steps; tests in process replace them.
void SetRfSleep(void (*sleep_ms)(unsigned ms));
// Back to the state at process start (tests in process).
void ResetRfState();

}  // namespace wlantest

#endif
