// velotra-audio: runs the voice audio path (device group, microphone
// inputs, audio outputs) over WAV files, on the simulated clock unless
// --real-time.
//   loop --mic IN.wav --speaker OUT.wav [--narrow] [--latency MS]
//        [--lost FRAMES@MS]... [--seconds S]
//   mix --mic MIC.wav --peer A.wav --peer B.wav --speaker OUT.wav
//       --sent A_OUT.wav --sent B_OUT.wav [--seconds S]
// All files are 16-bit mono PCM WAV; the microphone and the speaker run
// at 16 kHz, peers at 8 or 16 kHz.
#include "AudioSim.h"

#include <android/log.h>
#include <platform/audio_sim.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/AudioGroup.h>
#include <velotra/AudioInput.h>
#include <velotra/AudioOutput.h>
#include <velotra/MediaDescription.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace velotra;
using android::sp;

namespace {

// Feeds WAV samples through AudioInput and AudioOutput objects on a simulated audio device and
// saves what comes out. main checks the options and files, installs the microphone source and the
// speaker sink, and hands over to runLoop, which plays the input's own frames back, or runMix,
// where two paced peers play while two Sender threads collect what each input produces. Clock
// hides whether time is stepped or real. Its driver watches the readers and sources in use, which
// are unwatched before their streams are stopped. Results are saved only after the run has ended
// and the AudioGroup singleton is released.
const int64_t kMaxSeconds = 3600;

// A negative seconds means the run lasts as long as the microphone file.
struct Options {
    std::string mode, mic, speaker;
    std::vector<std::string> peers, sent;
    bool narrow = false, realTime = false;
    uint32_t latencyMs = 0;
    std::vector<std::pair<int64_t, uint32_t>> lost;  // (ms, frames)
    double seconds = -1;
};

int usage()
{
    fprintf(stderr,
            "usage: velotra-audio loop --mic IN.wav --speaker OUT.wav [--narrow] [--latency MS]\n"
            "                          [--lost FRAMES@MS]... [--seconds S] [--real-time]\n"
            "       velotra-audio mix --mic MIC.wav --peer A.wav --peer B.wav --speaker OUT.wav\n"
            "                         --sent A_OUT.wav --sent B_OUT.wav [--seconds S] [--real-time]\n");
    return 2;
}

bool parseUnsigned(const char *s, uint64_t max, uint64_t *out)
{
    if (!*s)
        return false;
    char *end = nullptr;
    // strtoull reports overflow only through errno and never clears it, so an earlier error would
    // otherwise be taken for this one.
    errno = 0;
    const unsigned long long v = strtoull(s, &end, 10);
    // strtoull accepts a minus sign and wraps the value, hence the test of the first character.
    // *out is left alone on failure.
    if (errno || *end || v > max || s[0] == '-')
        return false;
    *out = v;
    return true;
}

// Returns false for anything it cannot place, including an option that belongs to the other mode
// or lacks its value; main then prints the usage text.
bool parse(int argc, char **argv, Options *o)
{
    if (argc < 2)
        return false;
    o->mode = argv[1];
    if (o->mode != "loop" && o->mode != "mix")
        return false;
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it. The conditions below call it last or just
        // before parsing the value, so an argument is consumed only once name and mode match.
        auto value = [&](const char **v) {
            if (i + 1 >= argc)
                return false;
            *v = argv[++i];
            return true;
        };
        const char *v = nullptr;
        uint64_t n = 0;
        if (a == "--narrow" && o->mode == "loop") {
            o->narrow = true;
        } else if (a == "--real-time") {
            o->realTime = true;
        } else if (a == "--mic" && value(&v)) {
            o->mic = v;
        } else if (a == "--speaker" && value(&v)) {
            o->speaker = v;
        } else if (a == "--peer" && o->mode == "mix" && value(&v)) {
            o->peers.push_back(v);
        } else if (a == "--sent" && o->mode == "mix" && value(&v)) {
            o->sent.push_back(v);
        } else if (a == "--latency" && o->mode == "loop" && value(&v) && parseUnsigned(v, 10000, &n)) {
            o->latencyMs = uint32_t(n);
        } else if (a == "--lost" && o->mode == "loop" && value(&v)) {
            const char *at = strchr(v, '@');
            uint64_t frames = 0, ms = 0;
            // "160@500" is split at the @ into 160 frames at 500 ms. The frame count may reach one
            // minute at 16 kHz.
            if (!at || !parseUnsigned(std::string(v, at).c_str(), 16000 * 60, &frames) ||
                !parseUnsigned(at + 1, kMaxSeconds * 1000, &ms))
                return false;
            o->lost.emplace_back(int64_t(ms), uint32_t(frames));
        } else if (a == "--seconds" && value(&v)) {
            char *end = nullptr;
            const double s = strtod(v, &end);
            // Written as !(s > 0) so that NaN is refused along with zero and negative values.
            // Empty text parses as 0 and fails here too.
            if (*end || !(s > 0) || s > kMaxSeconds)
                return false;
            o->seconds = s;
        } else {
            return false;
        }
    }
    if (o->mic.empty() || o->speaker.empty())
        return false;
    // runMix works on fixed pairs, so exactly two peers and two output files are needed.
    if (o->mode == "mix" && (o->peers.size() != 2 || o->sent.size() != 2))
        return false;
    return true;
}

