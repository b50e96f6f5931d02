// Restart and power-off.
#include "lpm.h"

#include <platform/sandbox.h>

void lpm_restart()
{
    sandbox_reboot(SANDBOX_REBOOT_RESTART, nullptr);
}

void lpm_power_off()
{
    sandbox_reboot(SANDBOX_REBOOT_POWER_OFF, nullptr);
}
