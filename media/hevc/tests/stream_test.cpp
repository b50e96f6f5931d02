// libsornet on x265 streams, against ffmpeg: every parsed header element
// equals trace_headers, pictures come out in ffmpeg's order, and the
// road's loss, restart and allocation behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "sornet_driver.h"
#include "srn_internal.h"
#include "support.h"
#include "synth_rich.h"

using namespace srntest;

namespace {

// Each name stands for three fixture files: the stream (.hevc), ffmpeg's header trace (.trace) and
// its output order (.pocs).
const char *kCases[] = {"plain", "slices", "weightp", "scaling", "small", "wide",
                        "bpyr",  "opengop", "temporal", "tools", "idrs", "lossless"};

// One parameter set or slice segment header as ffmpeg printed it, in stream order, so that it can
// be compared by index with the headers the decoder collected.
struct TraceSection {
    std::string kind;
    std::map<std::string, int64_t> values;
};

// trace_headers output, sections of the packets (not the extradata).
std::vector<TraceSection> readTrace(const std::string &path)
{
    std::ifstream f(path);
    std::vector<TraceSection> out;
    std::string line;
    // inPackets turns on at the first "Packet:" line and stays on, which skips the parameter sets
    // printed from the extradata. keep tells whether the lines that follow belong to a section
    // that is collected.
    bool inPackets = false, keep = false;
    while (std::getline(f, line)) {
        size_t b = line.find("] ");
        // rfind with position 0 is a prefix test; lines from other parts of ffmpeg are dropped
        // here.
        if (line.rfind("[trace_headers", 0) != 0 || b == std::string::npos)
            continue;
        std::string rest = line.substr(b + 2);
        if (rest.rfind("Packet:", 0) == 0) {
            inPackets = true;
            continue;
        }
        if (!inPackets || rest.empty())
            continue;
        // Element lines start with their bit position, so a line that starts with anything but a
        // digit is a section title. An unlisted title, such as that of an SEI message, clears
        // keep, and its elements are not added to the section before it.
        if (!isdigit((unsigned char)rest[0])) {
            keep = true;
            if (rest == "Sequence Parameter Set")
                out.push_back({"SPS", {}});
            else if (rest == "Picture Parameter Set")
                out.push_back({"PPS", {}});
            else if (rest == "Slice Segment Header")
                out.push_back({"SLICE", {}});
            else
                keep = false;
            continue;
        }
        if (!keep)
            continue;
        std::istringstream ss(rest);
        std::string pos, name;
        ss >> pos >> name;
        // The bit pattern stands between the name and the value, so the value is taken after the
        // last "= ".
        size_t eq = rest.rfind("= ");
        if (eq == std::string::npos)
            continue;
        // keep is set only together with a new section or cleared again, so out has a last entry
        // here. emplace leaves an existing entry alone: a name printed twice in one section keeps
        // its first value.
        out.back().values.emplace(name, std::stoll(rest.substr(eq + 2)));
    }
    return out;
}

// Reads until the first thing that is not a number. A missing file gives an empty list and no
// error, so a test that relies on the list should check that it is not empty.
std::vector<int32_t> readPocs(const std::string &path)
{
    std::ifstream f(path);
    std::vector<int32_t> v;
    int32_t x;
    while (f >> x)
        v.push_back(x);
    return v;
}

// Lets ffmpeg decode a stream that was built in the test and returns its output order, taken from
// the trace log. The tag keeps the temporary files of different tests apart. If ffmpeg cannot be
// run, the result is an empty list.
std::vector<int32_t> ffmpegPocs(const std::vector<uint8_t> &stream, const std::string &tag)
{
    std::string path = testing::TempDir() + "sornet_" + tag + ".hevc";
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char *>(stream.data()), (std::streamsize)stream.size());
    }
    // One thread keeps the log lines in output order. sed prints only the number of matching
    // lines, so "Output frame with POC -3." becomes -3, and fscanf below reads one integer per
    // picture.
    std::string cmd = "ffmpeg -nostdin -v trace -threads 1 -i '" + path +
                      "' -f null - 2>&1 | sed -n 's/.*Output frame with POC \\(-\\{0,1\\}[0-9]*\\)\\..*/\\1/p'";
    std::vector<int32_t> v;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        int x;
        while (fscanf(p, "%d", &x) == 1)
            v.push_back(x);
        pclose(p);
    }
    remove(path.c_str());
    return v;
}

// Base of the tests that need fixture streams. A skip in SetUp also keeps the test body from
// running, so the bodies can open the files directly.
class SornetStreams : public testing::Test {
protected:
    void SetUp() override
    {
        if (!haveFixtures())
            GTEST_SKIP() << "no fixture streams";
    }
};

