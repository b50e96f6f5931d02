// Profile merge entry points, white-balance gains and profile text files.
#include <quillat/merge.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include <pthread.h>

#define LOG_TAG "YUVCA"
#include <log/log.h>

#include "text_reader.h"

extern "C" const char *const QuillatVersion = "1.0.1";

extern "C" const char *GetQuillatVersion(void)
{
    return QuillatVersion;
}

namespace {

constexpr int kFrameSide = 400;
constexpr int kFramePixel = 128;

// Wall-clock time, used here just for the logged duration.
double now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1000000.0;
}

// Every pixel gets the same value, so whatever variation the frame shows later comes from the
// filters applied to it.
bool make_flat_frame(CCFAImage &frame)
{
    if (!frame.SetSize(kFrameSide, kFrameSide, 1))
        return false;
    frame.m_nBits = 10;
    for (int i = 0; i < kFrameSide * kFrameSide; i++)
        frame.m_pData[i] = kFramePixel;
    return true;
}

// The white-balance values must be above 0 because WBGainCalculation divides by them, and the
// count must match the fixed profile size.
bool merge_args_ok(int *reference, int *p1, int *p2, int *p3, int *wb, int count)
{
    if (!reference || !p1 || !p2 || !p3 || !wb || count != QUILLAT_PROFILE_COUNT)
        return false;
    for (int i = 0; i < 6; i++)
        if (wb[i] <= 0)
            return false;
    return true;
}

// trunc(x) clamped to lo..hi; not-a-number gives lo.
inline int trunc_clamp(double x, int lo, int hi)
{
    // The clamping comes before the cast because converting a double outside the int range is
    // undefined.
    if (!(x >= lo))
        return lo;
    if (x >= hi)
        return hi;
    return static_cast<int>(x);
}

// Inverts the shaded frame and fits it into profile (count values).
bool calibrate_into(CCFAImage &frame, int *profile, int count)
{
    ReverseImage(&frame);
    CCalibrationFlow flow;
    flow.Initialize();
    if (!flow.Processing(&frame))
        return false;
    // Reached after successful processing, so a failed fit leaves the profile's old values in
    // place.
    flow.SaveLensPara(profile, count);
    return true;
}

}  // namespace

// Thread body for one profile: a flat frame is shaded by the reference, then by the profile, and
// the fit of the result replaces the profile. The null return value carries no status. Each task
// has its own frame and filter, so the tasks can run side by side.
void *mergeProcess(void *arg)
{
    MergeTask *task = static_cast<MergeTask *>(arg);
    if (!task || !task->profile || !task->reference || task->count != QUILLAT_PROFILE_COUNT)
        return nullptr;
    CCFAImage frame;
    if (!make_flat_frame(frame))
        return nullptr;
    CBsplineLensShadingFilter filter;
    filter.Initialize();
    if (!filter.InitializeParas(task->reference, task->count))
        return nullptr;
    filter.ProcessImage(&frame);
    if (!filter.InitializeParas(task->profile, task->count))
        return nullptr;
    filter.ProcessImage(&frame);
    calibrate_into(frame, task->profile, task->count);
    return nullptr;
}

// Does the work of MergeProfiles with one thread per profile, each shading its own frame by the
// reference. A return of 0 means refused arguments; the outcome of the single tasks is not
// reported.
int MergeProfiles_OPT(int *reference, int *p1, int *p2, int *p3, int *wb, int count)
{
    if (!merge_args_ok(reference, p1, p2, p3, wb, count))
        return 0;
    const double start = now_ms();
    double g[3];
    WBGainCalculation(g, wb);
    int *profiles[3] = {p1, p2, p3};
    // The threads hold pointers into this array on the stack, so all of them must be joined before
    // the function returns.
    MergeTask tasks[3];
    pthread_t threads[3];
    bool started[3];
    for (int i = 0; i < 3; i++) {
        tasks[i] = MergeTask{profiles[i], count, reference};
        // A thread that cannot be started is no error: its task runs on the calling thread in the
        // next loop.
        started[i] = pthread_create(&threads[i], nullptr, mergeProcess, &tasks[i]) == 0;
    }
    for (int i = 0; i < 3; i++) {
        if (started[i])
            pthread_join(threads[i], nullptr);
        else
            mergeProcess(&tasks[i]);
    }
    // The gains come after all joins, since the tasks still read and replace the profiles until
    // then.
    for (int *p : profiles)
        AdjustModuleProfile(p, g, count);
    ALOGD("merge time cost:%f ms", now_ms() - start);
    return 1;
}

