// The command language: typed lines as read from standard input, and the
// settings the parser carries out itself.
#include "harness.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

using namespace harness_test;

namespace {

// Standard input is a pipe that the test fills; non-blocking, as the
// interactive test makes it.
class Command : public ::testing::Test {
protected:
    // Puts the read end of a pipe in place of standard input and resets the globals the parser
    // writes. They are shared by all tests in the process, so a value left by one test would
    // otherwise leak into the next.
    void SetUp() override {
        root();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Keeps the real standard input, so TearDown can put it back.
        saved_stdin_ = dup(0);
        ASSERT_EQ(dup2(fds[0], 0), 0);
        // Descriptor 0 now refers to the same pipe end, so the first descriptor is no longer
        // needed. The write end stays open, because closing it would turn an empty pipe into end
        // of file.
        close(fds[0]);
        writer_ = fds[1];
        // Adds the flag to those already set. Without it, a read from the empty pipe would wait
        // forever instead of returning.
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
        // The commands name this directory as /data/sub, relative to the test root. The result is
        // ignored, as the directory may exist from an earlier test.
        mkdir((root() + "/data/sub").c_str(), 0755);
        strcpy(gCapturePath, "/data");
        strcpy(gCaptureName, "");
        strcpy(gVideoPath, "/data");
        strcpy(gVideoName, "");
        strcpy(gPreviewPath, "/data");
        strcpy(gPreviewName, "");
        gDumpInterval = gDumpFrames = 0;
        gEncoderType = -1;
        gBitRate = 0;
    }
    void TearDown() override {
        // Replacing descriptor 0 also closes the pipe's read end, so only the saved copy and the
        // write end remain to be closed.
        dup2(saved_stdin_, 0);
        close(saved_stdin_);
        close(writer_);
    }

