// The ISP files of a Bayer still, read back independently: the parameter
// file by Python's literal parser, the raw images against a numpy unpack.
#include "KeloFmtConvert.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace harness_test;

namespace {

// A raw10 still of w x h with random bytes and the given shooting information.
struct RawStill {
    std::vector<uint8_t> bytes;
    CAM_ImageBuffer image{};

    // image points into bytes, so a copy of a RawStill would still refer to the original's data;
    // the tests pass it by reference. Four pixels take five bytes, which makes 160 bytes for 16 x
    // 8. The fixed seed gives the same bytes on every run.
    RawStill(int32_t w, int32_t h, const ShootingInfo &si, uint32_t seed = 1) {
        bytes.resize(static_cast<size_t>(w) * h * 5 / 4);
        std::mt19937 rng(seed);
        for (auto &b : bytes) b = static_cast<uint8_t>(rng());
        image.eFormat = 1005;
        image.iWidth = w;
        image.iHeight = h;
        image.pBuffer[0] = bytes.data();
        image.iAllocLen[0] = image.iFilledLen[0] = static_cast<int32_t>(bytes.size());
        // A quarter of a second with 16 fraction bits, which the parameter file shows as 0.25.
        image.iExpTimeQ16 = 65536 / 4;
        image.stShotInfo = si;
    }
};

// The gains differ within each set, so a mix-up of channels shows in the output. The fixed-point
// values also print exactly in the six decimals of %f: 300 / 256 is 1.171875.
ShootingInfo typical_info() {
    ShootingInfo si{};
    const uint16_t analog[4] = {256, 512, 384, 320}; // Gr, R, B, Gb
    const uint16_t digital[4] = {512, 256, 640, 768};
    memcpy(si.iAnalogGain, analog, sizeof(analog));
    memcpy(si.iDigitalGain, digital, sizeof(digital));
    si.iIspGain = 768;
    si.iAwbPreset = 5;
    si.iWbRedScale = 300;
    si.iWbBlueScale = 400;
    si.iAfPosition = 123;
    si.iApertureValue = 1024;
    si.iFlashPower = 7;
    si.iXSkip = 4;
    si.iYSkip = 6;
    si.iXBin = 2;
    si.iYBin = 3;
    si.iXIspBin = 1;
    // A binning factor of 0 beside a skip of 5 exercises the guarded division, which must give 0,
    // while the x direction divides by 1 and keeps 5.
    si.iYIspBin = 0;
    si.iXIspSkip = 5;
    si.iYIspSkip = 5;
    si.iXStart = 8;
    si.iYStart = 10;
    si.iXEnd = 4007;
    si.iYEnd = 3009;
    si.iBayerPhase = 2;
    snprintf(si.sModuleId, sizeof(si.sModuleId), "VTS5M_01");
    si.iNaturalOrientation = 0;
    si.iXMaxSize = 4208;
    si.iYMaxSize = 3120;
    return si;
}

// Returns the command's standard output only. A command that cannot start gives an empty string,
// which then fails the caller's comparison.
std::string run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class KeloFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Kelo_config.txt is read from the working directory
        cwd_ = root() + "/cwd";
        mkdir(cwd_.c_str(), 0755);
        // A configuration left by an earlier test would change the defaults, so each test starts
        // without one and calls config() when it needs it.
        unlink((cwd_ + "/Kelo_config.txt").c_str());
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
    }
    void config(const std::string &text) { std::ofstream(cwd_ + "/Kelo_config.txt") << text; }

    // Writes the three files for the still; returns what was printed.
    std::string generate(RawStill &still, int orientation = 0, int *result = nullptr) {
        // The packed input is stored beside the results so that the checker can unpack it on its
        // own. All of it is written, even when a test lowers iFilledLen.
        write_file("/data/raw.bin", std::string(still.bytes.begin(), still.bytes.end()));
        testing::internal::CaptureStdout();
        // The base name ends with a dot because the converter only appends "py", "cfa" and "dxr".
        const int ret = GenerateKeloFiles(&still.image, 4, 0, 0, 1, orientation, "/data/IMG000.");
        if (result) *result = ret;
        return testing::internal::GetCapturedStdout();
    }
    // The checker is a separate process and gets its paths with root() in front, unlike the /data/
    // names handed to the converter. depth tells it which shift to expect; a match prints "ok".
    std::string numpy_check(const RawStill &still, int depth) {
        const std::string d = root() + "/data/";
        return run("/usr/bin/python3 " KELO_CHECK " raw " + d + "raw.bin " + d + "IMG000.cfa " + d + "IMG000.dxr " +
                   std::to_string(still.image.iWidth) + " " + std::to_string(still.image.iHeight) + " " +
                   std::to_string(depth));
    }
    static std::string py_values() { return run("/usr/bin/python3 " KELO_CHECK " py " + root() + "/data/IMG000.py"); }

    std::string cwd_;
};

