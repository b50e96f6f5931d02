// dialupd: the phone as a USB dial-up modem for a PC.
#include "modem.h"

#include <voss/voss.h>

#include <unistd.h>

int main()
{
    set_log_tag("PPP");
    openNetlink();
    for (;;)
        sleep(86400);
}
