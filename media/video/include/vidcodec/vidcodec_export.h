/* Export and linkage macros of libvidcodec. */
#ifndef VIDCODEC_VIDCODEC_EXPORT_H
#define VIDCODEC_VIDCODEC_EXPORT_H

/* Marks public symbols as visible outside the library and gives them unmangled names under C++. */
#define VIDCODEC_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define VIDCODEC_BEGIN_DECLS extern "C" {
#define VIDCODEC_END_DECLS }
#else
#define VIDCODEC_BEGIN_DECLS
#define VIDCODEC_END_DECLS
#endif

#endif
