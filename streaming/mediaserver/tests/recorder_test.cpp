// The media recorder: the parameter language, setter refusals, the dump,
// and runs of every output format over the engine's audio input.
#include <velotra/CallRecorder.h>
#include <velotra/VelotraRecorder.h>

#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/OMXCodec.h>
#include <media/stagefright/StubWriters.h>
#include <platform/audio_sim.h>
#include <platform/log_capture.h>
#include <platform/omx_audiocodec.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace velotra {
namespace {

using android::String8;

// The status these tests expect when a call meets a state it cannot serve: a second start, a pause
// or resume after stop, or a start whose codec could not be created.
constexpr int kGeneralFailure = INT32_MIN;

// The recorder dumps to a descriptor, so the text takes a detour through a temporary file. mkstemp
// fills in the X characters in place, which is why path is a writable array, and the same array
// then names the file for unlink. Writing the dump leaves the file offset at the end of the text,
// so without the lseek the read loop would find nothing.
std::string dumpOf(const VelotraRecorder &r)
{
    char path[] = "/tmp/recdumpXXXXXX";
    const int fd = mkstemp(path);
    r.dump(fd, {});
    std::string text;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    // Ends on 0 at the end of the file and on -1 for an error. The buffer is never NUL-terminated,
    // so the count of bytes read sets how much is appended.
    for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;)
        text.append(buf, size_t(n));
    close(fd);
    unlink(path);
    return text;
}