TEST_F(KeloFiles, WithoutConfigSamplesKeepTenBits) {
    RawStill still(16, 8, typical_info());
    int ret = -1;
    const std::string out = generate(still, 0, &ret);
    EXPECT_EQ(ret, 0);
    // The four messages are searched as one string, so their order and adjacency are checked too:
    // the CFA file is complete before the DXR file starts.
    EXPECT_NE(out.find("Start store /data/IMG000.cfa\nSave /data/IMG000.cfa success\n"
                       "Start store /data/IMG000.dxr\nSave /data/IMG000.dxr success\n"),
              std::string::npos)
        << out;
    const std::string cfa = read_file("/data/IMG000.cfa");
    // A header of 128 bytes and 128 samples of two bytes give 384.
    ASSERT_EQ(cfa.size(), 128u + 16 * 8 * 2);
    EXPECT_EQ(cfa[17], 10);
    EXPECT_EQ(numpy_check(still, 10), "ok\n");
}

// A depth of 12 must appear in header byte 17 and shift each 10-bit sample right by 2.
TEST_F(KeloFiles, ConfiguredDepthShiftsSamples) {
    config("module KS5830_M01\nreal 2.4\nbitdepth 12\nphase 1\n");
    RawStill still(24, 6, typical_info(), 7);
    generate(still);
    EXPECT_EQ(read_file("/data/IMG000.cfa")[17], 12);
    EXPECT_EQ(numpy_check(still, 12), "ok\n");
}

TEST_F(KeloFiles, LongModuleIdIsReadWithinItsField) {
    // The id is far longer than the field. If its tail were left unread, it would be taken for the
    // next key and the depth and phase would not come out as 12 and 1.
    config("module " + std::string(300, 'M') + "\nreal 2.4\nbitdepth 12\nphase 1\n");
    KeloConfig c;
    ReadKeloConfig(&c);
    // 127 characters and the terminating zero fill the 128-byte field.
    EXPECT_EQ(std::string(c.sModuleId), std::string(127, 'M'));
    EXPECT_EQ(c.iBitDepth, 12);
    EXPECT_EQ(c.iDefaultPhase, 1);
}

struct PhaseCase {
    int32_t phase;
    const char *order;
    int phase_code;
    const char *dxr_name;
};

