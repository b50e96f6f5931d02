/* Export and linkage macros of the media library family. */
#ifndef VORNSCMN_SCMN_EXPORT_H
#define VORNSCMN_SCMN_EXPORT_H

#define SCMN_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define SCMN_BEGIN_DECLS extern "C" {
#define SCMN_END_DECLS }
#else
#define SCMN_BEGIN_DECLS
#define SCMN_END_DECLS
#endif

#endif