// Matches a part of a line, so callers can leave out the priority letter and any other prefix that
// a captured line carries.
bool logged(const std::vector<std::string> &lines, const std::string &text)
{
    for (const auto &l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(VelotraRecorderParams, Table)
{
    // One parameter string and its expected results. Many rows come in pairs around a limit: 100
    // is refused and 101 taken for max-duration, 1024 and 1025 for max-filesize, and both ends of
    // the interleave range are exclusive. max-duration is given in milliseconds but dumped in
    // microseconds, so 101 shows as 101000. That scaling is also why 9223372036854776 must be
    // refused: times 1000 it is 193 above the largest int64_t.
    struct Case {
        const char *params;
        int status;
        const char *dumpLine;  // expected in the dump afterwards, or null
        const char *log;       // expected log text, or null; "" for none at error/warning
    } cases[] = {
        {"max-duration=0", 0, "Max file duration (us): 0\n", "Target duration (0 us) too short to be respected"},
        {"max-duration=100", -22, "Max file duration (us): 0\n", "Max file duration is too short: 100000 us"},
        {"max-duration=101", 0, "Max file duration (us): 101000\n", "Target duration (101000 us) too short"},
        {"max-duration=16000", 0, "Max file duration (us): 16000000\n", ""},
        {"max-filesize=1024", -22, "Max file size (bytes): 0\n", "Max file size is too small: 1024 bytes"},
        {"max-filesize=1025", 0, "Max file size (bytes): 1025\n", "Target file size (1025 bytes) is too small"},
        {"max-filesize=102401", 0, "Max file size (bytes): 102401\n", ""},
        {"interleave-duration-us=500000", -22, "Interleave duration (us): 0\n", "is too small: 500000 us"},
        {"interleave-duration-us=10000000", -22, "Interleave duration (us): 0\n", "is too large: 10000000 us"},
        {"interleave-duration-us=500001", 0, "Interleave duration (us): 500001\n", ""},
        {"interleave-duration-us=9999999", 0, "Interleave duration (us): 9999999\n", ""},
        {"video-param-rotation-angle-degrees=450", 0, nullptr, ""},
        {"video-param-rotation-angle-degrees=45", -22, nullptr, "Unsupported video rotation angle: 45"},
        {"video-param-rotation-angle-degrees=-90", -22, nullptr, ""},
        {"param-geotag-longitude=-1800000", 0, nullptr, ""},
        {"param-geotag-longitude=1800001", -22, nullptr, ""},
        {"param-geotag-longitude=-1800001", -22, nullptr, ""},
        {"param-geotag-latitude=900000", 0, nullptr, ""},
        {"param-geotag-latitude=-900001", -22, nullptr, ""},
        {"  audio-param-sampling-rate \t=  16000 ", 0, "Sampling rate (hz): 16000\n", ""},
        {"audio-param-sampling-rate=16000x", -22, "Sampling rate (hz): 8000\n", ""},
        {"audio-param-sampling-rate=16000;audio-param-number-of-channels=3", -22, "Sampling rate (hz): 16000\n",
         "Invalid number of audio channels: 3"},
        {"audio-param-encoding-bitrate=23850;", -22, "     Bit rate (bps): 23850\n", "miss a value"},
        {"no-such-key=1;audio-param-sampling-rate=16000", -22, "Sampling rate (hz): 8000\n",
         "setParameter: failed to find key no-such-key"},
        {" =5", -22, nullptr, "contains an empty key"},
        {"video-param-i-frames-interval=7", 0, "I frames interval (s): 7\n", ""},
        {"param-track-time-status=19999", -22, "Progress notification: 0 us\n", "Tracking time duration too short"},
        {"param-use-64bit-offset=1", 0, "File offset length (bits): 64\n", ""},
        {"param-movie-time-scale=599", -22, nullptr, "Time scale (599) for movie is out of range [600, 96000]"},
        {"video-param-time-scale=60001", -22, nullptr, "Time scale (60001) for video is out of range"},
        {"time-lapse-enable=2", -22, nullptr, ""},
        {"time-between-time-lapse-frame-capture=0", -22, nullptr, "is out of range [0, 1 Day]"},
        {"max-duration=99999999999999999999", -22, "Max file duration (us): 0\n", ""},
        {"max-duration=9223372036854776", -22, "Max file duration (us): 0\n", ""},
        {"time-between-time-lapse-frame-capture=-9223372036854775808", -22, nullptr, ""},
    };
    // Pairs in one string take effect from left to right up to the first failure, with no
    // rollback. After "audio-param-sampling-rate=16000;audio-param-number-of-channels=3" the rate
    // stays at 16000, while a leading unknown key stops the parse before the rate is reached and
    // leaves 8000.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params);
        // A new recorder for each row, so the dump shows the default wherever a value was refused.
        // With a shared one, a 16000 from an earlier row could hide a failure.
        VelotraRecorder r;
        // The capture spans only setParameters. Messages from the constructor or from the dump
        // would otherwise count against the rows that must be quiet.
        platform::log_capture_begin();
        EXPECT_EQ(r.setParameters(String8(c.params)), c.status);
        const auto lines = platform::log_capture_end();
        if (c.dumpLine) {
            EXPECT_NE(dumpOf(r).find(c.dumpLine), std::string::npos) << dumpOf(r);
        }
        // The log column has three meanings: null skips the check, a text must appear, and the
        // empty string asks for silence, which the next block checks.
        if (c.log && *c.log) {
            EXPECT_TRUE(logged(lines, c.log));
        }
        // A captured line starts with its priority letter. Lines of lower priority may appear, but
        // an E or W line fails the row. So "max-duration=16000" must not bring the "too short"
        // message that 101 does, and a rotation of -90 is refused without a message of its own.
        if (c.log && !*c.log) {
            for (const auto &l : lines)
                EXPECT_TRUE(l[0] != 'E' && l[0] != 'W') << l;
        }
    }
}

// The refusals share one recorder, and the accepted calls at the end run on that same object, so
// they also show that a refused setter leaves it usable.
TEST(VelotraRecorderParams, SetterRefusals)
{
    VelotraRecorder r;
    struct Case {
        const char *what;
        int status;
        const char *message;
    };
    // The capture has to start before the table is built, because the setters run inside its
    // initializers. A braced list is evaluated from left to right, so the calls happen in the
    // order of the rows.
    platform::log_capture_begin();
    const Case cases[] = {
        {"audio 11", r.setAudioSource(11), "Invalid audio source: 11"},
        {"audio -1", r.setAudioSource(-1), "Invalid audio source: -1"},
        {"video 3", r.setVideoSource(3), "Invalid video source: 3"},
        {"format 9", r.setOutputFormat(9), "Invalid output format: 9"},
        {"aenc 6", r.setAudioEncoder(6), "Invalid audio encoder: 6"},
        {"venc 4", r.setVideoEncoder(4), "Invalid video encoder: 4"},
        {"size 0x144", r.setVideoSize(0, 144), "Invalid video size: 0x144"},
        {"fps 121", r.setVideoFrameRate(121), "Invalid video frame rate: 121"},
        {"fps 0", r.setVideoFrameRate(0), "Invalid video frame rate: 0"},
        {"camera", r.setCamera(nullptr, nullptr), "camera is NULL"},
        {"fd -1", r.setOutputFile(-1, 0, 0), "Invalid file descriptor: -1"},
        {"path", r.setOutputFile("/tmp/x"), "setOutputFile(const char*) must not be called"},
        {"amplitude", r.getMaxAmplitude(nullptr), "Null pointer argument"},
    };
    const auto lines = platform::log_capture_end();
    // Matched to the rows by index, so a new row needs its status inserted at the same place. The
    // two exceptions to -22 (-EINVAL) are the bad descriptor with -9 (-EBADF) and the path
    // overload with -1.
    const int want[] = {-22, -22, -22, -22, -22, -22, -22, -22, -22, -22, -9, -1, -22};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].status, want[i]);
        EXPECT_TRUE(logged(lines, cases[i].message));
    }
    // Zero was refused above, but -1 is accepted: it is the value a new recorder holds, as the
    // default dump in the next test shows.
    EXPECT_EQ(r.setVideoFrameRate(-1), 0);
    // Encoder 0 is accepted too, and the dump is then expected to hold an encoder line with 1.
    EXPECT_EQ(r.setAudioEncoder(0), 0);
    EXPECT_NE(dumpOf(r).find("     Encoder: 1\n"), std::string::npos);
    // Starts at a value other than the expected one, so the 0 below proves that the call wrote its
    // result even though nothing is recording.
    int amp = 7;
    EXPECT_EQ(r.getMaxAmplitude(&amp), 0);
    EXPECT_EQ(amp, 0);
}

