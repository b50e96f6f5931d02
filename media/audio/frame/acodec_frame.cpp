#include "frame/acodec_frame.h"

#include <string.h>

#include <vornscmn/scmn.h>

extern "C" {

int acodec_family_init(int32_t *flag, acodec_platform_init_fn platform_init)
{
    if (*flag)
        return 0;
    if (platform_init) {
        int err = 0;
        const int r = platform_init(&err);
        if (r != 0)
            return r;
    }
    *flag = 1;
    return 0;
}

void acodec_family_deinit(const int32_t *flag, acodec_platform_deinit_fn platform_deinit)
{
    if (*flag && platform_deinit)
        platform_deinit();
}

void *acodec_zalloc(int n)
{
    if (n <= 0)
        return nullptr;
    void *p = scmn_malloc_align32(n);
    if (p)
        memset(p, 0, static_cast<size_t>(n));
    return p;
}

void acodec_free(void *p)
{
    scmn_mfree_align32(p);
}

int acodec_tag_is(const void *h, uint32_t tag)
{
    if (!h)
        return 0;
    uint32_t w;
    memcpy(&w, h, sizeof w);
    return w == tag;
}

void acodec_seal(void *h, uint32_t tag, void **self_slot)
{
    if (self_slot)
        *self_slot = h;
    memcpy(h, &tag, sizeof tag);
}

void acodec_unseal(void *h, void **self_slot)
{
    const uint32_t zero = 0;
    memcpy(h, &zero, sizeof zero);
    if (self_slot)
        *self_slot = nullptr;
}

int acodec_check_call(const void *h, uint32_t tag, const acodec_bs *in)
{
    if (!acodec_tag_is(h, tag))
        return ACODEC_ERR_HANDLE;
    if (!in || !in->data || in->len <= 0)
        return ACODEC_ERR_INPUT;
    return 0;
}

}  // extern "C"
