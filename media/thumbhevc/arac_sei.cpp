// SEI messages (H.265 7.3.5, Annex D) and the per-plane picture hash.
#include "arac_syntax.h"

#include <cstring>

namespace {

// Walks the SEI messages of one NAL unit, reading a few payload types field by field and skipping
// the others by their stated size. Buffering period and picture timing need field lengths from the
// last HRD and VUI held in the context, and are skipped without them. An MD5 picture hash is
// copied to h->hash and, if checking is on, compared with the last pushed picture. The plane
// functions below do the hashing, in one form for 8-bit and one for 16-bit samples.
void skip_bytes(aracd_bsr *r, int64_t n)
{
    for (int64_t i = 0; i < n; i++) {
        // The size comes from the stream and may exceed the data, so the loop ends once no whole
        // byte is left.
        if (r->bs.leftbits < 8 && r->bs.cur > r->bs.end)
            return;
        sxqk_bsr_skip(&r->bs, 8);
    }
}

void buffering_period(aracd_bsr *r, const aracd_hrd *hrd)
{
    rd_ue(r, "bp_seq_parameter_set_id");
    int irap = 0;
    if (!hrd->sub_pic_hrd_params_present_flag)
        irap = rd_flag(r, "irap_cpb_params_present_flag") == 1;
    if (irap) {
        rd_u(r, hrd->au_cpb_removal_delay_length, "cpb_delay_offset");
        rd_u(r, hrd->dpb_output_delay_length, "dpb_delay_offset");
    }
    rd_flag(r, "concatenation_flag");
    rd_u(r, hrd->au_cpb_removal_delay_length, "au_cpb_removal_delay_delta_minus1");
    for (int part = 0; part < 2; part++) {
        if (!(part ? hrd->vcl_hrd_parameters_present_flag : hrd->nal_hrd_parameters_present_flag))
            continue;
        const char *pre = part ? "vcl" : "nal";
        for (int i = 0; i < hrd->CpbCnt[0] && i < 32; i++) {
            rd_u(r, hrd->initial_cpb_removal_delay_length, "%s_initial_cpb_removal_delay[%d]", pre, i);
            rd_u(r, hrd->initial_cpb_removal_delay_length, "%s_initial_cpb_removal_offset[%d]", pre, i);
            // The alternative delays are present under either condition, so irap has to be
            // remembered from the start of the message.
            if (hrd->sub_pic_hrd_params_present_flag || irap) {
                rd_u(r, hrd->initial_cpb_removal_delay_length, "%s_initial_alt_cpb_removal_delay[%d]", pre, i);
                rd_u(r, hrd->initial_cpb_removal_delay_length, "%s_initial_alt_cpb_removal_offset[%d]", pre, i);
            }
        }
    }
}

// A null hrd is allowed: only the frame-field part is read then, as all later fields depend on HRD
// lengths and flags.
void pic_timing(aracd_bsr *r, const aracd_vui *vui, const aracd_hrd *hrd)
{
    if (vui->frame_field_info_present_flag) {
        rd_u(r, 4, "pic_struct");
        rd_u(r, 2, "source_scan_type");
        rd_flag(r, "duplicate_flag");
    }
    if (!hrd || !(hrd->nal_hrd_parameters_present_flag || hrd->vcl_hrd_parameters_present_flag))
        return;
    rd_u(r, hrd->au_cpb_removal_delay_length, "au_cpb_removal_delay_minus1");
    rd_u(r, hrd->dpb_output_delay_length, "pic_dpb_output_delay");
    if (hrd->sub_pic_hrd_params_present_flag)
        rd_u(r, hrd->dpb_output_delay_du_length, "pic_dpb_output_du_delay");
    if (hrd->sub_pic_hrd_params_present_flag && hrd->sub_pic_cpb_params_in_pic_timing_sei_flag) {
        int n = rd_ue(r, "num_decoding_units_minus1");
        if (n < 0)
            return;
        int common = rd_flag(r, "du_common_cpb_removal_delay_flag") == 1;
        if (common)
            rd_u(r, hrd->du_cpb_removal_delay_increment_length, "du_common_cpb_removal_delay_increment_minus1");
        // The last decoding unit has no increment: with n = 2, three NAL counts and two increments
        // are read. The leftbits test ends the loop early when a large n outruns the data.
        for (int i = 0; i <= n && r->bs.leftbits >= 0; i++) {
            rd_ue(r, "num_nalus_in_du_minus1[%d]", i);
            if (!common && i < n)
                rd_u(r, hrd->du_cpb_removal_delay_increment_length, "du_cpb_removal_delay_increment_minus1[%d]", i);
        }
    }
}

// A payload that already ends on a byte boundary carries no alignment bits, so nothing may be read
// then.
void align_if_needed(aracd_bsr *r)
{
    if (r->bs.leftbits > 0 && (r->bs.leftbits & 7))
        aracd_bsr_byte_alignment(r);
}

int check_last_picture(aracd_ctx *h)
{
    arac_picbuf *pic = h->last_pushed;
    if (!h->check_hash || !pic)
        return 0;
    // The hash covers the picture after the loop filters, so these must have finished before the
    // samples are compared.
    aracd_post_proc(h, pic);
    int (*check)(const arac_picbuf *, const uint8_t *) =
        h->ppi.md5_check ? h->ppi.md5_check : aracd_md5_check;
    return check(pic, &h->hash[0][0]);
}

} // namespace

