// The factorycmd flavour of the device-information replies.
#ifndef DEVINFO_FACTORYCMD_H
#define DEVINFO_FACTORYCMD_H

#include <devinfo/types.h>

#include <cstdio>

#define DEVINFO_API_NS factorycmd
#define DEVINFO_API_PCSYNCD 0
#include <devinfo/api.inc>
#undef DEVINFO_API_NS
#undef DEVINFO_API_PCSYNCD

#endif
