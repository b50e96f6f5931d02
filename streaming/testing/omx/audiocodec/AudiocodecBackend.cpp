// Coding for the fake OMX audio encoders: AMR through opencore-amrnb and
// vo-amrwbenc, AAC-LC through libaudcodec (no HE-AAC or ELD mode there). Each backend gathers PCM into
// whole frames and hands out every frame completed.
#include <platform/omx_audiocodec.h>
#include <platform/omx_fake.h>

#include <audcodec/saace.h>

#ifdef OMX_HAVE_AMR
#include <opencore-amrnb/interf_enc.h>
#include <vo-amrwbenc/enc_if.h>
#endif

#include <cstring>
#include <vector>

namespace platform {

namespace {

// PCM bytes gathered until a whole frame of unitFrames() samples is there.
class FrameGatherer : public OmxAudioBackend {
public:
    FrameGatherer(int frames, int channels) : mFrames(frames), mChannels(channels) {}
    int unitFrames() const override { return mFrames; }
    // Appends the input to what was left over and codes as many whole frames as there are; the
    // tail waits for the next call. With AMR narrow band, 320 bytes a frame, 100 pending bytes and
    // 600 new ones give two units and leave 60 bytes. Units are appended to the caller's vector,
    // which is not cleared.
    int encode(const uint8_t *pcm, size_t size, std::vector<std::vector<uint8_t>> *units) override
    {
        const size_t frameBytes = size_t(mFrames) * size_t(mChannels) * 2;
        mPending.insert(mPending.end(), pcm, pcm + size);
        size_t at = 0;
        // Frames are copied here because the byte vector at an arbitrary offset need not be
        // aligned for int16_t.
        std::vector<int16_t> samples(frameBytes / 2);
        for (; mPending.size() - at >= frameBytes; at += frameBytes) {
            std::memcpy(samples.data(), mPending.data() + at, frameBytes);
            std::vector<uint8_t> unit;
            if (encodeFrame(samples.data(), &unit) != 0)
                return -1;
            // An encoder may take a frame without producing output; no empty unit is passed on.
            if (!unit.empty())
                units->push_back(std::move(unit));
        }
        mPending.erase(mPending.begin(), mPending.begin() + ptrdiff_t(at));
        return 0;
    }

protected:
    // Codes exactly one frame of interleaved 16-bit samples. Returns 0 with the unit, possibly
    // empty, or nonzero on failure, which ends the encode call.
    virtual int encodeFrame(const int16_t *samples, std::vector<uint8_t> *unit) = 0;

private:
    const int mFrames, mChannels;
    std::vector<uint8_t> mPending;
};

#ifdef OMX_HAVE_AMR
class AmrNbEncoder : public FrameGatherer {
public:
    // A frame is 160 mono samples, 20 ms at 8 kHz. A mode outside 0 to 7 becomes 7, the highest
    // rate. The 0 given to the init call turns discontinuous transmission off.
    explicit AmrNbEncoder(int mode) : FrameGatherer(160, 1), mMode(mode >= 0 && mode <= 7 ? mode : 7)
    {
        mState = Encoder_Interface_init(0);
    }
    ~AmrNbEncoder() override
    {
        if (mState)
            Encoder_Interface_exit(mState);
    }
    std::vector<uint8_t> codecConfig() override { return {}; }

protected:
    int encodeFrame(const int16_t *samples, std::vector<uint8_t> *unit) override
    {
        // The constructor cannot report a failed init, so it shows up here, at the first frame.
        if (!mState)
            return -1;
        unsigned char out[64];
        const int n = Encoder_Interface_Encode(mState, Mode(mMode), samples, out, 0);
        if (n <= 0)
            return -1;
        unit->assign(out, out + n);
        return 0;
    }

private:
    const int mMode;
    void *mState = nullptr;
};

class AmrWbEncoder : public FrameGatherer {
public:
    // A frame is 320 mono samples, 20 ms at 16 kHz; modes outside 0 to 8 become 8, the highest
    // rate.
    explicit AmrWbEncoder(int mode) : FrameGatherer(320, 1), mMode(mode >= 0 && mode <= 8 ? mode : 8)
    {
        mState = E_IF_init();
    }
    ~AmrWbEncoder() override
    {
        if (mState)
            E_IF_exit(mState);
    }
    std::vector<uint8_t> codecConfig() override { return {}; }

protected:
    int encodeFrame(const int16_t *samples, std::vector<uint8_t> *unit) override
    {
        if (!mState)
            return -1;
        uint8_t out[128];
        const int n = E_IF_encode(mState, mMode, samples, out, 0);
        if (n <= 0)
            return -1;
        unit->assign(out, out + n);
        return 0;
    }

private:
    const int mMode;
    void *mState = nullptr;
};
#endif

// The position in this table is the sampling frequency index that MPEG-4 writes into the
// AudioSpecificConfig, so the order must not change.
const int kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

class AacEncoder : public FrameGatherer {
public:
    AacEncoder(int rate, int channels, int bitrate) : FrameGatherer(1024, channels), mRate(rate), mChannels(channels)
    {
        acodec_cdsc c{};
        c.aace.bitrate = bitrate > 0 ? bitrate : 64000;
        c.aace.rate = rate;
        c.aace.channels = channels;
        int err = 0;
        mCtx = saace_create(&c, &err);
    }
    ~AacEncoder() override
    {
        if (mCtx)
            saace_delete(mCtx);
    }
    // Must be asked after construction: encodeFrame uses the context without checking it, and
    // create discards an encoder that has none.
    bool ok() const { return mCtx != nullptr; }
    // AudioSpecificConfig of AAC LC.
    std::vector<uint8_t> codecConfig() override
    {
        // create admits only rates from the table, so the search ends on a match; index 12 is the
        // last entry, 7350.
        int index = 0;
        while (index < 12 && kAacRates[index] != mRate)
            ++index;
        // Five bits of object type (2), four of rate index, four of channel count, the rest zero.
        // 44100 Hz stereo has index 4 and gives 12 10 in hex; 48000 Hz stereo has index 3 and
        // gives 11 90.
        return {uint8_t(2 << 3 | index >> 1), uint8_t((index & 1) << 7 | mChannels << 3)};
    }

protected:
    int encodeFrame(const int16_t *samples, std::vector<uint8_t> *unit) override
    {
        acodec_pcm in{};
        in.buf[0] = const_cast<int16_t *>(samples);
        // Samples count over all channels and bytes are twice that: 2048 and 4096 for stereo.
        in.samples[0] = 1024 * mChannels;
        in.bytes[0] = 2048 * mChannels;
        in.channels = mChannels;
        in.bits = 16;
        in.rate = mRate;
        in.interleaved = 1;
        // AAC allows at most 6144 bits per channel in a frame; for stereo that is 1536 bytes, plus
        // 64 spare.
        std::vector<uint8_t> out(6144 * size_t(mChannels) / 8 + 64);
        acodec_bs bs{out.data(), int32_t(out.size()), int32_t(out.size())};
        acodec_stat st{};
        // st.consumed is taken as the number of bytes written, so it is checked against the buffer
        // before it is used as a length.
        if (saace_encode(mCtx, &in, &bs, &st) != 0 || st.consumed < 0 || size_t(st.consumed) > out.size())
            return -1;
        unit->assign(out.begin(), out.begin() + st.consumed);
        return 0;
    }

private:
    const int mRate, mChannels;
    saace_ctx *mCtx = nullptr;
};

// Picks the encoder for a component's settings, or returns null when it cannot be coded. An
// aacObject of 0 is accepted like 2. AMR is mono only, with wideBand choosing between the two
// coders. The caller gets a raw pointer and owns the object.
OmxAudioBackend *create(const OmxAudioBackendConfig &c)
{
    if (c.coding == OMX_AUDIO_CodingAAC) {
        bool known = false;
        for (int r : kAacRates)
            known |= r == c.sampleRate;
        // libaudcodec's encoder makes AAC LC only: other object types are
        // refused, not coded as LC.
        if (!known || c.channels < 1 || c.channels > 2 || (c.aacObject != 0 && c.aacObject != 2))
            return nullptr;
        auto *e = new AacEncoder(c.sampleRate, c.channels, c.bitrate);
        if (!e->ok()) {
            delete e;
            return nullptr;
        }
        return e;
    }
#ifdef OMX_HAVE_AMR
    if (c.coding == OMX_AUDIO_CodingAMR && c.channels == 1)
        return c.wideBand ? static_cast<OmxAudioBackend *>(new AmrWbEncoder(c.amrMode))
                          : static_cast<OmxAudioBackend *>(new AmrNbEncoder(c.amrMode));
#endif
    return nullptr;
}

}  // namespace

// Has to run before an audio component needs its backend, as the test fixture does in SetUp.
void omx_audiocodec_install() { omx_set_audio_backend_factory(create); }

bool omx_audiocodec_has_amr()
{
#ifdef OMX_HAVE_AMR
    return true;
#else
    return false;
#endif
}

}  // namespace platform
