/* Test control of the audio device stand-ins: what the microphone
 * captures, where the speaker plays, injected latency, losses and
 * failures, and the devices' state for drivers that step the test
 * clock. Settings apply to devices created or started afterwards
 * unless noted; audio_sim_reset returns to the defaults (silence in, no
 * sink, no faults). */
#ifndef PLATFORM_AUDIO_SIM_H
#define PLATFORM_AUDIO_SIM_H

#include <utils/Errors.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define PLATFORM_AUDIO_API __attribute__((visibility("default")))

namespace platform {

/* Samples the microphone hears, read in order; past the end it hears
 * silence. */
class PLATFORM_AUDIO_API AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual void read(int16_t *dst, size_t frames) = 0;
    virtual void skip(size_t frames);
};

/* Everything the speaker plays, one period at a time, with the clock
 * time (microseconds) at which the period was taken. */
class PLATFORM_AUDIO_API AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void played(int64_t timeUs, const int16_t *samples, size_t frames) = 0;
};

class PLATFORM_AUDIO_API SampleSource : public AudioSource {
public:
    explicit SampleSource(std::vector<int16_t> samples) : mSamples(std::move(samples)) {}
    void read(int16_t *dst, size_t frames) override;
    void skip(size_t frames) override;
    size_t position() const { return mPos; }

private:
    std::vector<int16_t> mSamples;
    size_t mPos = 0;
};

/* Sample n is fn(n). */
class PLATFORM_AUDIO_API GeneratorSource : public AudioSource {
public:
    explicit GeneratorSource(std::function<int16_t(uint64_t)> fn) : mFn(std::move(fn)) {}
    void read(int16_t *dst, size_t frames) override;
    void skip(size_t frames) override { mPos += frames; }

private:
    std::function<int16_t(uint64_t)> mFn;
    uint64_t mPos = 0;
};

/* Keeps the played samples and the time of every period. Reserve what a
 * run needs beforehand and nothing is allocated while it plays. */
class PLATFORM_AUDIO_API MemorySink : public AudioSink {
public:
    struct Period {
        int64_t timeUs;
        size_t offset;  // into samples()
        size_t frames;
    };
    void reserve(size_t samples, size_t periods);
    void played(int64_t timeUs, const int16_t *samples, size_t frames) override;
    std::vector<int16_t> samples() const;
    std::vector<Period> periods() const;
    size_t frames() const;

private:
    mutable std::mutex mLock;
    std::vector<int16_t> mSamples;
    std::vector<Period> mPeriods;
};

/* 16-bit mono PCM WAV files. read_wav: false (with a reason) for
 * anything else, a truncated or malformed file, or more than maxSamples. */
PLATFORM_AUDIO_API bool read_wav(const std::string &path, std::vector<int16_t> *samples,
                                 uint32_t *rate, std::string *error,
                                 size_t maxSamples = size_t(1) << 28);
PLATFORM_AUDIO_API bool parse_wav(const uint8_t *data, size_t size, std::vector<int16_t> *samples,
                                  uint32_t *rate, std::string *error,
                                  size_t maxSamples = size_t(1) << 28);
PLATFORM_AUDIO_API bool write_wav(const std::string &path, const int16_t *samples, size_t count,
                                  uint32_t rate);

struct AudioDeviceState {
    bool exists;          // a device of this kind is alive
    bool started;
    bool waiting;         // a thread is blocked in obtainBuffer
    uint64_t obtains;     // obtainBuffer calls that returned
    uint64_t frames;      // frames read (record) or written (track)
    uint64_t periods;     // periods captured (record) or played (track)
    uint64_t underruns;   // track: periods played short
    uint64_t overruns;    // record: frames dropped on a full buffer
};

PLATFORM_AUDIO_API void audio_sim_reset();
PLATFORM_AUDIO_API void audio_sim_set_source(std::shared_ptr<AudioSource> source);
PLATFORM_AUDIO_API void audio_sim_set_sink(std::shared_ptr<AudioSink> sink);
/* What AudioRecord::latency reports. */
PLATFORM_AUDIO_API void audio_sim_set_record_latency_ms(uint32_t ms);
/* frames of capture are lost at the first period captured at or after
 * atUs of capture time (counted from the recorder's start): skipped in
 * the source and reported by getInputFramesLost. */
PLATFORM_AUDIO_API void audio_sim_add_lost_frames(int64_t atUs, uint32_t frames);
/* The next count obtainBuffer calls of the recorder (record true) or the
 * track fail at once with err. */
PLATFORM_AUDIO_API void audio_sim_fail_obtain(bool record, uint32_t count, android::status_t err);
/* initCheck of devices set up from now on. */
PLATFORM_AUDIO_API void audio_sim_set_init_status(bool record, android::status_t err);
/* Result of the next start calls. */
PLATFORM_AUDIO_API void audio_sim_fail_start(bool record, uint32_t count, android::status_t err);
PLATFORM_AUDIO_API AudioDeviceState audio_sim_state(bool record);
/* Devices created so far (record or track). */
PLATFORM_AUDIO_API uint32_t audio_sim_created(bool record);

}  // namespace platform

#endif
