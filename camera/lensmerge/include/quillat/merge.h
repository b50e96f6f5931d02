/* Profile merge: each profile is composed with the reference through the
 * shading filter, re-fitted by the calibration flow and scaled by the
 * white-balance gains. Profiles hold QUILLAT_PROFILE_COUNT values; the
 * white balance is two triples (chroma 1, green, chroma 2). */
#ifndef QUILLAT_MERGE_H
#define QUILLAT_MERGE_H

#include <quillat/export.h>
#include <quillat/image.h>
#include <quillat/lens_shading.h>
#include <quillat/quillat_api.h>

struct MergeTask {
    int *profile;    // merged in place
    int count;
    int *reference;  // only read
};

/* Both return 0, changing nothing, for a null pointer, a count other
 * than QUILLAT_PROFILE_COUNT or a white-balance value of 0 or below.
 * The threaded form merges on three threads (a thread that cannot start
 * leaves its merge to the calling thread); the plain one returns 0 when
 * the filter refuses a profile, leaving the profiles merged before it
 * merged and the gains unapplied. */
QUILLAT_API int MergeProfiles_OPT(int *reference, int *profile1, int *profile2, int *profile3,
                                  int *wb, int count);
QUILLAT_API int MergeProfiles(int *reference, int *profile1, int *profile2, int *profile3, int *wb,
                              int count);
/* Worker body: merges task->profile in place; returns null. A profile
 * that cannot be merged (no memory) is left as it was. */
QUILLAT_API void *mergeProcess(void *task);
/* g[0] for chroma 1, g[1] for luma, g[2] for chroma 2. A white-balance
 * value of 0 or below gives gains of 1. */
QUILLAT_API void WBGainCalculation(double *g, int *wb);
QUILLAT_API void AdjustModuleProfile(int *profile, double *g, int count);
/* p <= 64 becomes 65, then 65536 / p. 0 for an image without pixels. */
QUILLAT_API int ReverseImage(CCFAImage *image);

/* count integers, whitespace-separated. 0 when the file cannot be
 * opened; else 1, and from the first value that cannot be read on every
 * entry repeats the last value read (0 when none was). */
QUILLAT_API int LoadData(int *data, char *path, int count);
/* One "%d\n" line per value. 0 when the file cannot be created or
 * written. */
QUILLAT_API int SaveData(int *data, char *path, int count);

#endif
