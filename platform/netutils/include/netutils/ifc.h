/* Network interface control of the platform's libnetutils. The calls act
 * on the interface named name (at most 15 characters) through one control
 * socket opened by ifc_init and released by ifc_close. Each returns 0, or
 * -1 with errno set, except ifc_add_address and ifc_del_address, which
 * return 0 or a negative errno. */
#ifndef NETUTILS_IFC_H
#define NETUTILS_IFC_H

#include <netinet/in.h>

#define NETUTILS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

NETUTILS_API int ifc_init(void);
NETUTILS_API void ifc_close(void);
NETUTILS_API int ifc_up(const char *name);
NETUTILS_API int ifc_down(const char *name);
/* addr and mask in network byte order. */
NETUTILS_API int ifc_set_addr(const char *name, in_addr_t addr);
NETUTILS_API int ifc_set_mask(const char *name, in_addr_t mask);
/* address: an IPv4 or IPv6 text; prefixlen 0..32 or 0..128. */
NETUTILS_API int ifc_add_address(const char *name, const char *address, int prefixlen);
NETUTILS_API int ifc_del_address(const char *name, const char *address, int prefixlen);

#ifdef __cplusplus
}
#endif

#endif
