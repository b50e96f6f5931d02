// The pcsyncd flavour of the device-information replies.
#ifndef DEVINFO_API_PCSYNCD_H
#define DEVINFO_API_PCSYNCD_H

#include <devinfo/types.h>

#include <cstdio>

#define DEVINFO_API_NS pcsyncd
#define DEVINFO_API_PCSYNCD 1
#include <devinfo/api.inc>
#undef DEVINFO_API_NS
#undef DEVINFO_API_PCSYNCD

#endif