    // Writes bytes and parses one read; returns what was printed.
    std::string parse(const std::string &bytes) {
        if (!bytes.empty()) {
            // The whole text must go into the pipe in one write, so that the parser can find it in
            // one read.
            EXPECT_EQ(write(writer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        }
        return parse_pending();
    }
    // Parses whatever is already waiting in the pipe without adding to it, which lets a test look
    // at the remainder of a long line.
    std::string parse_pending() {
        // No command has this code, so finding 0 afterwards proves that the parser set it and did
        // not just leave it alone.
        code = 12345;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ParseCommand(nullptr, &code, words), 0);
        return testing::internal::GetCapturedStdout();
    }

    // Outputs of the last parse: the command code, 0 when there is nothing for the caller to do,
    // and up to four argument words.
    uint32_t code = 0;
    int32_t words[4] = {0, 0, 0, 0};
    int saved_stdin_ = -1, writer_ = -1;
};

// One typed line without its line end, the expected code, and the first nwords argument words.
struct LineCase {
    const char *line;
    uint32_t code;
    int nwords;
    int32_t words[4];
};

// Every command of the table, and the forms of the edge cases.
const LineCase kLines[] = {
    {"q", 1, 0, {}},
    {"q ", 0, 0, {}},
    {"Q", 0, 0, {}},
    {"?", 2, 0, {}},
    {"sensor: 1", 3, 1, {1}},
    {"ss:640x480", 4, 2, {640, 480}},
    {"ss: 640 x 480", 4, 2, {640, 480}},
    {"ss:  640x  480", 4, 2, {640, 480}},
    {"ss: 640", 0, 0, {}},
    {" ss: 640 x 480", 0, 0, {}},
    {"ss : 640 x 480", 0, 0, {}},
    {"vs: 320 x 240", 5, 2, {320, 240}},
    {"ps: 1280x720 and more", 6, 2, {1280, 720}},
    {"pf: 3008", 7, 1, {3008}},
    {"vf: 3003", 9, 1, {3003}},
    {"ssf: 4000", 8, 1, {4000}},
    {"ssr: 2", 10, 1, {2}},
    {"hp", 11, 0, {}},
    {"p", 12, 0, {}},
    {"ut", 48, 0, {}},
    {"dt", 49, 0, {}},
    {"rp", 13, 0, {}},
    {"r", 14, 0, {}},
    {"r ", 0, 0, {}},
    {"far: 0", 15, 1, {0}},
    {"rh: 1", 16, 1, {1}},
    {"sf: 6", 44, 1, {6}},
    {"cf", 45, 0, {}},
    {"ael: 1", 22, 1, {1}},
    {"awbl: 1", 31, 1, {1}},
    {"pm: 3", 20, 1, {3}},
    {"em: 4", 21, 1, {4}},
    {"emm: 5", 23, 1, {5}},
    {"ev: -2", 24, 1, {-2}},
    {"iso: 3", 25, 1, {3}},
    {"st: 0.5", 26, 1, {32768}},
    {"el: 2.75", 27, 1, {44}},
    {"fn: 28", 28, 1, {28}},
    {"bf: 2", 42, 1, {2}},
    {"sm: 3", 29, 1, {3}},
    {"wb: 5", 30, 1, {5}},
    {"fm: 3", 32, 1, {3}},
    {"fzm: 5", 33, 1, {5}},
    {"fp: 512", 34, 1, {512}},
    {"z: 1.5", 35, 1, {98304}},
    {"fr: 29.97", 36, 1, {1964113}},
    {"ce: 2", 37, 1, {2}},
    {"fe: 1", 38, 1, {1}},
    {"b: -1", 39, 1, {-1}},
    {"s: 2", 40, 1, {2}},
    {"c: 3", 41, 1, {3}},
    {"so: 3", 43, 1, {3}},
    {"vidmode: 2", 17, 1, {2}},
    {"sqf: 80", 19, 1, {80}},
    {"stillmode: 4, 3, 0", 18, 3, {4, 3, 0}},
    {"stillmode: 4 , 3, 0", 0, 0, {}},
    {"gn: 2.5", 47, 1, {163840}},
    {"wbs: 1, 1.5, 1.5, 2", 46, 4, {128, 192, 192, 256}},
    {"wbs: 1, 1.5, 1.5", 0, 0, {}},
    // reals outside a word saturate
    {"st: 1e30", 26, 1, {INT32_MAX}},
    {"z: -1e30", 35, 1, {INT32_MIN}},
    {"gn: nan", 47, 1, {0}},
    // so do whole numbers (scanf's %d would wrap them)
    {"fp: -99999999999", 34, 1, {INT32_MIN}},
    {"fp: 99999999999", 34, 1, {INT32_MAX}},
    {"b: 2147483648", 39, 1, {INT32_MAX}},
    {"b: -2147483648", 39, 1, {INT32_MIN}},
    {"ss: 99999999999999999999 x -5", 4, 2, {INT32_MAX, -5}},
    {"stillmode: 4, +3, -0", 18, 3, {4, 3, 0}},
    {"ev: -", 0, 0, {}},
    {"ev: +x", 0, 0, {}},
    {"nonsense", 0, 0, {}},
};

TEST_F(Command, LineTable) {
    for (const auto &c : kLines) {
        // Fills each word with 0x55555555, a pattern that shows below whether the parser wrote
        // more words than the command has.
        memset(words, 0x55, sizeof(words));
        parse(std::string(c.line) + "\n");
        EXPECT_EQ(code, c.code) << c.line;
        for (int i = 0; i < c.nwords; ++i) EXPECT_EQ(words[i], c.words[i]) << c.line << " word " << i + 1;
        // Words past the arguments must keep the pattern. Lines with code 0 are left out, since a
        // partly matched line may have stored a number before it failed.
        for (int i = c.nwords; i < 4 && c.code != 0; ++i) EXPECT_EQ(words[i], 0x55555555) << c.line;
    }
}

// The first read finds an empty pipe and the second only a line end; both must give code 0 without
// being reported as an ignored line.
TEST_F(Command, EmptyReadIsNothing) {
    EXPECT_EQ(parse(""), "");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(parse("\n"), ""); // an empty line
    EXPECT_EQ(code, 0u);
}

// A line that is not taken says so; one that is taken says nothing more.
TEST_F(Command, IgnoredLinesAreReported) {
    for (const char *line : {"nonsense", "q ", "ss: 640", "fp: x", "dump: 30 , 2", "cp:"}) {
        EXPECT_EQ(parse(std::string(line) + "\n"),
                  " ignored [" + std::string(line) + "]: no such command or its arguments are wrong (? lists them)\n")
            << line;
        EXPECT_EQ(code, 0u) << line;
    }
    EXPECT_EQ(parse("fp: 12\n"), "");
    EXPECT_EQ(code, 34u);
}

// The parser carries out dump itself, so the code stays 0 and the result shows only in the two
// globals.
TEST_F(Command, DumpCycle) {
    EXPECT_EQ(parse("dump: 30, 2\n"), "");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(gDumpInterval, 30);
    EXPECT_EQ(gDumpFrames, 2);
    gDumpInterval = gDumpFrames = 0;
    // matches nothing, but the first number is already stored
    EXPECT_NE(parse("dump: 30 , 2\n"), "");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(gDumpInterval, 30);
    EXPECT_EQ(gDumpFrames, 0);
}

// Both settings are stored by the parser and echoed, and the code stays 0 because nothing is left
// for the caller to do.
TEST_F(Command, EncoderSettings) {
    EXPECT_EQ(parse("mt: 5\n"), "Encoder Media Type set to 5 (1: mpeg4; 2:h.263; 3:h.264) \n");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(gEncoderType, 5);
    EXPECT_EQ(parse("br: 2000000\n"), "Encoder Bit Rate set to 2000000 \n");
    EXPECT_EQ(gBitRate, 2000000);
}

// A path that is taken also restarts the numbering of its files, while a refused one leaves both
// the old path and the index as they were.
TEST_F(Command, Directories) {
    gCaptureIndex.store(5);
    EXPECT_EQ(parse("cp:/data/sub\n"), " detected an command to set capture path[/data/sub], with length:9\n");
    EXPECT_EQ(code, 0u);
    EXPECT_STREQ(gCapturePath, "/data/sub");
    EXPECT_EQ(gCaptureIndex.load(), 0);

    // A value other than 0 makes a wrong reset visible after the refused path.
    gCaptureIndex.store(3);
    EXPECT_EQ(parse("cp:/nonexistent\n"),
              " ignored an command to set capture path[/nonexistent]: not a writable directory\n");
    EXPECT_STREQ(gCapturePath, "/data/sub");
    EXPECT_EQ(gCaptureIndex.load(), 3);
    // the blank after the colon that every other command allows
    EXPECT_EQ(parse("cp: /data\n"), " detected an command to set capture path[/data], with length:5\n");
    EXPECT_STREQ(gCapturePath, "/data");
    EXPECT_EQ(gCaptureIndex.load(), 0);
    // A tab after the colon is skipped like a blank, since the reported path starts at the slash.
    EXPECT_EQ(parse("vp:\t/nonexistent\n"),
              " ignored an command to set video path[/nonexistent]: not a writable directory\n");

    gVideoIndex = 4;
    EXPECT_EQ(parse("vp:/data\n"), " detected an command to set video path[/data], with length:5\n");
    EXPECT_EQ(gVideoIndex, 0);
    // The path ends at the first blank, so the word after it is ignored and the reported length is
    // 9.
    EXPECT_EQ(parse("pp:/data/sub trailing\n"), " detected an command to set preview path[/data/sub], with length:9\n");
    EXPECT_STREQ(gPreviewPath, "/data/sub");
}

TEST_F(Command, Names) {
    EXPECT_EQ(parse("cn:shot\n"), " detected an command to set capture name[shot], with length:4\n");
    EXPECT_STREQ(gCaptureName, "shot");
    EXPECT_EQ(parse("vn:clip\n"), " detected an command to set video name[clip], with length:4\n");
    EXPECT_STREQ(gVideoName, "clip");
    EXPECT_EQ(parse("pn:prev\n"), " detected an command to set preview name[prev], with length:4\n");
    EXPECT_STREQ(gPreviewName, "prev");
    // A command without a name is treated as an ignored line, and the name set earlier stays in
    // force.
    EXPECT_EQ(parse("cn:\n"), " ignored [cn:]: no such command or its arguments are wrong (? lists them)\n");
    EXPECT_STREQ(gCaptureName, "shot");
    // Both blanks after the colon are skipped and are not counted in the length.
    EXPECT_EQ(parse("cn:  best\n"), " detected an command to set capture name[best], with length:4\n");
    EXPECT_STREQ(gCaptureName, "best");
}

// 99 characters fit the fields; more are refused, never cut.
TEST_F(Command, OverlongPathsAndNames) {
    // The longest text that is accepted; one more character in the second command is refused and
    // leaves this name in place.
    const std::string n99(99, 'n');
    EXPECT_EQ(parse("cn:" + n99 + "\n"), " detected an command to set capture name[" + n99 + "], with length:99\n");
    EXPECT_EQ(parse("cn:" + n99 + "x\n"), " refused an command to set capture name of 100 characters, at most 99\n");
    EXPECT_EQ(std::string(gCaptureName), n99);
    // 6 characters for /data/ and 120 more make 126. The refusal gives the length, not a missing
    // directory, so the length is tested first.
    const std::string deep = "/data/" + std::string(120, 'd');
    EXPECT_EQ(parse("vp:" + deep + "\n"), " refused an command to set video path of 126 characters, at most 99\n");
    EXPECT_STREQ(gVideoPath, "/data");
    // With the command and the line end this is 244 bytes, still short enough for a single read,
    // so the parser sees the full 240 characters.
    EXPECT_EQ(parse("pn:" + std::string(240, 'p') + "\n"),
              " refused an command to set preview name of 240 characters, at most 99\n");
    EXPECT_STREQ(gPreviewName, "");
}

// One read is treated as one line. The size command accepts text after its second number, so the q
// behind it is lost, while q must stand alone and fails when more follows.
TEST_F(Command, TwoLinesInOneReadAreOneLine) {
    parse("ss: 1 x 2\nq\n");
    EXPECT_EQ(code, 4u);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 2);
    parse("q\nss: 1 x 2\n");
    EXPECT_EQ(code, 0u);
}

// 300 bytes: the first read takes 255 of them and drops the last as the
// line end; the next read goes on from the 256th.
TEST_F(Command, LongLineSplits) {
    // 7 characters of command, 245 blanks and 3 digits make exactly 255, which puts the 9 in the
    // place that is dropped as the line end. The parser therefore sees 78 and not 789.
    std::string line = "sensor:" + std::string(245, ' ') + "789";
    ASSERT_EQ(line.size(), 255u);
    std::string rest = "ss: 3 x 4";
    // Pads the 9 characters with 35 blanks to 44 and adds the line end, giving the 45 bytes
    // missing from 300.
    rest += std::string(44 - rest.size(), ' ') + "\n";
    ASSERT_EQ(line.size() + rest.size(), 300u);
    parse(line + rest);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(words[0], 78);
    // Reads the remaining 45 bytes, which form a complete command of their own.
    parse_pending();
    EXPECT_EQ(code, 4u);
    EXPECT_EQ(words[0], 3);
    EXPECT_EQ(words[1], 4);
    // The pipe is empty by now, so a third read must find no command.
    parse_pending();
    EXPECT_EQ(code, 0u);
}

} // namespace