// Ties together the three places where a phase shows up: the order row of the parameter file, byte
// 16 of the CFA header and the name in the DXR header. The last two must agree on 3 - phase.
TEST_F(KeloFiles, BayerPhaseTable) {
    const PhaseCase cases[] = {
        {0, "E_BAYER_PHASE_GRRBGB", 3, "Bayer3"},
        {1, "E_BAYER_PHASE_RGRGBB", 2, "Bayer2"},
        {2, "E_BAYER_PHASE_BGBGRR", 1, "Bayer1"},
        {3, "E_BAYER_PHASE_GBBRGR", 0, "Bayer0"},
    };
    for (const auto &c : cases) {
        ShootingInfo si = typical_info();
        si.iBayerPhase = c.phase;
        RawStill still(8, 4, si);
        generate(still);
        EXPECT_NE(read_file("/data/IMG000.py").find(std::string("\t\t\t'order'   : '") + c.order + "',\n"),
                  std::string::npos)
            << c.phase;
        EXPECT_EQ(read_file("/data/IMG000.cfa")[16], c.phase_code) << c.phase;
        const std::string dxr = read_file("/data/IMG000.dxr");
        EXPECT_EQ(dxr.substr(0, 4), "DXR ");
        // The name has 6 characters, so 10 zero bytes must follow it up to the size word at offset
        // 20.
        EXPECT_EQ(dxr.substr(4, 16), std::string(c.dxr_name) + std::string(10, '\0')) << c.phase;
    }
}

struct MirrorCase {
    int32_t natural, orientation, h_mirror, v_flip;
};

// Takes both flags from the parameter file for each natural orientation of the converter's table.
// Codes that set one flag, both or neither are covered: natural 0 with orientation 5 sets both,
// with 1 neither.
TEST_F(KeloFiles, MirrorAndFlipTable) {
    const MirrorCase cases[] = {
        {0, 0, 1, 0}, {0, 5, 1, 1}, {0, 3, 0, 1}, {0, 1, 0, 0}, {3, 3, 1, 0}, {3, 4, 1, 1},
        {3, 0, 0, 1}, {4, 4, 1, 0}, {4, 5, 0, 1}, {5, 0, 1, 1}, {5, 5, 1, 0}, {5, 4, 0, 1},
    };
    for (const auto &c : cases) {
        ShootingInfo si = typical_info();
        si.iNaturalOrientation = c.natural;
        RawStill still(8, 4, si);
        generate(still, c.orientation);
        const std::string py = read_file("/data/IMG000.py");
        EXPECT_NE(py.find("\t\t\t'hMirror' : " + std::to_string(c.h_mirror) + ",\n"), std::string::npos)
            << c.natural << "/" << c.orientation;
        EXPECT_NE(py.find("\t\t\t'vFlip'   : " + std::to_string(c.v_flip) + ",\n"), std::string::npos)
            << c.natural << "/" << c.orientation;
    }
}

