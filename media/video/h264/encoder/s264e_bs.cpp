// The encoder's bit writer, with emulation prevention as bytes complete,
// and the writers of the NAL unit header, the parameter sets and the
// slice header (H.264 clauses 7.3.1 to 7.3.3, Baseline subset).
//
// Every byte passes one bounded store: a stream that does not fit the
// caller's buffer sets `overflow` and writes nothing past its end.
#include "s264e_int.h"

namespace {

// Once the buffer is full, cur stays at end, so this byte and each later one is dropped while
// overflow stays set. The writers return no error for it, so the caller has to check the flag
// before using the output.
void put_byte(s264e_bs *bs, uint8_t b)
{
    if (bs->cur >= bs->end) {
        bs->overflow = 1;
        return;
    }
    *bs->cur++ = b;
}

// Called when the pending byte holds eight bits. zero_run counts the zero bytes just stored: after
// two of them, a byte of 0 to 3 gets a 3 put before it, so payload 00 00 01 is stored as 00 00 03
// 01.
void complete_byte(s264e_bs *bs)
{
    const uint8_t b = static_cast<uint8_t>(bs->byte);
    if (bs->zero_run == 2 && b <= 3) {
        put_byte(bs, 3);
        // The inserted 3 breaks the run, so counting restarts with b itself. Four zero bytes
        // become 00 00 03 00 00, and zero_run never passes 2.
        bs->zero_run = 0;
    }
    put_byte(bs, b);
    bs->zero_run = b ? 0 : bs->zero_run + 1;
    bs->byte = 0;
    bs->bits_left = 8;
}

}  // namespace

void s264e_bs_init(s264e_bs *bs, uint8_t *buf, int capacity)
{
    bs->cur = bs->start = buf;
    bs->capacity = capacity;
    // A zero or negative capacity makes end equal to buf, so the first byte stored sets overflow.
    bs->end = buf + (capacity > 0 ? capacity : 0);
    bs->bits_left = 8;
    bs->zero_run = 0;
    bs->byte = 0;
    bs->overflow = 0;
}

void s264e_bs_write1(s264e_bs *bs, uint32_t bit)
{
    bs->byte = (bs->byte << 1) | (bit & 1);
    if (--bs->bits_left == 0)
        complete_byte(bs);
}

void s264e_bs_write(s264e_bs *bs, uint32_t value, int n)
{
    // Takes the top remaining bits first, at most as many as the pending byte has room for. With
    // bits_left 3, writing 101011 in 6 bits sends 101 to finish the byte, then 011 into the next
    // one. n may be 0, which writes nothing, and must not exceed 32.
    while (n > 0) {
        const int k = n < bs->bits_left ? n : bs->bits_left;
        n -= k;
        const uint32_t part = (value >> n) & ((1u << k) - 1u);
        bs->byte = (bs->byte << k) | part;
        bs->bits_left -= k;
        if (bs->bits_left == 0)
            complete_byte(bs);
    }
}

void s264e_bs_write_ue(s264e_bs *bs, uint32_t v)
{
    // Widened because v + 1 reaches 2^32 for the largest v.
    const uint64_t x = static_cast<uint64_t>(v) + 1;
    int k = 0;
    while ((x >> (k + 1)) != 0)
        k++;
    // k leading zeros, then the k + 1 bits of x: v = 4 gives x = 5, k = 2 and the bits 00101.
    s264e_bs_write(bs, 0, k);
    // At k = 32 the value has 33 bits, more than one write call can carry, so the low 16 bits go
    // separately.
    if (k >= 31) {
        s264e_bs_write(bs, static_cast<uint32_t>(x >> 16), k + 1 - 16);
        s264e_bs_write(bs, static_cast<uint32_t>(x & 0xffff), 16);
    } else {
        s264e_bs_write(bs, static_cast<uint32_t>(x), k + 1);
    }
}

