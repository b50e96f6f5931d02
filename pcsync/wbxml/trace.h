// Information lines of the codec's routines. A build with
// KVX_WBXML_NO_TRACE drops them (the benchmark measures both).
#pragma once

#include <pcsync/kvx_log.h>

#ifdef KVX_WBXML_NO_TRACE
#define KVX_WBXML_TRACE(...) ((void)0)
#else
#define KVX_WBXML_TRACE(...) KVX_LOGI(__VA_ARGS__)
#endif
