// Adapters over the FLAC and AAC parsers: one audio track, covers only.
#include <vornff/saacfd.h>
#include <vornff/sflacfd.h>

#include "sthmb_adp_video.h"

// Presents a FLAC or AAC file as one audio track whose only picture can be an embedded cover. Each
// open call creates a parser from c->mfal, fills the info block, lists the covers found in the
// tags and then stores the parser in c->parser. Extraction goes straight to the shared cover
// helper, and close deletes the parser and clears the pointer.
extern "C" int32_t sthmb_flac_open(sthmb_ctx *c, sthmb_info *info)
{
    sflacfd_info fi{};
    const int64_t hint = 0;
    sflacfd *h = sflacfd_create(&c->mfal, &hint, &fi, nullptr);
    if (!h) return -6;
    info->container_type = 322;
    info->duration = fi.duration;
    info->audio_count = 1;
    sthmb_info_aud &e = info->audio[0];
    e.mt = SCMN_MT_FLAC;
    e.sample_rate = fi.sample_rate;
    e.channels = fi.channels;
    e.bits_per_sample = fi.bits_per_sample;
    e.bit_rate = sthmb_bits_per_sec(fi.byte_rate);
    c->audio_map[0] = 0;
    // The tags must be in place before sthmb_list_covers, which takes them as its input.
    info->tags = fi.tags;
    sthmb_list_covers(info->tags, info);
    c->parser = h;
    c->seekable = fi.seekable;
    return 0;
}

extern "C" void sthmb_flac_close(sthmb_ctx *c)
{
    sflacfd_delete(static_cast<sflacfd *>(c->parser));
    c->parser = nullptr;
}

// No time is reported, so the last parameter has no name.
extern "C" int32_t sthmb_flac_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *)
{
    return sthmb_cover_extract(c, req, frame, false, -1);
}

extern "C" void sthmb_flac_release(sthmb_ctx *, sthmb_bitb *) {}

extern "C" int32_t sthmb_aac_open(sthmb_ctx *c, sthmb_info *info)
{
    saacfd_info fi{};
    const int64_t hint = 0;
    saacfd *h = saacfd_create(&c->mfal, &hint, &fi, nullptr);
    if (!h) return -6;
    info->container_type = 2007;
    // Without a known duration the track reports 0 and fi.duration is not used.
    info->duration = fi.has_duration ? fi.duration : 0;
    info->audio_count = 1;
    sthmb_info_aud &e = info->audio[0];
    e.mt = SCMN_MT_AAC;
    e.sample_rate = fi.sample_rate;
    e.channels = fi.channels;
    e.bits_per_sample = fi.bits_per_sample;
    e.bit_rate = sthmb_bits_per_sec(fi.byte_rate);
    // Kind 1 gives 1, kind 0 gives 2, and any other kind gives 0.
    e.detail = fi.kind == 1 ? 1 : fi.kind == 0 ? 2 : 0;
    c->audio_map[0] = 0;
    // the tags of an ID3v2 tag in front of the stream
    info->tags = saacfd_get_tags(h);
    sthmb_list_covers(info->tags, info);
    c->parser = h;
    c->seekable = 1;
    return 0;
}

extern "C" void sthmb_aac_close(sthmb_ctx *c)
{
    saacfd_delete(static_cast<saacfd *>(c->parser));
    c->parser = nullptr;
}

extern "C" int32_t sthmb_aac_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *)
{
    return sthmb_cover_extract(c, req, frame, false, -1);
}

extern "C" void sthmb_aac_release(sthmb_ctx *, sthmb_bitb *) {}
