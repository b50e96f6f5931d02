// eMBMS interface set-up after the "MBMS_PREFERENCE" command.
#ifndef MIRABEX_EMBMS_H
#define MIRABEX_EMBMS_H

namespace mirabex {

// 0, or 1 when switching eMBMS on failed.
int processSpecialAT(const char *command);
int processSetMbmsCnf(const char *command);
// The driver's result (0 or more on success), or -1 without a socket.
int configEmbmsCid(const char *interfaceName, int cid);

}  // namespace mirabex

#endif
