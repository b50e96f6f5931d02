// gpspowerd: the GPS hub's low-power server.
#include <gpshal/gps_hal.h>

#include "lpm_server.h"

// Returns 0 unless the chip type is 3; otherwise starts the server and parks on a semaphore.
int main()
{
    if (gpsCfgGetChipType() != 3)
        return 0;
    tlqnLpmSrvInit();
    GpsSem parked;
    gpsSemInit(&parked, 0);
    for (;;) {
        gpsSemWait(&parked);
        gpsPeSysPrintf(28, GPS_LOG_ERROR, "Receive wrong semahone in [%s]", "main");
    }
}
