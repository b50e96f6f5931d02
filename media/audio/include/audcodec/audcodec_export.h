/* Export and linkage macros of libaudcodec. */
#ifndef AUDCODEC_AUDCODEC_EXPORT_H
#define AUDCODEC_AUDCODEC_EXPORT_H

#define AUDCODEC_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define AUDCODEC_BEGIN_DECLS extern "C" {
#define AUDCODEC_END_DECLS }
#else
#define AUDCODEC_BEGIN_DECLS
#define AUDCODEC_END_DECLS
#endif

#endif