// Index of the first slice segment NAL of picture n (decode order) and
// of its further segments.
std::vector<std::vector<size_t>> pictures(const std::vector<uint8_t> &s, const std::vector<Nal> &nals)
{
    std::vector<std::vector<size_t>> pics;
    for (size_t i = 0; i < nals.size(); i++) {
        int t = nals[i].type;
        // Types 0 to 9 and 16 to 21 carry slice segments; parameter sets, SEI and delimiters are
        // passed over.
        if (!(t <= 9 || (t >= 16 && t <= 21)))
            continue;
        // The slice header follows the two-byte NAL header, and its top bit is set on the first
        // segment of a picture.
        bool first = s[nals[i].start + 2] & 0x80;
        // Segments in front of the first picture start still get a group, so back() below is
        // valid.
        if (first || pics.empty())
            pics.emplace_back();
        pics.back().push_back(i);
    }
    return pics;
}

} // namespace

TEST_F(SornetStreams, HeadersEqualTraceHeaders)
{
    for (const char *name : kCases) {
        std::vector<uint8_t> s = readFile(fixture(std::string(name) + ".hevc"));
        ASSERT_FALSE(s.empty()) << name;
        SrnRunOptions opt;
        opt.collectHeaders = true;
        SrnRunResult r = srnRunStream(s, opt, srnDefaultInitPar(false));
        std::vector<TraceSection> trace = readTrace(fixture(std::string(name) + ".trace"));
        // Both lists are walked by the same index, so a difference in length has to end the test
        // here.
        ASSERT_EQ(r.headers.size(), trace.size()) << name;
        size_t compared = 0;
        for (size_t i = 0; i < trace.size(); i++) {
            ASSERT_EQ(r.headers[i].kind, trace[i].kind) << name << " section " << i;
            // The comparison goes one way: each element the decoder reports must be in ffmpeg's
            // section with the same value, while ffmpeg may print elements that the decoder does
            // not report.
            for (const auto &e : r.headers[i].elements) {
                auto it = trace[i].values.find(e.first);
                ASSERT_NE(it, trace[i].values.end()) << name << " section " << i << ": " << e.first;
                EXPECT_EQ(e.second, it->second) << name << " section " << i << " (" << r.headers[i].kind
                                                << "): " << e.first;
                compared++;
            }
        }
        // Empty element lists would pass the loop above without comparing anything; this bound
        // rules that out.
        EXPECT_GT(compared, 100u) << name;
    }
}

TEST_F(SornetStreams, OutputOrderFollowsFfmpeg)
{
    for (const char *name : kCases) {
        std::vector<uint8_t> s = readFile(fixture(std::string(name) + ".hevc"));
        std::vector<int32_t> want = readPocs(fixture(std::string(name) + ".pocs"));
        ASSERT_FALSE(want.empty()) << name;
        // The output order must not depend on who owns the picture memory, so both buffer modes
        // are held against the same list.
        for (bool external : {false, true}) {
            SrnRunOptions opt;
            opt.external = external;
            SrnRunResult r = srnRunStream(s, opt, srnDefaultInitPar(false));
            EXPECT_FALSE(r.stuck) << name;
            EXPECT_EQ(r.outputPoc, want) << name << (external ? " (external buffers)" : "");
            for (int st : r.statuses)
                EXPECT_TRUE(st >= 0 || st == RUXA_STATUS_PICTURE_READY || st == RUXA_STATUS_NO_NAL_ERR)
                    << name << ": status " << st;
        }
    }
}