bool load(const std::string &path, std::vector<int16_t> *samples, uint32_t *rate)
{
    std::string err;
    // The sample limit is one hour at 16 kHz, 57,600,000 samples, whatever the file's own rate.
    if (!platform::read_wav(path, samples, rate, &err, size_t(16000) * kMaxSeconds)) {
        fprintf(stderr, "velotra-audio: %s: %s\n", path.c_str(), err.c_str());
        return false;
    }
    return true;
}

bool save(const std::string &path, const std::vector<int16_t> &samples)
{
    if (!platform::write_wav(path, samples.data(), samples.size(), 16000)) {
        fprintf(stderr, "velotra-audio: %s: cannot write\n", path.c_str());
        return false;
    }
    return true;
}

// Reads a microphone input until it stops, keeping every frame.
struct Sender {
    sp<sim::InputReader> reader;
    std::vector<int16_t> samples;
    std::thread thread;
    void start()
    {
        // The thread keeps a pointer to this object, so a Sender must stay in place while it runs,
        // and samples may be read elsewhere only after the join.
        thread = std::thread([this] {
            for (;;) {
                android::MediaBuffer *b = nullptr;
                // Any status other than OK ends the thread, which is how stopping the input ends
                // it.
                if (reader->read(&b) != android::OK)
                    break;
                const int16_t *p = reinterpret_cast<const int16_t *>(
                    static_cast<const uint8_t *>(b->data()) + b->range_offset());
                // Offset and length of the buffer's range are in bytes, hence the division by 2
                // for 16-bit samples. The copy is made before the buffer is released.
                samples.insert(samples.end(), p, p + b->range_length() / 2);
                b->release();
            }
        });
    }
};

// The clock: simulated steps that settle the path, or real time.
struct Clock {
    bool real;
    sim::Driver drv;
    int64_t elapsedMs = 0;
    void settle()
    {
        if (!real)
            drv.settle();
    }
    void advanceMs(int64_t ms)
    {
        if (real)
            platform::clock_sleep_ns(ms * 1000000);
        else
            drv.stepMs(ms);
        // Adds up the time asked for, not the time measured, so in real time a late wake-up does
        // not shorten the run.
        elapsedMs += ms;
    }
    // Runs fn and returns when it is done. On the simulated clock this goes through the driver,
    // because the calling thread is also the one that steps time.
    template <typename F> void call(F fn)
    {
        if (real)
            fn();
        else
            drv.blockingCall(fn);
    }
    void awaitTrack()
    {
        if (!real)
            drv.awaitTrack();
    }
};