// 4000 x 3000: the file sizes, the raw images against numpy and the whole
// parameter dictionary.
TEST_F(KeloFiles, FullSizeStill) {
    ShootingInfo si = typical_info();
    // The skip stays at 4 here, so the expected 0 comes from the zero-factor guard and not from
    // the skip itself.
    si.iXBin = 0; // xSkip is then 0
    RawStill still(4000, 3000, si, 3);
    generate(still);
    EXPECT_EQ(read_file("/data/IMG000.cfa").size(), 128u + 24000000u);
    // Four planes of 2000 x 1500 samples hold as many bytes as the CFA image, 24000000; only the
    // headers differ in size, 64 against 128.
    EXPECT_EQ(read_file("/data/IMG000.dxr").size(), 64u + 24000000u);
    EXPECT_EQ(numpy_check(still, 10), "ok\n");
    // Compared as one string, so a missing, extra or reordered entry fails as well as a wrong
    // value. Derived entries include ySkip, 6 / 3 = 2, and xMaxSize, 4208 / 2 = 2104.
    const std::string want =
        "cameraCtl.results.DAF.focus='E_CC_DAF_FOCUS_PORTRAIT'\n"
        "cameraCtl.results.AWB.preset='E_CC_AWB_PRESET_DAYLIGHT'\n"
        "cameraCtl.results.AWB.scaleB=1.5625\n"
        "cameraCtl.results.AWB.scaleR=1.171875\n"
        "sensor.afPosition=123\n"
        "sensor.exposure.aperture=2.0\n"
        "sensor.exposure.gain.analog.b=1.5\n"
        "sensor.exposure.gain.analog.gb=1.25\n"
        "sensor.exposure.gain.analog.gr=1.0\n"
        "sensor.exposure.gain.analog.r=2.0\n"
        "sensor.exposure.gain.digital.b=2.5\n"
        "sensor.exposure.gain.digital.gb=3.0\n"
        "sensor.exposure.gain.digital.gr=2.0\n"
        "sensor.exposure.gain.digital.r=1.0\n"
        "sensor.exposure.gain.isp=3.0\n"
        "sensor.exposure.time=0.25\n"
        "sensor.flashPower=7.0\n"
        "sensor.mode='E_CC_FRAME_MODE_STILL'\n"
        "sensor.moduleID='VTS5M_01'\n"
        "sensor.pix.bitdepth=10\n"
        "sensor.pix.hMirror=1\n"
        "sensor.pix.order='E_BAYER_PHASE_BGBGRR'\n"
        "sensor.pix.vFlip=0\n"
        "sensor.pix.xBin=0\n"
        "sensor.pix.xIspBin=1\n"
        "sensor.pix.xEnd=4007\n"
        "sensor.pix.xMaxSize=2104\n"
        "sensor.pix.xSkip=0\n"
        "sensor.pix.xIspSkip=5\n"
        "sensor.pix.xStart=8\n"
        "sensor.pix.yBin=3\n"
        "sensor.pix.yIspBin=0\n"
        "sensor.pix.yEnd=3009\n"
        "sensor.pix.yMaxSize=1560\n"
        "sensor.pix.ySkip=2\n"
        "sensor.pix.yIspSkip=0\n"
        "sensor.pix.yStart=10\n"
        "sensor.validTime=0.0\n"
        "sensor.wbScale.b=1.5625\n"
        "sensor.wbScale.r=1.171875\n"
        "sensor.zoomFocal=0.0\n";
    EXPECT_EQ(py_values(), want);
}

TEST_F(KeloFiles, ParameterFileAloneSaysEightBits) {
    RawStill still(8, 4, typical_info());
    // Capturing keeps any messages out of the test log; the text is thrown away.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GeneratePYFileOnly(&still.image, 4, 0, 0, 1, 0, "/data/IMG000."), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(py_values().find("sensor.pix.bitdepth=8\n"), std::string::npos);
}

// Values outside the tables: the message, the file up to that row, and
// nothing read past the tables or the engine's text field.
TEST_F(KeloFiles, BayerPhaseOutsideTheTable) {
    ShootingInfo si = typical_info();
    si.iBayerPhase = 7;
    RawStill still(8, 4, si);
    const std::string out = generate(still);
    // The same phase is rejected independently by three functions, each with its own message, and
    // the conversion still goes on to write its files.
    EXPECT_NE(out.find("ERROR: unsupported bayer type[7]! ( KeloFmtConvert, GenerateKeloFiles, "), std::string::npos);
    EXPECT_NE(out.find("ERROR: unsupported bayer type[7]! ( KeloFmtConvert, GeneratePYFile, "), std::string::npos);
    EXPECT_NE(out.find("bayer phase[7] isn't supported ( KeloFmtConvert, AllocAndSetDXRImage, "), std::string::npos);
    const std::string py = read_file("/data/IMG000.py");
    // The phase check comes after the 'hMirror' row, so the text must end exactly there, without
    // the closing brackets.
    EXPECT_TRUE(py.ends_with("'bitdepth': 10,\n\t\t\t'hMirror' : 1,\n")) << py;
    // the default phase code 1 and the depth go into the CFA header
    const std::string cfa = read_file("/data/IMG000.cfa");
    EXPECT_EQ(cfa[16], 1);
    EXPECT_EQ(cfa[17], 10);
    // With no name copied, the whole name field stays zero.
    EXPECT_EQ(read_file("/data/IMG000.dxr").substr(4, 16), std::string(16, '\0'));

    // a configured default outside the table leaves both header bytes 0
    config("module M\nreal 1\nbitdepth 10\nphase 9\n");
    const std::string out2 = generate(still);
    EXPECT_NE(out2.find("ERROR: unsupported bayer type!\n"), std::string::npos);
    const std::string cfa2 = read_file("/data/IMG000.cfa");
    EXPECT_EQ(cfa2[16], 0);
    EXPECT_EQ(cfa2[17], 0);
    // Covers the lower bound; 7 covers only the upper one.
    si.iBayerPhase = -1;
    RawStill negative(8, 4, si);
    EXPECT_NE(generate(negative).find("unsupported bayer type[-1]"), std::string::npos);
}