TEST_F(SornetStreams, FiveCallSequence)
{
    std::vector<uint8_t> s = readFile(fixture("plain.hevc"));
    std::vector<Nal> nals = splitNals(s), keep;
    // Picks the first unit of each kind in decoding order: VPS, SPS, PPS, then one IDR slice. The
    // last entry accepts type 19 as well as 20, so either kind of IDR picture will do.
    for (int type : {32, 33, 34, 20})
        for (auto &n : nals)
            if (n.type == type || (type == 20 && n.type == 19)) {
                keep.push_back(n);
                break;
            }
    ASSERT_EQ(keep.size(), 4u);
    std::vector<uint8_t> buf = joinNals(s, keep);
    resetAlloc();
    resetLog();
    RuxaH265DecInitPar p = initPar();
    RuxaH265DecState *dec = nullptr;
    ASSERT_EQ(DecoderInitAlloc_H265Video(&p, &dec), RUXA_STATUS_NOERR);
    RuxaH265Bitstream bs = {buf.data(), (uint32_t)buf.size(), buf.data(), 0};
    RuxaH265Picture pic{};
    int got = 0;
    // The three parameter sets take one call each. The slice takes two: the first call reports the
    // new sequence and leaves the slice in place, the second decodes it. The sixth call finds the
    // buffer empty.
    const int want[] = {RUXA_STATUS_NOERR, RUXA_STATUS_NOERR, RUXA_STATUS_NOERR, RUXA_STATUS_NEW_SEQUENCE,
                        RUXA_STATUS_PICTURE_READY, RUXA_STATUS_NO_NAL_ERR};
    for (int i = 0; i < 6; i++) {
        uint8_t *before = bs.pCurrent;
        EXPECT_EQ(DecodeFrame_H265Video(&bs, &pic, dec, &got), want[i]) << "call " << i + 1;
        if (i == 3) {
            EXPECT_EQ(bs.pCurrent, before) << "the slice is held for the next call";
            RuxaH265DecParsedSeqInfo info;
            // Command 0 fills in the sequence information, which is available once the new
            // sequence was reported and before any picture is decoded.
            ASSERT_EQ(DecoderSendCmd_H265Video(0, nullptr, &info, dec), RUXA_STATUS_NOERR);
            EXPECT_EQ(info.width, 416);
            EXPECT_EQ(info.height, 240);
            EXPECT_EQ(info.bufWidth, 416);
            EXPECT_EQ(info.bufHeight, 240);
            EXPECT_EQ(info.cropWidth, 416);
            EXPECT_EQ(info.profileIdc, 1);
            // The decoder asks for two buffers more than the stream's own picture buffer size.
            EXPECT_EQ(info.neededBuffers, info.maxDecPicBuffering + 2);
            EXPECT_EQ(info.fieldSeqOutput, 0);
        }
        if (i == 4) {
            EXPECT_EQ(got, 0) << "two pictures may be reordered before this one";
            // A finished picture is in the queue even while got is 0. got tells how many entries
            // may be output now, not how many the queue holds.
            ASSERT_NE(pic.pOutputQueue, nullptr);
            const RuxaH265PicBuf *pb = pic.pOutputQueue->pic;
            EXPECT_EQ(pb->poc, 0);
            EXPECT_EQ(pb->width, 416);
            EXPECT_EQ(pb->planeCount, 3u);
            EXPECT_EQ(pb->colorFormat, 13u);
            EXPECT_EQ(pb->strides[0], 416);
            // Half the luma stride: chroma is 208 samples wide for a 416-sample picture.
            EXPECT_EQ(pb->strides[1], 208);
        }
    }
    DecoderFree_H265Video(&dec);
    EXPECT_EQ(alloc().live, 0);
}