// Microphone to speaker through one stream. Returns 0, or 1 if either side does not start.
int runLoop(const Options &o, Clock &clk, const std::vector<int16_t> &mic,
            const std::shared_ptr<platform::MemorySink> &sink)
{
    // Lost frames and latency are set before the input starts, so they are in place for the whole
    // recording. The times are given in ms and passed on multiplied by 1000.
    for (const auto &l : o.lost)
        platform::audio_sim_add_lost_frames(l.first * 1000, l.second);
    platform::audio_sim_set_record_latency_ms(o.latencyMs);
    SessionDescriptionRef session = new SessionDescription(true);
    MediaDescriptionRef desc = session->createMediaDesc();
    // Payload number and format go together, and both ends are given the same pair: 96 with AMR,
    // 97 with AMR-WB.
    const uint32_t payload = o.narrow ? 96 : 97;
    const MediaFormatType type = o.narrow ? kMediaFormatAMR : kMediaFormatAMRWB;
    int stream;
    sp<AudioInput> in = new AudioInput(payload, type, desc, nullptr, &stream);
    sp<sim::InputReader> reader = new sim::InputReader(in);
    sp<AudioOutput> out = new AudioOutput(payload, type, desc, nullptr, &stream);
    // Closes the loop: the output pulls its frames from the reader on the input.
    out->setSource(reader);
    if (in->start() != android::OK) {
        fprintf(stderr, "velotra-audio: the microphone did not start\n");
        return 1;
    }
    clk.settle();
    clk.advanceMs(10);
    if (out->start(true) != android::OK) {
        fprintf(stderr, "velotra-audio: the output did not start\n");
        // The input is already running at this point and has to be stopped before leaving.
        in->stop();
        return 1;
    }
    clk.drv.watch(reader.get());
    clk.awaitTrack();
    // At 16 samples per ms, 8000 samples make 500 ms; --seconds 1.5 makes 1500 ms.
    const int64_t totalMs = int64_t(o.seconds >= 0 ? o.seconds * 1000 : mic.size() / 16.0);
    // elapsedMs already includes the 10 ms spent before the output started. The last step may
    // overshoot: a total of 12 ms ends at 15 on the simulated clock.
    while (clk.elapsedMs < totalMs)
        clk.advanceMs(clk.real ? 20 : 5);
    clk.drv.unwatch(reader.get());
    platform::log_set_stderr_priority(ANDROID_LOG_FATAL);  // stopping ends reads with errors
    out->stop();
    in->stop();
    clk.advanceMs(20);
    clk.advanceMs(20);
    (void)sink;
    return 0;
}

// Two streams share the microphone and the speaker: each peer plays through its own output, and
// each input is collected by its own sender. Needs exactly two peers, rates and senders.
int runMix(const Options &o, Clock &clk, const std::vector<int16_t> &mic,
           std::vector<std::vector<int16_t>> &peers, std::vector<uint32_t> &rates,
           std::vector<Sender> &senders)
{
    SessionDescriptionRef session = new SessionDescription(true);
    int streams[2];
    MediaDescriptionRef desc[2];
    sp<AudioInput> in[2];
    sp<sim::PacedSource> src[2];
    sp<AudioOutput> out[2];
    for (int s = 0; s < 2; s++) {
        desc[s] = session->createMediaDesc();
        in[s] = new AudioInput(97, kMediaFormatAMRWB, desc[s], nullptr, &streams[s]);
        senders[s].reader = new sim::InputReader(in[s]);
        const bool wide = rates[s] == 16000;
        // The source is given the peer's samples at the peer's own rate and takes its buffers from
        // that stream's pool.
        src[s] = new sim::PacedSource(peers[s], rates[s], desc[s]->mPool, 10000);
        // The output format follows the peer file: 16000 Hz uses AMR-WB with payload 97, 8000 Hz
        // uses AMR with 96. The inputs use AMR-WB in both cases.
        out[s] = new AudioOutput(wide ? 97 : 96, wide ? kMediaFormatAMRWB : kMediaFormatAMR, desc[s],
                                 nullptr, &streams[s]);
        out[s]->setSource(src[s]);
    }
    if (in[0]->start() != android::OK) {
        fprintf(stderr, "velotra-audio: the microphone did not start\n");
        return 1;
    }
    android::status_t second = android::OK;
    // The first input is already running when the second starts, and this start may block, so it
    // goes through the clock instead of being called directly.
    clk.call([&] { second = in[1]->start(); });
    if (second != android::OK) {
        fprintf(stderr, "velotra-audio: the microphone did not start\n");
        in[0]->stop();
        return 1;
    }
    for (int s = 0; s < 2; s++) {
        // The threads start only once both inputs are running, so the error returns above leave
        // none to join.
        senders[s].start();
        clk.drv.watch(senders[s].reader.get());
    }
    clk.settle();
    clk.advanceMs(5);
    for (int s = 0; s < 2; s++) {
        // The source is told to expect a start and is watched before the output that reads it is
        // started.
        src[s]->expectStart();
        clk.drv.watch(src[s].get());
        if (out[s]->start(false) != android::OK) {
            fprintf(stderr, "velotra-audio: an output did not start\n");
            return 1;
        }
    }
    clk.awaitTrack();
    const int64_t totalMs = int64_t(o.seconds >= 0 ? o.seconds * 1000 : mic.size() / 16.0);
    while (clk.elapsedMs < totalMs)
        clk.advanceMs(clk.real ? 20 : 5);
    platform::log_set_stderr_priority(ANDROID_LOG_FATAL);  // stopping ends reads with errors
    for (int s = 0; s < 2; s++) {
        clk.drv.unwatch(src[s].get());
        clk.drv.unwatch(senders[s].reader.get());
        out[s]->stop();
        in[s]->stop();
    }
    // Joined only after both inputs have stopped, since a failing read is what ends each thread.
    // After this the samples are complete and main may save them.
    for (int s = 0; s < 2; s++)
        senders[s].thread.join();
    clk.advanceMs(20);
    clk.advanceMs(20);
    return 0;
}

}  // namespace

