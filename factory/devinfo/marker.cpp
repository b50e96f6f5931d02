// The companion's Wi-Fi marker file.
#include "flavour.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace devinfo::DEVINFO_NS {

#if !DEVINFO_PCSYNCD
int lumo_wifi_marker_present()
{
    const int fd = open(kLumoWifiMarkerFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}
#else
int lumo_wifi_marker_delete()
{
    return unlink(kLumoWifiMarkerFile) == 0 || errno == ENOENT ? 0 : -1;
}
#endif

}  // namespace devinfo::DEVINFO_NS
