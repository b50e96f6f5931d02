/* pcsyncd result codes: 0 success, 4096 + n the common codes. */
#ifndef PCSYNC_KVX_RESULT_H
#define PCSYNC_KVX_RESULT_H

#include <stdint.h>

#define KVX_OK 0u

#define KVX_ERROR_COMMON_BASE 0x1000u
#define KVX_ERROR_LIST_INVALID 4108u        /* no list or no item given */
#define KVX_ERROR_LIST_NO_MEMORY 4109u
#define KVX_ERROR_LIST_NOT_FOUND 4110u
#define KVX_ERROR_BUFFER_NO_MEMORY 4111u
#define KVX_ERROR_BUFFER_KEEP 4112u         /* storage taken over: cannot grow */
#define KVX_ERROR_BUFFER_NULL 4113u
#define KVX_ERROR_BUFFER_SHORT 4114u        /* not enough data, or beyond it */

#endif