// Exit codes: 0 on success, 2 for bad arguments, 1 for a file that cannot be used or a stream that
// does not start.
int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, &o))
        return usage();
    platform::log_set_stderr_priority(ANDROID_LOG_ERROR);
    std::vector<int16_t> mic;
    uint32_t micRate = 0;
    if (!load(o.mic, &mic, &micRate))
        return 1;
    // Nothing here resamples: the sample count is turned into a duration at a fixed 16 samples per
    // ms, so another rate would give the wrong length.
    if (micRate != 16000) {
        fprintf(stderr, "velotra-audio: %s: the microphone runs at 16000 Hz, not %u\n",
                o.mic.c_str(), micRate);
        return 1;
    }
    std::vector<std::vector<int16_t>> peers(o.peers.size());
    std::vector<uint32_t> rates(o.peers.size());
    for (size_t i = 0; i < o.peers.size(); i++) {
        if (!load(o.peers[i], &peers[i], &rates[i]))
            return 1;
        if (rates[i] != 8000 && rates[i] != 16000) {
            fprintf(stderr, "velotra-audio: %s: peers run at 8000 or 16000 Hz, not %u\n",
                    o.peers[i].c_str(), rates[i]);
            return 1;
        }
    }
    Clock clk{o.realTime, {}, 0};
    // Simulated time is switched on before the audio device is reset and the streams are created,
    // so they see one clock throughout.
    if (!o.realTime)
        platform::test_clock_enable(1000000000);
    platform::audio_sim_reset();
    platform::audio_sim_set_source(std::make_shared<platform::SampleSource>(mic));
    auto sink = std::make_shared<platform::MemorySink>();
    const double seconds = o.seconds >= 0 ? o.seconds : mic.size() / 16000.0;
    // Reserves one second more than the planned run, as the run goes on a little past its nominal
    // end: 10 s reserves 176000 samples.
    sink->reserve(size_t((seconds + 1) * 16000), size_t((seconds + 1) * 50));
    platform::audio_sim_set_sink(sink);
    // Owned here rather than in runMix so that the collected samples are still there for saving.
    // The vector is never resized, which keeps the pointers held by the threads valid.
    std::vector<Sender> senders(2);
    const int rc = o.mode == "loop" ? runLoop(o, clk, mic, sink)
                                    : runMix(o, clk, mic, peers, rates, senders);
    // Released while the simulated clock is still on, so the group is let go under the same clock
    // it ran on.
    SingletonT<AudioGroup>::release();
    if (!o.realTime)
        platform::test_clock_disable();
    // A failed run writes no output files.
    if (rc != 0)
        return rc;
    if (!save(o.speaker, sink->samples()))
        return 1;
    if (o.mode == "mix")
        for (int s = 0; s < 2; s++)
            if (!save(o.sent[s], senders[s].samples))
                return 1;
    return 0;
}