// Pins the defaults of a new recorder. Other tests lean on them: the audio source 11 and video
// source 3 shown here are values that the setters themselves refuse.
TEST(VelotraRecorderParams, DumpWithoutWriter)
{
    VelotraRecorder r;
    const std::string d = dumpOf(r);
    // With a start position of 0, rfind can match only at index 0, so this tests that the dump
    // begins with the line.
    EXPECT_EQ(d.rfind("   No file writer\n", 0), 0u);
    const char *lines[] = {"   Output file (fd -1):\n", "     File format: 1\n", "     Max file size (bytes): 0\n",
                           "     Max file duration (us): 0\n", "     File offset length (bits): 32\n",
                           "     Interleave duration (us): 0\n", "     Progress notification: 0 us\n", "   Audio\n",
                           "     Source: 11\n", "     Sampling rate (hz): 8000\n", "     Number of channels: 1\n",
                           "   Video\n", "     Source: 3\n", "     Camera Id: 0\n", "     Start time offset (ms): -1\n",
                           "     Encoder profile: -1\n", "     Encoder level: -1\n",
                           "     I frames interval (s): 1\n", "     Frame size (pixels): 176x144\n",
                           "     Frame rate (fps): -1\n", "     Bit rate (bps): 192000\n", "     Bit rate (bps): 12200\n"};
    // Each line must occur exactly once. The second search starts one character after the first
    // hit. If there was no hit, npos + 1 wraps to 0 and the search covers the whole text again, so
    // it adds no second failure.
    for (const char *l : lines) {
        const size_t at = d.find(l);
        EXPECT_NE(at, std::string::npos) << l;
        EXPECT_EQ(d.find(l, at + 1), std::string::npos) << l;
    }
    // The 22 lines listed, the "No file writer" line and two more that this test does not spell
    // out. The count catches a line added to or dropped from the dump.
    EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 25);
}

