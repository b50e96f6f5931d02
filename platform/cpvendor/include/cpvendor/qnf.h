/* Secure-resource library (host stand-in): the OEM UID comes from the
 * property "test.qnf.uid", 16 hex digits with the high word first; unset
 * or malformed, no handle can be created. */
#ifndef CPVENDOR_QNF_H
#define CPVENDOR_QNF_H

#include <stdint.h>

#ifdef __ANDROID__
#error "host stand-in"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QnfHandle qnf_handle;

qnf_handle *qnf_create_handle(int flags);
int qnf_read_oem_uid(qnf_handle *handle, uint32_t *high, uint32_t *low);
void qnf_destroy_handle(qnf_handle *handle);

#ifdef __cplusplus
}
#endif

#endif