// Shades a frame by the reference once and starts each profile from a copy of it. When a later
// profile fails, 0 is returned with the earlier ones already replaced by their fits but without
// gains.
int MergeProfiles(int *reference, int *p1, int *p2, int *p3, int *wb, int count)
{
    if (!merge_args_ok(reference, p1, p2, p3, wb, count))
        return 0;
    const double start = now_ms();
    CCFAImage shadedByReference, frame;
    if (!make_flat_frame(shadedByReference) || !make_flat_frame(frame))
        return 0;
    CBsplineLensShadingFilter filter;
    filter.Initialize();
    double g[3];
    WBGainCalculation(g, wb);
    if (!filter.InitializeParas(reference, count))
        return 0;
    filter.ProcessImage(&shadedByReference);
    int *profiles[3] = {p1, p2, p3};
    for (int *p : profiles) {
        // The previous round shaded and inverted frame in place, so each profile needs a fresh
        // copy.
        if (!frame.Copy(&shadedByReference))
            return 0;
        if (!filter.InitializeParas(p, count))
            return 0;
        filter.ProcessImage(&frame);
        if (!calibrate_into(frame, p, count))
            return 0;
    }
    for (int *p : profiles)
        AdjustModuleProfile(p, g, count);
    ALOGD("merge time cost:%f ms", now_ms() - start);
    return 1;
}

// Compares the ratios of the second three values with those of the first three, the middle value
// of each being the divisor. For 100, 100, 100, 50, 100, 80 the ratios are r1 = 0.5 and r2 = 0.8,
// m is 0.5, and the gains become 0.5, 2 and 0.8. Null or non-positive values leave all gains at 1.
void WBGainCalculation(double *g, int *wb)
{
    if (!g)
        return;
    g[0] = g[1] = g[2] = 1.0;
    if (!wb)
        return;
    for (int i = 0; i < 6; i++)
        if (wb[i] <= 0)
            return;
    const double r1 = (static_cast<double>(wb[3]) / wb[4]) / (static_cast<double>(wb[0]) / wb[1]);
    const double r2 = (static_cast<double>(wb[5]) / wb[4]) / (static_cast<double>(wb[2]) / wb[1]);
    double m = r1 < r2 ? r1 : r2;
    // With m at most 1, g[1] is at least 1.
    if (m > 1.0)
        m = 1.0;
    g[1] = 1.0 / m;
    g[0] = (r1 / m) / g[1];
    g[2] = (r2 / m) / g[1];
}

// Treats the profile as three equal parts scaled by g[1], g[0] and g[2] in that order, rounded and
// kept within 0..255. The first part is scaled with an offset of 64: 36 with a gain of 2 gives 100
// * 2 = 200, stored as 136. In the second part 100 with a gain of 0.5 gives 50.
void AdjustModuleProfile(int *profile, double *g, int count)
{
    if (!profile || !g || count < 1)
        return;
    const int k = count / 3;
    for (int i = 0; i < count; i++) {
        const double v = profile[i];
        if (i < k)
            profile[i] = trunc_clamp((v + 64) * g[1] + 0.5, 64, 255 + 64) - 64;
        else
            profile[i] = trunc_clamp(v * (i < 2 * k ? g[0] : g[2]) + 0.5, 0, 255);
    }
}