TEST_F(SornetStreams, ExternalBufferRegistration)
{
    std::vector<uint8_t> s = readFile(fixture("plain.hevc"));
    resetAlloc();
    resetLog();
    RuxaH265DecInitPar p = initPar();
    p.externalDpbMode = 1;
    RuxaH265DecState *dec = nullptr;
    ASSERT_EQ(DecoderInitAlloc_H265Video(&p, &dec), RUXA_STATUS_NOERR);
    RuxaH265Bitstream bs = {s.data(), (uint32_t)s.size(), s.data(), 0};
    RuxaH265Picture pic{};
    int got = 0, st = 0;
    // All the work is in the condition. The limit of 20 calls keeps a decoder that never reports
    // the sequence from looping forever; the assertion after the loop then fails.
    for (int i = 0; i < 20 && (st = DecodeFrame_H265Video(&bs, &pic, dec, &got)) != RUXA_STATUS_NEW_SEQUENCE; i++) {
    }
    ASSERT_EQ(st, RUXA_STATUS_NEW_SEQUENCE);
    RuxaH265DecParsedSeqInfo info;
    ASSERT_EQ(DecoderSendCmd_H265Video(0, nullptr, &info, dec), RUXA_STATUS_NOERR);
    // Nothing registered yet: the road asks for buffers.
    EXPECT_EQ(DecodeFrame_H265Video(&bs, &pic, dec, &got), RUXA_STATUS_BUFFER_FULL);
    EXPECT_EQ(got, 0);
    std::vector<std::vector<uint8_t>> mem;
    uint8_t *planes[3];
    // Allocates one 4:2:0 buffer and describes it. For 432x256 the planes start at 0, 110592 and
    // 138240. mem keeps each block at its address when it grows, because moving a vector does not
    // move its elements. planes is shared, so a returned record describes its own buffer only
    // until the next call.
    auto addr = [&](uint32_t w, uint32_t h, uint32_t total) {
        mem.emplace_back((size_t)w * h * 3 / 2 + 16);
        planes[0] = mem.back().data();
        planes[1] = planes[0] + (size_t)w * h;
        planes[2] = planes[1] + (size_t)w * h / 4;
        return RuxaH265DecFrameAddrInfo{w, h, total, planes};
    };
    const uint32_t need = (uint32_t)info.neededBuffers;
    // The pictures are 416x240. Being larger is not enough: 424 is refused, while 432x256, both
    // multiples of 16, is accepted further down. The count must lie between need and 32, so 33 and
    // need - 1 test the two ends.
    struct Case {
        uint32_t w, h, total;
        int status;
        std::string message;
    } refusals[] = {
        {400, 240, need, RUXA_STATUS_ARG_ERR, "Illegal buffer size 400x240"},
        {424, 240, need, RUXA_STATUS_ARG_ERR, "Illegal buffer size 424x240"},
        {416, 224, need, RUXA_STATUS_ARG_ERR, "Illegal buffer size 416x224"},
        {416, 240, 33, RUXA_STATUS_ARG_ERR, "Illegal total buffer count 33, must be in [" + std::to_string(need) + ", 32]"},
        {416, 240, need - 1, RUXA_STATUS_ARG_ERR,
         "Illegal total buffer count " + std::to_string(need - 1) + ", must be in [" + std::to_string(need) + ", 32]"},
    };
    for (auto &c : refusals) {
        resetLog();
        RuxaH265DecFrameAddrInfo a = addr(c.w, c.h, c.total);
        EXPECT_EQ(DecoderSendCmd_H265Video(3, &a, nullptr, dec), c.status) << c.message;
        EXPECT_EQ(countLines("DecoderSendCmd_H265Video(), " + c.message), 1) << c.message;
    }
    // Each registration hands over one buffer, so the full set takes need calls, and the log
    // numbers them from 0.
    for (uint32_t i = 0; i < need; i++) {
        resetLog();
        RuxaH265DecFrameAddrInfo a = addr(432, 256, need);  // larger buffers are fine
        ASSERT_EQ(DecoderSendCmd_H265Video(3, &a, nullptr, dec), RUXA_STATUS_NOERR);
        EXPECT_EQ(countLines("Register pic buf " + std::to_string(i) + ": "), 1);
    }
    resetLog();
    // One buffer more than the announced total is refused. This record is used again at the end of
    // the test, where planes still holds the same addresses.
    RuxaH265DecFrameAddrInfo a = addr(432, 256, need);
    EXPECT_EQ(DecoderSendCmd_H265Video(3, &a, nullptr, dec), RUXA_STATUS_ARG_ERR);
    EXPECT_EQ(countLines("Already registered " + std::to_string(need) + " buffers count"), 1);
    // The sequence information now gives the registered size instead of the one derived from the
    // stream.
    ASSERT_EQ(DecoderSendCmd_H265Video(0, nullptr, &info, dec), RUXA_STATUS_NOERR);
    EXPECT_EQ(info.bufWidth, 432);
    EXPECT_EQ(info.bufHeight, 256);
    // Decoding goes on into the caller's memory.
    int pictures = 0;
    while ((st = DecodeFrame_H265Video(&bs, &pic, dec, &got)) != RUXA_STATUS_NO_NAL_ERR) {
        // A full buffer pool is handled like a finished picture: output what is allowed, mark it
        // released and hand the list back with command 2. Without the release the pool would stay
        // full and the loop would make no progress.
        if (st == RUXA_STATUS_PICTURE_READY || st == RUXA_STATUS_BUFFER_FULL) {
            RuxaH265PicNode *n = pic.pOutputQueue;
            for (int i = 0; i < got && n; i++, n = n->next) {
                // A stride of 432 shows that the picture lies in a registered buffer, since the
                // stream's own width is 416.
                EXPECT_EQ(n->pic->strides[0], 432);
                n->pic->flags |= RUXA_H265_PIC_RELEASED;
                pictures++;
            }
            DecoderSendCmd_H265Video(2, nullptr, &pic, dec);
        } else {
            ASSERT_GE(st, 0);
        }
    }
    EXPECT_GT(pictures, 0);
    // Not in external mode: registration is refused.
    RuxaH265DecInitPar q = initPar();
    RuxaH265DecState *internal = nullptr;
    ASSERT_EQ(DecoderInitAlloc_H265Video(&q, &internal), RUXA_STATUS_NOERR);
    std::vector<uint8_t> s2 = readFile(fixture("plain.hevc"));
    RuxaH265Bitstream bs2 = {s2.data(), (uint32_t)s2.size(), s2.data(), 0};
    // Runs up to the new sequence, the same point at which the external decoder accepted buffers,
    // so only the buffer mode can be the reason for the refusal.
    for (int i = 0; i < 20 && DecodeFrame_H265Video(&bs2, &pic, internal, &got) != RUXA_STATUS_NEW_SEQUENCE; i++) {
    }
    resetLog();
    EXPECT_EQ(DecoderSendCmd_H265Video(3, &a, nullptr, internal), RUXA_STATUS_ARG_ERR);
    EXPECT_EQ(countLines("Not in external buffer mode, can't register dpb"), 1);
    DecoderFree_H265Video(&internal);
    // The decoder is freed while mem still exists, since it may refer to the registered planes
    // until then.
    DecoderFree_H265Video(&dec);
    EXPECT_EQ(alloc().live, 0);
}