void s264e_bs_write_se(s264e_bs *bs, int32_t v)
{
    // Positive values take the odd codes and the others the even ones: 0, 1, -1, 2, -2 become 0,
    // 1, 2, 3, 4.
    const uint32_t code = v > 0 ? 2u * static_cast<uint32_t>(v) - 1u : 2u * static_cast<uint32_t>(-static_cast<int64_t>(v));
    s264e_bs_write_ue(bs, code);
}

void s264e_bs_write_te(s264e_bs *bs, int v, int range)
{
    // With two possible values a single inverted bit is enough: 0 is sent as 1, and 1 as 0. A
    // range of 0 leaves no choice, so nothing is written.
    if (range == 1)
        s264e_bs_write1(bs, static_cast<uint32_t>(1 - v));
    else if (range >= 2)
        s264e_bs_write_ue(bs, static_cast<uint32_t>(v));
}

// The start code goes straight to put_byte, since complete_byte would insert a 3 into its zeros.
// Any pending bits are discarded, so the previous unit must already have been closed with its
// trailing bits.
void s264e_bs_write_annexb(s264e_bs *bs)
{
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    for (uint8_t b : kStart)
        put_byte(bs, b);
    bs->bits_left = 8;
    bs->byte = 0;
    bs->zero_run = 0;
}

void s264e_bs_write_rbsp_trailing_bits(s264e_bs *bs)
{
    s264e_bs_write1(bs, 1);
    // If the stop bit filled the byte, write1 has already stored it and no padding is due. From an
    // aligned position the result is one byte, 0x80.
    if (bs->bits_left != 8) {
        bs->byte <<= bs->bits_left;
        complete_byte(bs);
    }
}

int s264e_bs_size_ue(uint32_t v)
{
    // x is at least 1, so the leading-zero count is defined. v = 4 gives x = 5 and 2 * 2 + 1 = 5
    // bits, as the writer produces; emulation prevention bytes are not counted.
    const uint64_t x = static_cast<uint64_t>(v) + 1;
    return 2 * (63 - __builtin_clzll(x)) + 1;
}

int s264e_bs_size_se(int32_t v)
{
    // Must keep the same mapping as s264e_bs_write_se, or the sizes stop matching what is written.
    return s264e_bs_size_ue(v > 0 ? 2u * static_cast<uint32_t>(v) - 1u
                                  : 2u * static_cast<uint32_t>(-static_cast<int64_t>(v)));
}

int s264e_vlc_nh(s264e_bs *bs, const s264e_nal *nal)
{
    // A nal_ref_idc of 3 with type 7 gives 0x67.
    s264e_bs_write(bs, static_cast<uint32_t>(nal->forbidden_zero_bit << 7 | nal->nal_ref_idc << 5 | nal->nal_unit_type),
                   8);
    return 0;
}

int s264e_vlc_sps(s264e_bs *bs, const s264e_sps *s)
{
    s264e_bs_write(bs, s->profile_idc, 8);
    for (int i = 0; i < 4; i++)
        s264e_bs_write1(bs, s->constraint_set_flag[i]);
    s264e_bs_write(bs, s->reserved_zero_4bits, 4);
    s264e_bs_write(bs, s->level_idc, 8);
    s264e_bs_write_ue(bs, s->seq_parameter_set_id);
    s264e_bs_write_ue(bs, s->log2_max_frame_num_minus4);
    // num_ref_frames follows directly, which fits the syntax only for type 2; types 0 and 1 carry
    // further fields here. The slice header likewise writes no picture order count.
    s264e_bs_write_ue(bs, s->pic_order_cnt_type);
    s264e_bs_write_ue(bs, s->num_ref_frames);
    s264e_bs_write1(bs, s->gaps_in_frame_num_value_allowed_flag);
    s264e_bs_write_ue(bs, s->pic_width_in_mbs_minus1);
    s264e_bs_write_ue(bs, s->pic_height_in_map_units_minus1);
    // Has to be 1, as a 0 would call for another flag before direct_8x8_inference_flag.
    s264e_bs_write1(bs, s->frame_mbs_only_flag);
    s264e_bs_write1(bs, s->direct_8x8_inference_flag);
    s264e_bs_write1(bs, s->frame_cropping_flag);
    if (s->frame_cropping_flag) {
        s264e_bs_write_ue(bs, s->crop_left);
        s264e_bs_write_ue(bs, s->crop_right);
        s264e_bs_write_ue(bs, s->crop_top);
        s264e_bs_write_ue(bs, s->crop_bottom);
    }
    s264e_bs_write1(bs, s->vui_parameters_present_flag);
    return 0;
}

