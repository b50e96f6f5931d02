// AMR codec stand-in: the chip library's calls over opencore-amrnb
// (narrow band), opencore-amrwb (wide-band decoder) and vo-amrwbenc
// (wide-band encoder).
#include <chip/amr_codec.h>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>
}

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

const int kError = -1;
const uint32_t kNarrowSamples = 160;
const uint32_t kWideSamples = 320;

void *tableAlloc(uint32_t size) { return std::malloc(size); }
void tableRelease(void *p) { std::free(p); }

// Read only when a narrow-band encoder is created, so a change does not affect encoders that
// already exist.
std::atomic<int> gDtx{0};

}  // namespace

extern "C" {

// Gives the payload size without the header byte. 0 is a valid frame type that has no payload,
// while -1 marks a type that callers must refuse, so the two must be kept apart.
int chipAmrFrameBytes(int wideBand, unsigned frameType)
{
    // Class A+B+C bits of each mode rounded up to bytes (TS 26.101, 26.201).
    static const int kNarrow[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, -1, -1, -1, -1, -1, -1, 0};
    static const int kWide[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, -1, -1, -1, -1, 0, 0};
    if (frameType > 15)
        return -1;
    return wideBand ? kWide[frameType] : kNarrow[frameType];
}

void chip_amr_sim_set_dtx(int on) { gDtx = on ? 1 : 0; }

int miscInitGeneralCallbackTable(void **table)
{
    if (!table)
        return kError;
    // Zeroed memory leaves any member not set below null. The init calls here only check that a
    // table is present; their allocations do not go through it.
    auto *t = static_cast<GeneralCallbackTable *>(std::calloc(1, sizeof(GeneralCallbackTable)));
    if (!t)
        return kError;
    t->alloc = tableAlloc;
    t->release = tableRelease;
    *table = t;
    return 0;
}

int miscFreeGeneralCallbackTable(void **table)
{
    if (!table)
        return kError;
    std::free(*table);
    *table = nullptr;
    return 0;
}

int EncoderInitAlloc_GSMAMR(void **handle, int, int, void *table)
{
    if (!handle || !table)
        return kError;
    void *st = Encoder_Interface_init(gDtx.load());
    if (!st)
        return kError;
    *handle = st;
    return 0;
}

int Encode_GSMAMR(AMRCodecRecord *in, AMRCodecRecord *out, void *handle, uint32_t *params)
{
    if (!in || !out || !handle || !params || !in->data || !out->data)
        return kError;
    // Counts are in bytes: one frame is 160 samples of 16 bits, 320 bytes. Input beyond that is
    // ignored. params[2] is the library's mode, 0 to 7.
    if (in->count < kNarrowSamples * 2 || params[2] > 7)
        return kError;
    int16_t pcm[kNarrowSamples];
    std::memcpy(pcm, in->data, sizeof(pcm));
    unsigned char frame[64];
    // The result includes the header byte. Mode 7 gives 32, so 31 bytes are stored and the
    // caller's buffer must have room for them; a result of 1 succeeds with a count of 0.
    int n = Encoder_Interface_Encode(handle, static_cast<enum Mode>(params[2]), pcm, frame, 0);
    if (n < 1)
        return kError;
    // The library's frames carry no header byte.
    std::memcpy(out->data, frame + 1, size_t(n - 1));
    out->count = uint32_t(n - 1);
    return 0;
}

int EncoderFree_GSMAMR(void **handle, void *)
{
    if (!handle)
        return kError;
    // An empty handle is accepted, and the handle is cleared afterwards, so freeing twice does
    // nothing the second time.
    if (*handle)
        Encoder_Interface_exit(*handle);
    *handle = nullptr;
    return 0;
}

int DecoderInitAlloc_GSMAMR(void **handle, void *table)
{
    if (!handle || !table)
        return kError;
    void *st = Decoder_Interface_init();
    if (!st)
        return kError;
    *handle = st;
    return 0;
}

int Decode_GSMAMR(AMRCodecRecord *in, AMRCodecRecord *out, void *handle, uint32_t *params)
{
    if (!in || !out || !handle || !params || !out->data)
        return kError;
    // The frame type comes from params[1] because the input has no header byte. Types above 15
    // come back as -1 and are refused, and a type without payload may have null data.
    int need = chipAmrFrameBytes(0, params[1]);
    if (need < 0 || in->count < uint32_t(need) || (need > 0 && !in->data))
        return kError;
    unsigned char frame[64] = {};
    // Rebuilds the header the library expects: the type in bits 3 to 6 and the quality bit set, so
    // type 7 gives 0x3c.
    frame[0] = uint8_t((params[1] << 3) | 4);
    if (need > 0)
        std::memcpy(frame + 1, in->data, size_t(need));
    int16_t pcm[kNarrowSamples];
    Decoder_Interface_Decode(handle, frame, pcm, 0);
    std::memcpy(out->data, pcm, sizeof(pcm));
    out->count = sizeof(pcm);
    return 0;
}

int DecoderFree_GSMAMR(void **handle, void *)
{
    if (!handle)
        return kError;
    if (*handle)
        Decoder_Interface_exit(*handle);
    *handle = nullptr;
    return 0;
}

int EncoderInitAlloc_AMRWB(void **handle, int, void *table)
{
    if (!handle || !table)
        return kError;
    void *st = E_IF_init();
    if (!st)
        return kError;
    *handle = st;
    return 0;
}

// Here params comes before handle, the reverse of the narrow-band encoder and of both decoders.
int Encode_AMRWB(AMRCodecRecord *in, AMRCodecRecord *out, uint32_t *params, void *handle)
{
    if (!in || !out || !handle || !params || !in->data || !out->data)
        return kError;
    // Modes are numbered 11 to 19 by the caller and 0 to 8 by the library. A frame is 320 samples,
    // 640 bytes.
    if (in->count < kWideSamples * 2 || params[1] < 11 || params[1] > 19)
        return kError;
    int16_t pcm[kWideSamples];
    std::memcpy(pcm, in->data, sizeof(pcm));
    unsigned char frame[64];
    int n = E_IF_encode(handle, int(params[1] - 11), pcm, frame, 0);
    if (n < 1)
        return kError;
    // Unlike narrow band, the header byte stays in the output, since Decode_AMRWB reads the frame
    // type from it. Mode 19 gives 1 + 60 = 61 bytes.
    std::memcpy(out->data, frame, size_t(n));
    out->count = uint32_t(n);
    return 0;
}

int EncoderFree_AMRWB(void **handle, void *)
{
    if (!handle)
        return kError;
    if (*handle)
        E_IF_exit(*handle);
    *handle = nullptr;
    return 0;
}

int DecoderInitAlloc_AMRWB(void **handle, void *table)
{
    if (!handle || !table)
        return kError;
    void *st = D_IF_init();
    if (!st)
        return kError;
    *handle = st;
    return 0;
}

int Decode_AMRWB(AMRCodecRecord *in, AMRCodecRecord *out, void *handle, uint32_t *)
{
    if (!in || !out || !handle || !out->data || !in->data || in->count < 1)
        return kError;
    const unsigned char *src = static_cast<const unsigned char *>(in->data);
    // The type sits in bits 3 to 6 of the header: 0x44 gives 8, which needs 60 payload bytes and
    // so a count of at least 61.
    int need = chipAmrFrameBytes(1, (src[0] >> 3) & 15);
    if (need < 0 || in->count < uint32_t(need) + 1)
        return kError;
    unsigned char frame[64] = {};
    std::memcpy(frame, src, size_t(need) + 1);
    int16_t pcm[kWideSamples];
    D_IF_decode(handle, frame, pcm, 0);
    std::memcpy(out->data, pcm, sizeof(pcm));
    // The output is one full frame of 640 bytes, whatever the frame type, so the caller's buffer
    // must hold that much.
    out->count = sizeof(pcm);
    return 0;
}

int DecoderFree_AMRWB(void **handle, void *)
{
    if (!handle)
        return kError;
    if (*handle)
        D_IF_exit(*handle);
    *handle = nullptr;
    return 0;
}

}  // extern "C"