TEST_F(SornetStreams, LostSlices)
{
    std::vector<uint8_t> s = readFile(fixture("slices.hevc"));
    std::vector<Nal> nals = splitNals(s);
    auto pics = pictures(s, nals);
    ASSERT_GE(pics.size(), 3u);
    // The test drops a later segment of picture 1, so that picture needs at least two, and a
    // following picture has to reveal the loss.
    ASSERT_GE(pics[1].size(), 2u);
    const std::vector<int32_t> want = readPocs(fixture("slices.pocs"));

    // The second slice segment of picture 1 is dropped: the picture ends
    // when the next one starts, and every picture is still output.
    std::vector<Nal> dropped;
    for (size_t i = 0; i < nals.size(); i++)
        if (i != pics[1][1])
            dropped.push_back(nals[i]);
    resetLog();
    SrnRunResult r = srnRunStream(joinNals(s, dropped), SrnRunOptions{}, initPar());
    // One loss line; the other Error is the end of the buffer.
    EXPECT_EQ(countLines("Error    "), 2);
    EXPECT_EQ(countLines("appiExtractNAL_H265Dec(), "), 1);
    EXPECT_EQ(countLines("DecodeFrame_H265Video(), Some slices in previous picture are lost."), 1);
    EXPECT_EQ(r.outputPoc, want);
    // The call that found the loss completed the picture and held the slice.
    int ready = 0;
    for (int st : r.statuses)
        ready += st == RUXA_STATUS_PICTURE_READY;
    // The damaged picture counts as finished too, so the number of ready calls equals the number
    // of pictures in the whole stream.
    EXPECT_EQ(ready, (int)want.size());

    // A stream that starts inside a picture: its non-first segments fail
    // until a first segment arrives.
    std::vector<Nal> late;
    // Only the very first segment of the stream is removed; the parameter sets and the other
    // segments of picture 0 stay.
    for (size_t i = 0; i < nals.size(); i++) {
        bool firstPicSlice = i == pics[0][0];
        if (!firstPicSlice)
            late.push_back(nals[i]);
    }
    resetLog();
    SrnRunResult r2 = srnRunStream(joinNals(s, late), SrnRunOptions{}, initPar());
    const size_t rest = pics[0].size() - 1;
    ASSERT_GE(logLines().size(), rest);
    size_t errors = 0;
    for (auto &l : logLines()) {
        // errors grows only on Error lines, because the text is tested first. The first rest of
        // them must name the missing first slice, and later ones, such as the end of the buffer,
        // are not looked at.
        if (l.text.find("Error    ") != std::string::npos && errors++ < rest) {
            EXPECT_NE(l.text.find("DecodeFrame_H265Video(), First slice in this picture is lost."), std::string::npos)
                << l.text;
        }
    }
    // Parameter sets and SEI, then one failure per remaining segment of
    // picture 0.
    auto firstErr = std::find(r2.statuses.begin(), r2.statuses.end(), RUXA_STATUS_STREAM_ERR);
    ASSERT_LE(firstErr - r2.statuses.begin(), 4);
    for (size_t k = 0; k < rest; k++)
        EXPECT_EQ(firstErr[(long)k], RUXA_STATUS_STREAM_ERR) << k;
    // The next unit starts picture 1, so the failures must end after exactly rest calls.
    EXPECT_NE(firstErr[(long)rest], RUXA_STATUS_STREAM_ERR);
}

