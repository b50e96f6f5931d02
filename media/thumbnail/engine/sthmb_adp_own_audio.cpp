// Adapters over the engine's own audio parsers (MPEG audio, AMR, WAV,
// QCP): one audio track, covers only.
#include <mediathumb/samrfd.h>
#include <mediathumb/smp123fd.h>
#include <mediathumb/sqcpfd.h>
#include <mediathumb/swavd.h>

#include "sthmb_adp_video.h"

namespace {

sthmb_info_aud &one_track(sthmb_ctx *c, sthmb_info *info)
{
    info->audio_count = 1;
    c->audio_map[0] = 0;
    return info->audio[0];
}

} // namespace

extern "C" int32_t sthmb_mp123_open(sthmb_ctx *c, sthmb_info *info)
{
    smp123fd_info fi{};
    const int64_t hint = 0;
    int32_t err = 0;
    smp123fd *h = smp123fd_create(&c->mfal, &hint, &fi, &err);
    if (!h) return -6;
    const int32_t type = fi.layer == 1 ? 303 : fi.layer == 2 ? 304 : 305;
    info->container_type = type;
    info->duration = fi.duration;
    sthmb_info_aud &e = one_track(c, info);
    e.mt = type;
    e.sample_rate = fi.sample_rate;
    e.channels = fi.channels;
    e.bits_per_sample = fi.bits_per_sample;
    e.bit_rate = sthmb_bits_per_sec(fi.bytes_per_second);
    e.detail = fi.vbr ? 1 : 0;
    info->tags = fi.tags;
    sthmb_list_covers(info->tags, info);
    c->parser = h;
    c->seekable = fi.seekable;
    return 0;
}

extern "C" void sthmb_mp123_close(sthmb_ctx *c)
{
    smp123fd_delete(static_cast<smp123fd *>(c->parser));
    c->parser = nullptr;
}

extern "C" int32_t sthmb_mp123_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *)
{
    return sthmb_cover_extract(c, req, frame, false, -1);
}

extern "C" void sthmb_mp123_release(sthmb_ctx *, sthmb_bitb *) {}

extern "C" int32_t sthmb_amr_open(sthmb_ctx *c, sthmb_info *info)
{
    samrfd_info fi{};
    int32_t err = 0;
    samrfd *h = samrfd_create(&c->mfal, nullptr, &fi, &err);
    if (!h) return -6;
    info->container_type = 2008;
    info->duration = fi.duration;
    sthmb_info_aud &e = one_track(c, info);
    e.mt = fi.mt;
    e.sample_rate = fi.sample_rate;
    e.channels = fi.channels;
    e.bits_per_sample = fi.bits_per_sample;
    e.bit_rate = sthmb_bits_per_sec(fi.byte_rate);
    info->tags = fi.tags;
    sthmb_list_covers(info->tags, info);
    c->parser = h;
    c->seekable = 0;
    return 0;
}

extern "C" void sthmb_amr_close(sthmb_ctx *c)
{
    samrfd_delete(static_cast<samrfd *>(c->parser));
    c->parser = nullptr;
}

extern "C" int32_t sthmb_amr_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *)
{
    return sthmb_cover_extract(c, req, frame, false, -1);
}

extern "C" void sthmb_amr_release(sthmb_ctx *, sthmb_bitb *) {}

extern "C" int32_t sthmb_wav_open(sthmb_ctx *c, sthmb_info *info)
{
    swavd_info fi{};
    int32_t err = 0;
    swavd *h = swavd_create(&c->mfal, &fi, &err);
    if (!h) return -6;
    info->container_type = 2006;
    info->duration = fi.duration;
    sthmb_info_aud &e = one_track(c, info);
    // the parser names PCM alone; formats with a media type of their own
    // (A-law, mu-law, MPEG audio, an extensible format's PCM) get it
    const int32_t mt = scmn_fcc2mt_aud(uint32_t(fi.format_tag));
    e.mt = fi.mt ? fi.mt : mt != SCMN_MT_AUDIO_OTHER ? mt : 0;
    e.codec_tag = fi.format_tag;
    e.sample_rate = fi.sample_rate;
    e.channels = fi.channels;
    e.bits_per_sample = fi.bits_per_sample;
    e.bit_rate = sthmb_bits_per_sec(fi.bytes_per_second);
    info->tags = swavd_get_tags(h);
    c->parser = h;
    c->seekable = fi.seekable;
    return 0;
}

extern "C" void sthmb_wav_close(sthmb_ctx *c)
{
    swavd_delete(static_cast<swavd *>(c->parser));
    c->parser = nullptr;
}

extern "C" int32_t sthmb_wav_extract(sthmb_ctx *, const sthmb_req *, sthmb_bitb *, int64_t *) { return -8; }

extern "C" void sthmb_wav_release(sthmb_ctx *, sthmb_bitb *) {}

extern "C" int32_t sthmb_qcp_open(sthmb_ctx *c, sthmb_info *info)
{
    sqcpfd_info fi{};
    const int64_t hint = 0;
    int32_t err = 0;
    sqcpfd *h = sqcpfd_create(&c->mfal, &hint, &fi, &err);
    if (!h) return -6;
    info->container_type = 311;
    info->duration = fi.duration;
    sthmb_info_aud &e = one_track(c, info);
    e.mt = 311; // QCELP and EVRC alike
    e.sample_rate = fi.sampling_rate;
    e.channels = fi.channels;
    e.bits_per_sample = fi.sample_size;
    e.bit_rate = fi.avg_bit_rate; // already bits per second
    info->tags = nullptr;
    c->parser = h;
    c->seekable = 1;
    return 0;
}

extern "C" void sthmb_qcp_close(sthmb_ctx *c)
{
    sqcpfd_delete(static_cast<sqcpfd *>(c->parser));
    c->parser = nullptr;
}

extern "C" int32_t sthmb_qcp_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *)
{
    return sthmb_cover_extract(c, req, frame, false, -1);
}

extern "C" void sthmb_qcp_release(sthmb_ctx *, sthmb_bitb *) {}
