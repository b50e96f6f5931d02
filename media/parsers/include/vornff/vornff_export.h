/* Export and linkage macros of libvornff. */
#ifndef VORNFF_VORNFF_EXPORT_H
#define VORNFF_VORNFF_EXPORT_H

#define VORNFF_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define VORNFF_BEGIN_DECLS extern "C" {
#define VORNFF_END_DECLS }
#else
#define VORNFF_BEGIN_DECLS
#define VORNFF_END_DECLS
#endif

#endif