TEST_F(SornetStreams, RaslAfterStartingCraAreNotOutput)
{
    std::vector<uint8_t> s = readFile(fixture("opengop.hevc"));
    std::vector<Nal> nals = splitNals(s);
    // Start at the parameter sets in front of the second CRA picture.
    size_t cra = 0;
    int seen = 0;
    for (size_t i = 0; i < nals.size(); i++)
        if (nals[i].type == 21 && (s[nals[i].start + 2] & 0x80) && ++seen == 1) {
            cra = i;
            break;
        }
    ASSERT_GT(cra, 0u) << "no CRA picture";
    size_t from = cra;
    // Steps back over the units of type 32 and up that stand directly before the picture, so the
    // cut stream still opens with its parameter sets.
    while (from > 0 && nals[from - 1].type >= 32)
        from--;
    std::vector<Nal> tail(nals.begin() + (long)from, nals.end());
    bool hasRasl = false;
    // Types 8 and 9 are RASL pictures, which may refer to pictures before the CRA. Those were cut
    // away, and without RASL pictures in the tail the test would show nothing.
    for (auto &n : tail)
        hasRasl |= n.type == 8 || n.type == 9;
    ASSERT_TRUE(hasRasl) << "the CRA has no RASL pictures";
    std::vector<uint8_t> cut = joinNals(s, tail);
    // ffmpeg decodes the same cut stream, so the expected order already leaves out what cannot be
    // decoded.
    std::vector<int32_t> want = ffmpegPocs(cut, "rasl");
    ASSERT_FALSE(want.empty());
    SrnRunResult r = srnRunStream(cut, SrnRunOptions{}, srnDefaultInitPar(false));
    EXPECT_EQ(r.outputPoc, want);
}

TEST_F(SornetStreams, NoOutputOfPriorPics)
{
    std::vector<uint8_t> s = readFile(fixture("idrs.hevc"));
    std::vector<Nal> nals = splitNals(s);
    int idr = 0;
    // Only the first segment of a picture is counted, so a picture made of several segments is one
    // IDR. The loop stops at the second, since the first has no earlier pictures to drop.
    for (auto &n : nals)
        if ((n.type == 19 || n.type == 20) && (s[n.start + 2] & 0x80) && ++idr == 2) {
            // In an IDR slice header this flag is the bit right after the first-segment bit, so it
            // can be set in place without moving any other bit.
            s[n.start + 2] |= 0x40;  // no_output_of_prior_pics_flag
            break;
        }
    ASSERT_EQ(idr, 2);
    std::vector<int32_t> want = ffmpegPocs(s, "noprior");
    SrnRunResult r = srnRunStream(s, SrnRunOptions{}, srnDefaultInitPar(false));
    EXPECT_EQ(r.outputPoc, want);
    // If ffmpeg output every picture despite the flag, equal lists would prove nothing about
    // dropping.
    EXPECT_LT(want.size(), readPocs(fixture("idrs.pocs")).size()) << "ffmpeg dropped nothing";
}

TEST_F(SornetStreams, FailingAllocationFreesEverything)
{
    std::vector<uint8_t> s = readFile(fixture("slices.hevc"));
    // Calls of a clean run: creation, sequence start and what follows.
    resetAlloc();
    SrnRunResult clean = srnRunStream(s, SrnRunOptions{}, initPar(false));
    const long total = alloc().calls;
    ASSERT_GT(total, 20);
    // Fails the first allocation, then the second, and so on up to the count of the clean run, so
    // creation, sequence start and decoding are all hit in turn.
    for (long n = 1; n <= total; n++) {
        resetAlloc(n);
        SrnRunResult r = srnRunStream(s, SrnRunOptions{}, initPar(false));
        // Exactly one failure shows that the run really reached allocation n. Otherwise the checks
        // below would pass on a run in which nothing went wrong.
        ASSERT_EQ(alloc().failed, 1) << n;
        // A failure during creation shows up in initStatus, a later one in the status of a
        // decoding call; either place counts as reported.
        bool sawMemErr = r.initStatus == RUXA_STATUS_MEMORY_ERR;
        for (int st : r.statuses)
            sawMemErr |= st == RUXA_STATUS_MEMORY_ERR;
        EXPECT_TRUE(sawMemErr) << "allocation " << n << " failed silently";
        EXPECT_FALSE(r.stuck) << n;
        EXPECT_EQ(alloc().live, 0) << "allocation " << n << " leaks";
    }
}

TEST_F(SornetStreams, SteadyStateAllocatesNothing)
{
    // Two copies of the stream in one decoder: the second copy needs no
    // allocation beyond the first use of a buffer's reference-list records.
    std::vector<uint8_t> s = readFile(fixture("bpyr.hevc"));
    std::vector<uint8_t> twice = s;
    twice.insert(twice.end(), s.begin(), s.end());
    resetAlloc();
    SrnRunResult once = srnRunStream(s, SrnRunOptions{}, initPar(false));
    const long callsOnce = alloc().calls;
    resetAlloc();
    SrnRunResult two = srnRunStream(twice, SrnRunOptions{}, initPar(false));
    const long callsTwice = alloc().calls;
    // Checked first, because a decoder that gave up in the second copy would also allocate little.
    EXPECT_EQ(two.outputPoc.size(), 2 * once.outputPoc.size());
    // Reference-list records: at most one node and one record per buffer.
    const long firstUse = 2L * (once.seqInfo.neededBuffers);
    EXPECT_LE(callsTwice - callsOnce, firstUse);
    EXPECT_EQ(alloc().live, 0);
}

