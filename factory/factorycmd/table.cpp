// factorycmd's command table: the companion's commands first, then the
// local ones. Every compare length is the length of the command text.
#include "factorycmd.h"
#include "handlers.h"

namespace factorycmd {

const FactoryAtTableRow kFactoryAtTable[] = {
    {"AT+HALVERD=1,0", 14, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CTSA", 7, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CSS", 6, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CPIITEST", 11, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CBLTH", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CCALD", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CCLGS", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CDUR", 7, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CDVOL", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CSHM", 7, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CEMAIL", 9, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CBCAST", 9, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CWAP", 7, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CDCONT", 9, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CSYNC", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CALRM", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CTMRV", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CVRCD", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CTASK", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CTACT", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CSMCT", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CNPAD", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CMSG", 7, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CTBCPS", 9, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CVCMD", 8, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+WIFIVALUE", 12, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+GPSVALUE", 11, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+AIRPLANEVALUE", 16, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+BTVALUE", 10, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+NFCVALUE", 11, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+USBDEBUG", 11, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+USBMODEM", 11, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+IMSVAL", 9, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+CFUN=1,1", 11, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+FACTORST=0,0\r", 16, "", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+DISSTRNO=", 12, "", dr_process_display_string, drpath::DATA_PATH_DR_FACTORY},
    {"AT+CIMI", 7, "", dr_process_imsi, drpath::DATA_PATH_DR_FACTORY},
    {"AT+SUDDLMOD=", 12, "", dr_process_SUD_downmode, drpath::DATA_PATH_DR_FACTORY},
    {"AT+GMM", 6, "", dr_process_gmm, drpath::DATA_PATH_DR_FACTORY},
    {"AT+CGMM", 7, "", dr_process_cgmm, drpath::DATA_PATH_DR_FACTORY},
    {"AT+GSN", 6, "", dr_process_imei, drpath::DATA_PATH_DR_FACTORY},
    {"AT+CGSN", 7, "", dr_process_imei, drpath::DATA_PATH_DR_FACTORY},
    {"AT+SWVER", 8, "\r\n+SWVER: ", dr_process_software_version, drpath::DATA_PATH_DR_FACTORY},
    {"AT+IMEINUM", 10, "\r\n+IMEINUM: ", dr_process_imei, drpath::DATA_PATH_DR_FACTORY},
    {"AT+SERIALNO", 11, "\r\n+SERIALNO:1,", dr_process_serialno, drpath::DATA_PATH_DR_FACTORY},
    {"AT+SVCIFPGM=1,1", 15, "+SVCIFPGM:", dr_process_svc_information, drpath::DATA_PATH_DR_FACTORY},
    {"AT+SVCIFPGM=1,2", 15, "+SVCIFPGM:", dr_process_forwarded, drpath::DATA_PATH_DR_DEVICE_MANAGER},
    {"AT+WPROTECT", 11, "", dr_process_wProtect, drpath::DATA_PATH_DR_FACTORY},
    {"AT+BATGETLEVEL?", 15, "", dr_process_battery, drpath::DATA_PATH_DR_FACTORY},
    {"AT+KWU?", 7, "", dr_process_download_restart, drpath::DATA_PATH_DR_FACTORY},
    {"ATZ", 3, "", dr_process_marker_check, drpath::DATA_PATH_DR_FACTORY},
    {"AT+DEVCONINFO", 13, "+DEVCONINFO: ", dr_process_devconinfo, drpath::DATA_PATH_DR_FACTORY},
    {"AT+SIZECHECK=", 13, "", dr_process_size, drpath::DATA_PATH_DR_FACTORY},
    {"AT+INITTEST=", 12, "", dr_process_inittest, drpath::DATA_PATH_DR_FACTORY},
    {"AT+PRECONFG=", 12, "+PRECONFG:", dr_process_sales_code, drpath::DATA_PATH_DR_FACTORY},
    {"AT+HEADINFO=", 12, "", dr_process_header_info, drpath::DATA_PATH_DR_FACTORY},
};
const size_t kFactoryAtTableSize = sizeof(kFactoryAtTable) / sizeof(kFactoryAtTable[0]);
static_assert(sizeof(kFactoryAtTable) / sizeof(kFactoryAtTable[0]) == 56);

}  // namespace factorycmd
