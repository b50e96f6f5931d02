// Process-wide initialisation of the H.263, MPEG-4 Visual and H.264
// modules. A module once initialised stays usable until the process
// ends: deinit runs the (empty) platform step and leaves the flag set.
#include "vcodec_frame.h"

int32_t s263_inited;
int32_t smp4v_inited;
int32_t s264_inited;

int s263_platform_init(int *err)
{
    if (err)
        *err = 0;
    return 0;
}

void s263_platform_deinit(void) {}

int s263_init(void)
{
    s263_inited = 1;
    return 0;
}

void s263_deinit(void) { s263_platform_deinit(); }

int smp4v_platform_init(int *err)
{
    if (err)
        *err = 0;
    return 0;
}

void smp4v_platform_deinit(void) {}

int smp4v_init(void)
{
    smp4v_inited = 1;
    return 0;
}

void smp4v_deinit(void) { smp4v_platform_deinit(); }

int s264_platform_init(int *err)
{
    if (err)
        *err = 0;
    return 0;
}

void s264_platform_deinit(void) {}

int s264_init(void)
{
    if (s264_inited)
        return 0;
    int err = 0;
    const int rc = s264_platform_init(&err);
    if (rc)
        return err ? err : rc;
    s264_inited = 1;
    return 0;
}

void s264_deinit(void) { s264_platform_deinit(); }
