/* libquillat's C entry points: merge three lens-shading profiles of a
 * camera module against a reference profile. */
#ifndef QUILLAT_QUILLAT_API_H
#define QUILLAT_QUILLAT_API_H

#ifdef __cplusplus
extern "C" {
#endif

/* "1.0.1". */
__attribute__((visibility("default"))) extern const char *const QuillatVersion;
__attribute__((visibility("default"))) const char *GetQuillatVersion(void);

/* Merges profiles 1 to 3 (192 values each) against the reference with
 * the six white-balance values and writes the results to out 1 to 3;
 * the inputs are not changed. 0, with nothing written, when a pointer is
 * null or a white-balance value is 0 or below; else 1. */
__attribute__((visibility("default"))) int Quillat(int *reference, int *profile1, int *profile2,
                                                   int *profile3, int *wb, int *out1, int *out2,
                                                   int *out3);

#ifdef __cplusplus
}
#endif

#endif