TEST_F(SornetStreams, RepeatedParameterSetsMidPicture)
{
    // Every SPS and PPS sent again between the slices of each picture: an
    // identical SPS releases nothing, a PPS repeated inside a picture
    // makes the next segment fail, and nothing dangles (ASan).
    std::vector<uint8_t> s = readFile(fixture("slices.hevc"));
    std::vector<Nal> nals = splitNals(s), out;
    Nal sps{}, pps{};
    // sps and pps hold the latest sets seen so far, so each copy that is inserted repeats the one
    // already active. Inserting only before non-first segments puts the copies inside a picture
    // and never between two.
    for (auto &n : nals) {
        if (n.type == 33)
            sps = n;
        if (n.type == 34)
            pps = n;
        bool seg = n.type <= 21 && !(s[n.start + 2] & 0x80);
        if (seg) {
            out.push_back(sps);
            out.push_back(pps);
        }
        out.push_back(n);
    }
    resetAlloc();
    resetLog();
    SrnRunResult r = srnRunStream(joinNals(s, out), SrnRunOptions{}, initPar());
    // The number stays the same, 0 to 0: sending a PPS again counts as a change even when its
    // content is identical.
    EXPECT_GT(countLines("pps changed (0 -> 0) in one picture."), 0);
    // Each picture loses its later segments and ends when the next one
    // starts; the last one stays incomplete at the end of the stream.
    EXPECT_EQ(r.outputPoc.size() + 1, readPocs(fixture("slices.pocs")).size());
    EXPECT_EQ(alloc().live, 0);
    // SPS repeated alone between slices: identical, the pictures decode.
    std::vector<Nal> spsOnly;
    for (auto &n : nals) {
        bool seg = n.type <= 21 && !(s[n.start + 2] & 0x80);
        if (seg)
            spsOnly.push_back(sps);
        spsOnly.push_back(n);
    }
    resetLog();
    SrnRunResult r2 = srnRunStream(joinNals(s, spsOnly), SrnRunOptions{}, initPar());
    EXPECT_EQ(r2.outputPoc, readPocs(fixture("slices.pocs")));
    // The single error line is the normal end of the buffer, which shows that repeating an SPS is
    // no loss.
    EXPECT_EQ(countLines("Error    "), 1);
    EXPECT_EQ(countLines("appiExtractNAL_H265Dec(), "), 1) << "only the end of the buffer";
}

TEST_F(SornetStreams, FlushInsideAPicture)
{
    std::vector<uint8_t> s = readFile(fixture("slices.hevc"));
    resetAlloc();
    RuxaH265DecInitPar p = initPar(false);
    RuxaH265DecState *dec = nullptr;
    ASSERT_EQ(DecoderInitAlloc_H265Video(&p, &dec), RUXA_STATUS_NOERR);
    RuxaH265Bitstream bs = {s.data(), (uint32_t)s.size(), s.data(), 0};
    RuxaH265Picture pic{};
    int got = 0, st, calls = 0, ready = 0;
    bool flushed = false;
    // The call count is a second way out, so a decoder that stops making progress after the flush
    // fails the test instead of hanging it.
    while ((st = DecodeFrame_H265Video(&bs, &pic, dec, &got)) != RUXA_STATUS_NO_NAL_ERR && calls++ < 1000) {
        if (st == RUXA_STATUS_PICTURE_READY || st == RUXA_STATUS_BUFFER_FULL) {
            ready++;
            for (RuxaH265PicNode *n = pic.pOutputQueue; n && got-- > 0; n = n->next)
                n->pic->flags |= RUXA_H265_PIC_RELEASED;
            DecoderSendCmd_H265Video(2, nullptr, &pic, dec);
        }
        // The flush comes once, on the first plain success after two pictures are ready. Decoding
        // then goes on with the rest of the stream, where segments of the interrupted picture may
        // fail. The test asks only that the loop ends and that nothing leaks.
        if (!flushed && ready == 2 && st == RUXA_STATUS_NOERR) {
            // Somewhere after a slice of the third picture.
            EXPECT_EQ(DecoderFlush_H265Video(dec), RUXA_STATUS_NOERR);
            flushed = true;
        }
    }
    EXPECT_TRUE(flushed);
    // The loop ends below the limit only if the decoder reported the end of the stream.
    EXPECT_LT(calls, 1000);
    DecoderFree_H265Video(&dec);
    EXPECT_EQ(alloc().live, 0);
}

