// factorycmd's local command handlers (see factorycmd.h for the convention).
#ifndef FACTORYCMD_HANDLERS_H
#define FACTORYCMD_HANDLERS_H

namespace factorycmd {

int dr_process_forwarded(char *buffer, int n);  // path-0 rows: never called
int dr_process_display_string(char *buffer, int n);
int dr_process_imsi(char *buffer, int n);
int dr_process_SUD_downmode(char *buffer, int n);
int dr_process_gmm(char *buffer, int n);
int dr_process_cgmm(char *buffer, int n);
int dr_process_imei(char *buffer, int n);
int dr_process_software_version(char *buffer, int n);
int dr_process_serialno(char *buffer, int n);
int dr_process_svc_information(char *buffer, int n);
int dr_process_wProtect(char *buffer, int n);
int dr_process_battery(char *buffer, int n);
int dr_process_download_restart(char *buffer, int n);
int dr_process_marker_check(char *buffer, int n);
int dr_process_devconinfo(char *buffer, int n);
int dr_process_size(char *buffer, int n);
int dr_process_inittest(char *buffer, int n);
int dr_process_sales_code(char *buffer, int n);
int dr_process_header_info(char *buffer, int n);

}  // namespace factorycmd

#endif