// Gives each run a simulated microphone, the installed audio codec component and a temporary
// output file. The tests set up a recorder on fd_, start it, and then read the lists of created
// codecs and writer calls to see what the start led to.
class RecorderRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::audio_sim_reset();
        // A 1 kHz tone at 16000 samples a second, so one period is 16 samples. Sample 4 is
        // sin(pi/2) times 8000, the peak of 8000, which fits int16_t with room to spare.
        platform::audio_sim_set_source(std::make_shared<platform::GeneratorSource>(
            [](uint64_t n) { return int16_t(8000 * std::sin(2 * M_PI * 1000 * double(n) / 16000)); }));
        platform::omx_audiocodec_install();
        // Creations and writer logs are kept per process, not per recorder. The tests compare
        // exact counts and index from 0, so leftovers from an earlier test would break them.
        android::OMXCodec::clearCreations();
        android::RecordingWriter::clearLogs();
        snprintf(path_, sizeof(path_), "/tmp/recrunXXXXXX");
        fd_ = mkstemp(path_);
    }
    void TearDown() override
    {
        close(fd_);
        unlink(path_);
        // Takes the tone generator out again, so tests that run later in the process do not
        // inherit it.
        platform::audio_sim_reset();
    }
    int fd_ = -1;
    // Must hold the template and its NUL. mkstemp writes the real name here, which TearDown
    // unlinks and the AMR test opens a second time.
    char path_[64];
};

// Walks one recorder through its states. The refused second start must not disturb the recording
// already running, which is why pause, resume and stop still have to succeed after it.
TEST_F(RecorderRun, SecondStartPauseResumeStop)
{
    VelotraRecorder r;
    ASSERT_EQ(r.setAudioSource(4), 0);
    ASSERT_EQ(r.setOutputFile(fd_, 0, 0), 0);
    ASSERT_EQ(r.start(), 0);
    platform::log_capture_begin();
    EXPECT_EQ(r.start(), kGeneralFailure);
    // The search text has to match the recorder's message letter for letter, including its
    // spelling.
    EXPECT_TRUE(logged(platform::log_capture_end(), "File writer is not avaialble"));
    EXPECT_EQ(r.pause(), 0);
    EXPECT_EQ(r.resume(), 0);
    EXPECT_EQ(r.stop(), 0);
    // Started (bit 4 with audio), then one stopped report at pause.
    EXPECT_EQ(r.usageReports(), (std::vector<uint32_t>{5, 1}));
    // stop ended the recording, so pause and resume now have nothing to act on and fail instead of
    // returning 0 as before.
    EXPECT_EQ(r.pause(), kGeneralFailure);
    EXPECT_EQ(r.resume(), kGeneralFailure);
}