int s264e_vlc_pps(s264e_bs *bs, const s264e_pps *p)
{
    s264e_bs_write_ue(bs, p->pic_parameter_set_id);
    s264e_bs_write_ue(bs, p->seq_parameter_set_id);
    s264e_bs_write1(bs, p->entropy_coding_mode_flag);
    s264e_bs_write1(bs, p->pic_order_present_flag);
    s264e_bs_write_ue(bs, p->num_slice_groups_minus1);
    // The slice group map is not written. By now part of the set is already in the stream, so on
    // -1 the caller must discard it.
    if (p->num_slice_groups_minus1 > 0)
        return -1;
    s264e_bs_write_ue(bs, p->num_ref_idx_l0_active_minus1);
    s264e_bs_write_ue(bs, p->num_ref_idx_l1_active_minus1);
    s264e_bs_write1(bs, p->weighted_pred_flag);
    s264e_bs_write(bs, p->weighted_bipred_idc, 2);
    s264e_bs_write_se(bs, p->pic_init_qp_minus26);
    s264e_bs_write_se(bs, p->pic_init_qs_minus26);
    s264e_bs_write_se(bs, p->chroma_qp_index_offset);
    s264e_bs_write1(bs, p->deblocking_filter_control_present_flag);
    s264e_bs_write1(bs, p->constrained_intra_pred_flag);
    s264e_bs_write1(bs, p->redundant_pic_cnt_present_flag);
    return 0;
}

int s264e_vlc_sh(s264e_ctx *c, s264e_bs *bs)
{
    const bool idr = c->nal.nal_unit_type == 5;
    s264e_bs_write_ue(bs, static_cast<uint32_t>(c->first_mb));
    s264e_bs_write_ue(bs, static_cast<uint32_t>(c->slice_type));
    s264e_bs_write_ue(bs, static_cast<uint32_t>(c->pps.pic_parameter_set_id));
    // The width comes from the SPS, and the write keeps only the low bits, which wraps frame_num:
    // in 4 bits, 17 is sent as 1.
    s264e_bs_write(bs, static_cast<uint32_t>(c->frame_num), c->sps.log2_max_frame_num_minus4 + 4);
    // idr_pic_id: consecutive IDR pictures must carry different values, which the low bit gives
    // when their pic_count differs in parity.
    if (idr)
        s264e_bs_write_ue(bs, static_cast<uint32_t>(c->pic_count & 1));
    if (c->slice_type == 0) {
        s264e_bs_write1(bs, 0);  // num_ref_idx_active_override_flag
        s264e_bs_write1(bs, 0);  // ref_pic_list_modification_flag_l0
    }
    if (c->nal.nal_ref_idc) {
        if (idr) {
            s264e_bs_write1(bs, 0);  // no_output_of_prior_pics_flag
            s264e_bs_write1(bs, 0);  // long_term_reference_flag
        } else {
            s264e_bs_write1(bs, 0);  // adaptive_ref_pic_marking_mode_flag
        }
    }
    // The decoder adds 26 and the PPS offset back: qp 30 with an offset of 2 sends a delta of 2.
    s264e_bs_write_se(bs, c->qp - 26 - c->pps.pic_init_qp_minus26);
    // The value 1 turns deblocking off and is not followed by filter offsets. Without the PPS flag
    // nothing is sent, and the decoder infers 0, which leaves the filter on.
    if (c->pps.deblocking_filter_control_present_flag)
        s264e_bs_write_ue(bs, 1);  // disable_deblocking_filter_idc
    return 0;
}