extern "C" {

// The first 16 bytes are the UUID of an unregistered user data message. A size of 20 is skipped as
// 16 and 4, a size of 10 in one go.
void aracd_sei_skip_user_data(aracd_bsr *r, int payload_size)
{
    int n = payload_size < 16 ? payload_size : 16;
    skip_bytes(r, n);
    if (payload_size > 16)
        skip_bytes(r, payload_size - 16);
}

int aracd_eco_sei_data(aracd_ctx *h, aracd_bsr *r, int nut)
{
    int result = 0;
    do {
        int64_t type = 0, size = 0;
        uint32_t b;
        // Each 0xFF byte adds 255 and the first other byte ends the number: FF 05 gives 260. The
        // size below is coded alike.
        while ((b = sxqk_bsr_read(&r->bs, 8)) == 0xFF)
            type += 255;
        // An 8-bit value cannot exceed 0xFF, so a larger result means the read failed.
        if (b > 0xFF)
            break;
        arac_emit(r, b, "last_payload_type_byte");
        type += b;
        while ((b = sxqk_bsr_read(&r->bs, 8)) == 0xFF)
            size += 255;
        if (b > 0xFF)
            break;
        arac_emit(r, b, "last_payload_size_byte");
        size += b;
        if (nut == 39 && type == 0) {
            if (h->last_hrd) {
                buffering_period(r, h->last_hrd);
                align_if_needed(r);
            } else {
                skip_bytes(r, size);
            }
        } else if (nut == 39 && type == 1) {
            if (h->last_vui) {
                pic_timing(r, h->last_vui, h->last_hrd);
                align_if_needed(r);
            } else {
                skip_bytes(r, size);
            }
        } else if (type == 5) {
            aracd_sei_skip_user_data(r, static_cast<int>(size > INT32_MAX ? INT32_MAX : size));
        } else if (nut == 39 && type == 129) {
            rd_u(r, 4, "active_video_parameter_set_id");
            rd_flag(r, "self_contained_cvs_flag");
            rd_flag(r, "no_parameter_set_update_flag");
            int n = rd_ue(r, "num_sps_ids_minus1");
            for (int i = 0; i <= n && i < 16; i++)
                rd_ue(r, "active_seq_parameter_set_id[%d]", i);
            sxqk_bsr_skip_align8(&r->bs);
        } else if (nut == 40 && type == 132) {
            int ht = static_cast<int>(rd_u(r, 8, "hash_type"));
            // Digest bytes per plane: 16 for MD5, 2 for CRC, 4 for checksum. Other types get 0 and
            // are skipped.
            int len = ht == 0 ? 16 : ht == 1 ? 2 : ht == 2 ? 4 : 0;
            if (len) {
                h->hash_type = static_cast<uint8_t>(ht);
                std::memset(h->hash, 0, sizeof(h->hash));
                for (int c = 0; c < 3; c++)
                    for (int i = 0; i < len; i++) {
                        uint32_t v = sxqk_bsr_read(&r->bs, 8);
                        h->hash[c][i] = static_cast<uint8_t>(v);
                        if (ht == 0)
                            arac_emit(r, v & 0xFF, "picture_md5[%d][%d]", c, i);
                    }
                if (ht == 1)
                    for (int c = 0; c < 3; c++)
                        arac_emit(r, h->hash[c][0] << 8 | h->hash[c][1], "picture_crc[%d]", c);
                // The first byte is widened before the shift, so a value of 0x80 or more does not
                // turn negative.
                if (ht == 2)
                    for (int c = 0; c < 3; c++)
                        arac_emit(r, static_cast<int64_t>(h->hash[c][0]) << 24 | h->hash[c][1] << 16 |
                                         h->hash[c][2] << 8 | h->hash[c][3],
                                  "picture_checksum[%d]", c);
                // Only MD5 is compared. A digest cut off by the end of the data is left out, and
                // the first mismatch is kept as the result.
                if (ht == 0 && result == 0 && r->bs.leftbits >= 0)
                    result = check_last_picture(h);
                // The type byte and three digests are already consumed, 49 bytes for MD5; this
                // passes over whatever follows them.
                if (size > 1 + 3 * len)
                    skip_bytes(r, size - 1 - 3 * len);
            } else if (size > 1) {
                skip_bytes(r, size - 1);
            }
        } else {
            skip_bytes(r, size);
        }
        if (r->bs.leftbits < 0)
            break;
        // All bytes are loaded and only the top bit of code is set, which is a final byte of 0x80:
        // the stop bit and seven zeros. The count is set to that one byte before the test for more
        // data.
        if (r->bs.cur > r->bs.end && r->bs.code == 0x80000000u)
            r->bs.leftbits = 8;
    } while (aracd_bsr_is_more_rbsp_data(r) == 1);
    if (r->bs.leftbits > 0)
        aracd_bsr_byte_alignment(r); // rbsp_trailing_bits
    // Broken or truncated messages just end the loop; only a failed hash check gives a nonzero
    // result.
    return result;
}

// Rows are hashed one by one over w samples, so the padding up to the stride never enters the
// digest.
void aracd_md5_plane(sxqk_md5_ctx *c, const uint8_t *plane, int w, int h, int stride)
{
    for (int y = 0; y < h; y++)
        sxqk_md5_update(c, plane + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(w));
}

void aracd_md5_plane_16(sxqk_md5_ctx *c, const uint16_t *plane, int w, int h, int stride)
{
    for (int y = 0; y < h; y++)
        sxqk_md5_update_16(c, plane + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(w));
}

static void plane_dims(const arac_picbuf *p, int i, int *w, int *h, int *stride)
{
    *w = i ? p->width_chroma : p->width;
    *h = i ? p->height_chroma : p->height;
    *stride = i ? p->stride_chroma : p->stride_luma;
}

// One digest runs over all three planes in order, unlike the check functions, which start a new
// one per plane.
void aracd_md5(const arac_picbuf *pic, uint8_t out[16])
{
    sxqk_md5_ctx c;
    sxqk_md5_init(&c);
    for (int i = 0; i < 3; i++) {
        int w, hh, s;
        plane_dims(pic, i, &w, &hh, &s);
        aracd_md5_plane(&c, static_cast<const uint8_t *>(pic->origin[i]), w, hh, s);
    }
    sxqk_md5_finish(&c, out);
}

void aracd_md5_16(const arac_picbuf *pic, uint8_t out[16])
{
    sxqk_md5_ctx c;
    sxqk_md5_init(&c);
    for (int i = 0; i < 3; i++) {
        int w, hh, s;
        plane_dims(pic, i, &w, &hh, &s);
        // The stride is halved because the row pointer steps in 16-bit samples: 3840 bytes are
        // 1920 samples.
        aracd_md5_plane_16(&c, static_cast<const uint16_t *>(pic->origin[i]), w, hh, s / 2);
    }
    sxqk_md5_finish(&c, out);
}

int aracd_md5_check(const arac_picbuf *pic, const uint8_t expected[48])
{
    for (int i = 0; i < 3; i++) {
        int w, hh, s;
        plane_dims(pic, i, &w, &hh, &s);
        sxqk_md5_ctx c;
        uint8_t d[16];
        sxqk_md5_init(&c);
        aracd_md5_plane(&c, static_cast<const uint8_t *>(pic->origin[i]), w, hh, s);
        sxqk_md5_finish(&c, d);
        // The expected digests lie back to back, so plane 2 starts at byte 32; the first plane
        // that differs ends the check.
        if (std::memcmp(d, expected + 16 * i, 16))
            return ARACD_ERR_HASH_MISMATCH;
    }
    return 0;
}

int aracd_md5_check_16(const arac_picbuf *pic, const uint8_t expected[48])
{
    for (int i = 0; i < 3; i++) {
        int w, hh, s;
        plane_dims(pic, i, &w, &hh, &s);
        sxqk_md5_ctx c;
        uint8_t d[16];
        sxqk_md5_init(&c);
        aracd_md5_plane_16(&c, static_cast<const uint16_t *>(pic->origin[i]), w, hh, s / 2);
        sxqk_md5_finish(&c, d);
        if (std::memcmp(d, expected + 16 * i, 16))
            return ARACD_ERR_HASH_MISMATCH;
    }
    return 0;
}

} // extern "C"