// The setters judge each value alone, and each value here is valid alone. The conflict between
// format, encoder and sources shows only at start, so that is where the status and the log are
// checked.
TEST_F(RecorderRun, RefusedCombinations)
{
    struct Case {
        const char *what;
        int format, audioEncoder, videoSource;
        int status;
        const char *log;
    } cases[] = {
        {"AMR-NB file with AMR-WB", 3, 2, 3, -22, "Invalid encoder 2 used for AMRNB recording"},
        {"AMR-WB file with AMR-NB", 4, 1, 3, -22, "Invlaid encoder 1 used for AMRWB recording"},
        {"RTP with audio and video", 7, 1, 1, -22, nullptr},
        {"MPEG-2 TS with AMR-NB", 8, 1, 3, android::ERROR_UNSUPPORTED, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VelotraRecorder r;
        r.setAudioSource(4);
        // 3 stands for "no video source" in the table. It is the default in the dump and
        // setVideoSource refuses it, so such rows leave the setter out.
        if (c.videoSource != 3)
            r.setVideoSource(c.videoSource);
        r.setOutputFormat(c.format);
        r.setAudioEncoder(c.audioEncoder);
        r.setOutputFile(fd_, 0, 0);
        platform::log_capture_begin();
        EXPECT_EQ(r.start(), c.status);
        const auto lines = platform::log_capture_end();
        if (c.log) {
            EXPECT_TRUE(logged(lines, c.log));
        }
        // A start that was refused must not be reported as a started recording.
        EXPECT_TRUE(r.usageReports().empty());
    }
}

// Checks the flags that start passes on when it creates the AAC codec: 1 at 22050 Hz and 0 at
// 44100 Hz, with everything else equal.
TEST_F(RecorderRun, AacCodecFlags)
{
    for (int rate : {22050, 44100}) {
        SCOPED_TRACE(rate);
        // Cleared for each rate, so that one entry is expected and c[0] belongs to the recorder of
        // this pass.
        android::OMXCodec::clearCreations();
        VelotraRecorder r;
        r.setAudioSource(4);
        r.setOutputFormat(6);
        r.setAudioEncoder(3);
        ASSERT_EQ(r.setParameters(String8(("audio-param-sampling-rate=" + std::to_string(rate)).c_str())), 0);
        r.setOutputFile(fd_, 0, 0);
        EXPECT_EQ(r.start(), 0);
        const auto c = android::OMXCodec::creations();
        // An ASSERT, because the lines below index c[0] and would read outside an empty vector.
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].mime, "audio/mp4a-latm");
        EXPECT_EQ(c[0].flags, rate == 22050 ? 1u : 0u);
        EXPECT_EQ(r.stop(), 0);
    }
}

// HE-AAC (encoder 4) and ELD (5): the AAC component's coder makes AAC LC
// only, so the start fails with the reason instead of writing LC.
TEST_F(RecorderRun, HeAacAndEldAreRefused)
{
    // The recorder's encoder number is not the AAC object type in the message: encoder 4 leads to
    // type 5 and encoder 5 to type 39.
    for (int encoder : {4, 5}) {
        SCOPED_TRACE(encoder);
        android::OMXCodec::clearCreations();
        VelotraRecorder r;
        r.setAudioSource(4);
        r.setOutputFormat(6);
        r.setAudioEncoder(encoder);
        ASSERT_EQ(r.setParameters(String8("audio-param-sampling-rate=44100")), 0);
        r.setOutputFile(fd_, 0, 0);
        platform::log_capture_begin();
        EXPECT_EQ(r.start(), kGeneralFailure);
        const auto lines = platform::log_capture_end();
        EXPECT_TRUE(logged(lines, encoder == 4 ? "AAC object type 5 is not coded" : "AAC object type 39 is not coded"));
        EXPECT_EQ(r.writer(), nullptr);
        // The failed attempt is listed as well, with created false. Its flags are 1 at 44100 Hz,
        // where encoder 3 got 0 at the same rate.
        const auto c = android::OMXCodec::creations();
        ASSERT_EQ(c.size(), 1u);
        EXPECT_FALSE(c[0].created);
        EXPECT_EQ(c[0].flags, 1u);
        EXPECT_TRUE(r.usageReports().empty());
        // Stopping after a failed start is not an error, so a caller can clean up the same way on
        // both paths.
        EXPECT_EQ(r.stop(), 0);
    }
}