namespace {

// 65536 / p for the 10-bit range, without a division per pixel.
struct ReciprocalTable {
    // Inputs up to 64 share the entry for 65, so the largest result is 1008 and still fits 10
    // bits; 128 gives 512 and 1023 gives 64.
    unsigned short q[1024];
    constexpr ReciprocalTable() : q()
    {
        for (unsigned p = 0; p < 1024; p++)
            q[p] = static_cast<unsigned short>(65536u / (p <= 64 ? 65 : p));
    }
};

// Being constexpr, the table is built at compile time and needs no set-up at run time.
constexpr ReciprocalTable kReciprocal;

}  // namespace

// Replaces each pixel by its reciprocal in place. Values outside the table are at least 1024, so
// the direct division never meets zero.
int ReverseImage(CCFAImage *image)
{
    if (!image || !image->m_pData)
        return 0;
    const size_t n = static_cast<size_t>(image->m_nWidth) * image->m_nHeight * image->m_nChannels;
    for (size_t i = 0; i < n; i++) {
        const unsigned p = image->m_pData[i];
        image->m_pData[i] = p < 1024 ? kReciprocal.q[p] : static_cast<unsigned short>(65536u / p);
    }
    return 1;
}

extern "C" int Quillat(int *reference, int *profile1, int *profile2, int *profile3, int *wb,
                       int *out1, int *out2, int *out3)
{
    if (!reference || !profile1 || !profile2 || !profile3 || !wb || !out1 || !out2 || !out3)
        return 0;
    // The merge runs on copies: the caller's profiles are never touched,
    // whichever arrays the outputs share.
    int merged[3][QUILLAT_PROFILE_COUNT];
    int ref[QUILLAT_PROFILE_COUNT];
    std::memcpy(ref, reference, sizeof ref);
    std::memcpy(merged[0], profile1, sizeof merged[0]);
    std::memcpy(merged[1], profile2, sizeof merged[1]);
    std::memcpy(merged[2], profile3, sizeof merged[2]);
    int white[6];
    std::memcpy(white, wb, sizeof white);
    if (!MergeProfiles_OPT(ref, merged[0], merged[1], merged[2], white, QUILLAT_PROFILE_COUNT))
        return 0;
    // Outputs are written after a successful return, so a refused call leaves them untouched.
    std::memcpy(out1, merged[0], sizeof merged[0]);
    std::memcpy(out2, merged[1], sizeof merged[1]);
    std::memcpy(out3, merged[2], sizeof merged[2]);
    return 1;
}

// Fills all count entries even from a short file: after the first failed read the last good value
// is repeated, or 0 if there was none. Reading 5 and 7 with a count of 4 gives 5, 7, 7, 7, and the
// result is still 1.
int LoadData(int *data, char *path, int count)
{
    if (!data || !path || count < 0)
        return 0;
    FILE *fp = std::fopen(path, "r");
    if (!fp)
        return 0;
    int last = 0;
    bool reading = true;
    for (int i = 0; i < count; i++) {
        if (reading) {
            int v;
            if (quillat_read_int(fp, &v) == 1)
                last = v;
            else
                reading = false;
        }
        data[i] = last;
    }
    std::fclose(fp);
    return 1;
}

int SaveData(int *data, char *path, int count)
{
    if (!data || !path || count < 0)
        return 0;
    FILE *fp = std::fopen(path, "w");
    if (!fp)
        return 0;
    bool ok = true;
    for (int i = 0; i < count && ok; i++)
        ok = std::fprintf(fp, "%d\n", data[i]) >= 0;
    ok = std::ferror(fp) == 0 && ok;
    // fclose writes out what is still buffered, so its failure counts as a failed save too. It
    // runs first in the expression so that the file is closed even after an earlier error.
    return std::fclose(fp) == 0 && ok ? 1 : 0;
}