TEST_F(SornetStreams, RareSyntaxEqualsTraceHeaders)
{
    // Long-term references from the SPS and the header, explicit tiles,
    // a dependent segment, list modification, weighted prediction,
    // deblocking overrides, output flags and header extensions: what x265
    // never writes, checked against ffmpeg's own parser of the headers.
    std::vector<uint8_t> plain = readFile(fixture("plain.hevc"));
    std::vector<Nal> pn = splitNals(plain);
    // The VPS is borrowed from a real stream; the other units are built below.
    std::vector<Nal> vps;
    for (auto &n : pn)
        if (n.type == 32) {
            vps.push_back(n);
            break;
        }
    RichSps sps;
    sps.ltSps = {{0, true}, {77, false}, {3, true}};
    RichPps pps;
    std::vector<uint8_t> stream = joinNals(plain, vps);
    auto add = [&](const std::vector<uint8_t> &u) { stream.insert(stream.end(), u.begin(), u.end()); };
    add(makeRichSps(sps));
    add(makeRichPps(pps));
    RichSlice idr;
    idr.nalType = 19;
    idr.type = 2;
    idr.pocLsb = 0;
    add(makeRichSlice(idr, sps, pps));
    // Copies the IDR slice, so that both segments agree in everything except their position and
    // the dependent flag.
    RichSlice dep = idr;
    dep.first = false;
    dep.dependent = true;
    dep.address = 8;
    add(makeRichSlice(dep, sps, pps));
    // The pictures refer to each other in a consistent way. This one has POC 4 and refers to 4 - 4
    // = 0, the IDR. The next has POC 2 and refers to 2 - 2 = 0 and 2 + 2 = 4, so it follows in
    // decoding order but comes earlier in output order.
    RichSlice p;
    p.type = 1;
    p.pocLsb = 4;
    p.neg = {-4};
    p.pos = {};
    p.lt = {{true, 0, true, false, 0}, {true, 2, true, true, 1}, {false, 200, false, true, 2}};
    p.numLtSps = 2;
    p.l0 = 3;
    // The list has as many entries as l0 says, and each is an index into the reference set: one
    // earlier picture and three long-term ones, so 0 to 3 are possible.
    p.entry0 = {2, 0, 1};
    add(makeRichSlice(p, sps, pps));
    RichSlice b;
    b.nalType = 0;
    b.type = 0;
    b.pocLsb = 2;
    b.neg = {-2};
    b.pos = {2};
    b.lt = {{false, 0, true, false, 0}};
    b.l0 = 2;
    b.l1 = 3;
    b.entry0 = {2, 1};
    // This picture has one earlier, one later and one long-term reference, so the entries of both
    // lists stay within 0 to 2.
    b.entry1 = {1, 0, 2};
    b.dbkOverride = true;
    b.dbkDisabled = true;
    add(makeRichSlice(b, sps, pps));

    std::string path = testing::TempDir() + "sornet_rare.hevc";
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char *>(stream.data()), (std::streamsize)stream.size());
    }
    std::string trace = path + ".trace";
    // Copying instead of decoding means ffmpeg only parses the headers, so it does not matter
    // whether the slices hold decodable pictures. The trace goes to stderr, which is redirected
    // into the file that readTrace opens.
    std::string cmd = "ffmpeg -nostdin -hide_banner -f hevc -i '" + path +
                      "' -c copy -bsf:v trace_headers -f null - >/dev/null 2>'" + trace + "'";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::vector<TraceSection> want = readTrace(trace);
    SrnRunOptions opt;
    opt.collectHeaders = true;
    SrnRunResult r = srnRunStream(stream, opt, srnDefaultInitPar(false));
    ASSERT_EQ(r.headers.size(), want.size());
    size_t compared = 0;
    for (size_t i = 0; i < want.size(); i++) {
        ASSERT_EQ(r.headers[i].kind, want[i].kind) << i;
        for (const auto &e : r.headers[i].elements) {
            auto it = want[i].values.find(e.first);
            ASSERT_NE(it, want[i].values.end()) << "section " << i << ": " << e.first;
            EXPECT_EQ(e.second, it->second) << "section " << i << " (" << r.headers[i].kind << "): " << e.first;
            compared++;
        }
    }
    // Makes sure that the rare elements were really reported and compared, since short element
    // lists would pass the loop unnoticed.
    EXPECT_GT(compared, 150u);
    if (!getenv("SORNET_KEEP_STREAMS")) {  // kept for inspection and as a fuzz seed
        remove(path.c_str());
        remove(trace.c_str());
    }
}