TEST_F(KeloFiles, NaturalOrientationOutsideTheTable) {
    ShootingInfo si = typical_info();
    // Orientation 2 has no mirror rule, so the file stops after the 'bitdepth' row, before any
    // mirror or order row.
    si.iNaturalOrientation = 2;
    RawStill still(8, 4, si);
    const std::string out = generate(still);
    EXPECT_NE(out.find("Error: not supported natual orientation[2] ( KeloFmtConvert, GeneratePYFile, "),
              std::string::npos);
    const std::string py = read_file("/data/IMG000.py");
    EXPECT_TRUE(py.ends_with("\t\t'pix' :{'bitdepth': 10,\n")) << py;
    // the raw files are written all the same
    EXPECT_EQ(numpy_check(still, 10), "ok\n");
}

TEST_F(KeloFiles, ModuleIdFillingItsField) {
    ShootingInfo si = typical_info();
    // Fills the field with no terminating zero. The output must hold exactly the 32 characters of
    // the field and nothing from the members after it.
    memset(si.sModuleId, 'Q', sizeof(si.sModuleId));
    RawStill still(8, 4, si);
    generate(still);
    EXPECT_NE(py_values().find("sensor.moduleID='" + std::string(32, 'Q') + "'\n"), std::string::npos);
}

TEST_F(KeloFiles, ShortOrMissingRawData) {
    RawStill still(16, 4, typical_info());
    // Only whole five-byte groups are used, so 12 bytes give 2 groups and the last 2 bytes are
    // ignored.
    still.image.iFilledLen[0] = 12; // two of the sixteen groups
    const std::string out = generate(still);
    EXPECT_NE(out.find("Warning: raw image holds 12 of 80 bytes"), std::string::npos);
    const std::string cfa = read_file("/data/IMG000.cfa");
    ASSERT_EQ(cfa.size(), 128u + 16 * 4 * 2);
    // The 8 samples read take 16 bytes after the 128-byte header; the rest of the image must be
    // zero.
    EXPECT_EQ(cfa.substr(128 + 16, 16 * 4 * 2 - 16), std::string(16 * 4 * 2 - 16, '\0'));

    // A width of 0 is refused before any allocation, and the error comes back through
    // GenerateKeloFiles.
    RawStill empty(0, 4, typical_info());
    int ret = 0;
    generate(empty, 0, &ret);
    EXPECT_EQ(ret, CAM_ERROR_BADARGUMENT);
}

// A parameter file that cannot be opened is only reported, so the run goes on to the CFA file. Its
// failure sets the result and stops the run before the DXR file, whose name must therefore not
// appear in the output.
TEST_F(KeloFiles, UnwritableDirectory) {
    RawStill still(8, 4, typical_info());
    testing::internal::CaptureStdout();
    const int ret = GenerateKeloFiles(&still.image, 4, 0, 0, 1, 0, "/nonexistent/IMG000.");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ret, CAM_ERROR_FATALERROR);
    EXPECT_NE(out.find("Cannot open output file: /nonexistent/IMG000.py ( KeloFmtConvert, GeneratePYFile, "),
              std::string::npos);
    EXPECT_NE(out.find("Failed to open file:/nonexistent/IMG000.cfa ( KeloFmtConvert, GenerateKeloFiles, "),
              std::string::npos);
    EXPECT_EQ(out.find("IMG000.dxr"), std::string::npos);
}

} // namespace