// Runs two recorders one after the other against writers that only note their calls. The log order
// therefore follows the start order: transport stream (format 8) first, then RTP (format 7).
TEST_F(RecorderRun, StubWritersGetWhatTheyAreGiven)
{
    VelotraRecorder r;
    r.setAudioSource(4);
    r.setOutputFormat(8);
    r.setAudioEncoder(3);
    // The file size goes to the writer as given, while the duration is turned from 20000 ms into
    // 20000000 us.
    ASSERT_EQ(r.setParameters(String8("max-filesize=200000;max-duration=20000")), 0);
    r.setOutputFile(fd_, 0, 0);
    EXPECT_EQ(r.start(), 0);
    EXPECT_EQ(r.stop(), 0);
    VelotraRecorder rtp;
    rtp.setAudioSource(4);
    rtp.setOutputFormat(7);
    rtp.setOutputFile(fd_, 0, 0);
    EXPECT_EQ(rtp.start(), 0);
    EXPECT_EQ(rtp.stop(), 0);
    const auto logs = android::RecordingWriter::logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].first, "MPEG2TSWriter");
    // The order counts as much as the names: source and limits have to be set before start.
    EXPECT_EQ(logs[0].second.calls, (std::vector<std::string>{"addSource", "setMaxFileDuration", "setMaxFileSize",
                                                                "start", "stop"}));
    EXPECT_EQ(logs[0].second.maxFileSize, 200000);
    EXPECT_EQ(logs[0].second.maxFileDurationUs, 20000000);
    EXPECT_EQ(logs[1].first, "ARTPWriter");
    // No limits were set on this recorder, and none reach its writer. Instead a listener is
    // attached before start.
    EXPECT_EQ(logs[1].second.calls, (std::vector<std::string>{"addSource", "setListener", "start", "stop"}));
}

// An AMR file writer that cannot write its header fails the start, and the
// recorder says so (instead of 0) and keeps no writer.
TEST_F(RecorderRun, AmrStartReportsTheWritersStatus)
{
    // A second descriptor on the fixture's file, opened for reading only, so the writer's attempt
    // to write the AMR header has to fail.
    const int ro = open(path_, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ro, 0);
    VelotraRecorder r;
    r.setAudioSource(4);
    r.setOutputFormat(3);
    r.setOutputFile(ro, 0, 0);
    close(ro);
    // Any negative value passes, because the status is the writer's own and not fixed here.
    EXPECT_LT(r.start(), 0);
    EXPECT_EQ(r.writer(), nullptr);
    EXPECT_TRUE(r.usageReports().empty());
}

TEST_F(RecorderRun, StopWithoutWriterClosesTheDescriptor)
{
    VelotraRecorder r;
    ASSERT_EQ(r.setOutputFile(fd_, 0, 0), 0);
    // Remember the number now: outputFd() gives -1 after stop, and the check below needs the old
    // one.
    const int held = r.outputFd();
    ASSERT_GE(held, 0);
    EXPECT_EQ(r.stop(), 0);
    EXPECT_EQ(r.outputFd(), -1);
    // F_GETFD fails on a number that is not open, so -1 here shows that the descriptor was really
    // closed and not just forgotten.
    EXPECT_EQ(fcntl(held, F_GETFD), -1);
}

// Covers the two kinds of call recorder. addAudio gives no status to check, so its refusal can be
// seen only in the log.
TEST_F(RecorderRun, CallRecorderRefusals)
{
    android::sp<CallRecorder> rec = CallRecorder::createAudioRecorder();
    platform::log_capture_begin();
    rec->addAudio();
    EXPECT_TRUE(logged(platform::log_capture_end(), "Can not add audio for audio recorder is_audio:1"));
    // -9 is -EBADF. This failed attempt still leaves a recorder behind, which is why the next call
    // fails even with a valid descriptor.
    EXPECT_EQ(rec->startRecording(-1), -9);
    // The refused recorder stays until stopRecording.
    EXPECT_EQ(rec->startRecording(fd_), kGeneralFailure);
    rec->stopRecording();
    // A video-call recorder without audio: the status of an MPEG-4 writer
    // with no track.
    android::sp<CallRecorder> video = CallRecorder::createVideoRecorder(nullptr);
    EXPECT_EQ(video->startRecording(fd_), android::INVALID_OPERATION);
    video->stopRecording();
}

}  // namespace
}  // namespace velotra
