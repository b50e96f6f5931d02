// Image loader: the worker table, ".zpk" files through the decoder (pixels
// equal ImageMagick's decode of the same PNG), bad files leaving the slot
// empty, the load order and the load thread beside a reader.
#include "graphics.h"
#include "helpers.h"
#include "image_loader.h"
#include "sxqk_mtal.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using cmtest::read_file;
using cmtest::write_file;

namespace {

namespace fs = std::filesystem;

std::string g_root;

std::string pictures()
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/chargemode_pictures";
}

[[maybe_unused]] int run(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void put_u32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char(v >> (8 * i)));
}

std::string zpk(const std::string &chunk1, const std::string &chunk2)
{
    std::string s;
    put_u32(s, uint32_t(chunk1.size()));
    s += chunk1;
    put_u32(s, uint32_t(chunk2.size()));
    return s + chunk2;
}

std::string header(uint32_t w, uint32_t h)
{
    std::string s = "ZPKH";
    put_u32(s, w);
    put_u32(s, h);
    return s;
}

std::vector<std::string> log_since(size_t before)
{
    auto lines = platform::log_capture_lines();
    lines.erase(lines.begin(), lines.begin() + long(before));
    return lines;
}

class Loader : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_root = platform_test::make_root("cmload.");
        setenv("PLATFORM_ROOT", g_root.c_str(), 1);
        platform::log_capture_begin();
    }
    void SetUp() override
    {
        image_slots_release();
        graphics_reset_for_test();
        image_set_carrier(false);
        fs::remove_all(g_root + "/system");
        fs::create_directories(g_root + "/system/media");
    }
    void TearDown() override
    {
        image_slots_release();
        EXPECT_EQ(sxqk_workers_alive(), 0);
    }
    static void install_pictures()
    {
        for (const auto &e : fs::directory_iterator(pictures() + "/system/media"))
            fs::copy_file(e.path(), g_root + "/system/media/" + e.path().filename().string(),
                          fs::copy_options::overwrite_existing);
    }
};

int add_one(void *argument)
{
    return *static_cast<int *>(argument) + 1;
}

TEST_F(Loader, WorkerTable)
{
    sxqk_mtal table;
    std::memset(&table, 0x5a, sizeof(table));
    sxqk_mtal_fill(&table);
    EXPECT_EQ(table.worker_count, 4);
    for (void *r : table.reserved)
        EXPECT_EQ(r, nullptr);
    // Each worker runs its function once per run, and wait hands out the
    // result; repeated runs reuse the thread.
    void *workers[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(workers[i] = table.create(&table, i), nullptr);
    EXPECT_EQ(sxqk_workers_alive(), 4);
    int values[4] = {10, 20, 30, 40};
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(table.run(workers[i], add_one, &values[i]), 0);
        for (int i = 0; i < 4; ++i) {
            int r = -1;
            EXPECT_EQ(table.wait(workers[i], &r), 0);
            EXPECT_EQ(r, values[i] + 1);
            values[i] = r;
        }
    }
    EXPECT_EQ(table.wait(workers[0], nullptr), 0);  // idle: returns at once
    for (void *w : workers)
        EXPECT_EQ(table.destroy(w), 0);
}

#ifdef CHARGEMODE_HAVE_PNG
TEST_F(Loader, PictureEqualsImageMagickDecode)
{
    install_pictures();
    for (const char *name : {"battery_cover", "percentage", "wave_loop", "wireless_right"}) {
        const std::string path = std::string("/system/media/") + name + ".zpk";
        ASSERT_GE(load_zpk_image(path.c_str(), IMAGE_WAVE), 0) << name;
        const GGLSurface *s = image_slot(IMAGE_WAVE);
        ASSERT_NE(s, nullptr);
        const std::string raw = g_root + "/" + name + ".rgba";
        ASSERT_EQ(run("convert " + pictures() + "/png/" + name + ".png -depth 8 rgba:" + raw), 0);
        const std::string expected = read_file(raw);
        EXPECT_EQ(s->version, sizeof(GGLSurface));  // 32 on the target
        EXPECT_EQ(s->format, GGL_PIXEL_FORMAT_RGBA_8888);
        EXPECT_EQ(s->stride, int32_t(s->width));
        EXPECT_EQ(s->data, reinterpret_cast<const uint8_t *>(s + 1));
        ASSERT_EQ(expected.size(), size_t(s->width) * s->height * 4) << name;
        EXPECT_EQ(std::memcmp(s->data, expected.data(), expected.size()), 0) << name;
    }
    // Every PNG form the decoder takes: grey, palette with transparency,
    // 16-bit, interlaced.
    const struct {
        const char *options;
    } forms[] = {{"-colorspace gray -depth 8 PNG8:"}, {"-depth 8 -colors 16 PNG8:"}, {"-depth 16 PNG64:"},
                 {"-interlace PNG -depth 8 PNG32:"}};
    for (const auto &f : forms) {
        const std::string png = g_root + "/form.png";
        ASSERT_EQ(run("convert " + pictures() + "/png/wireless_left.png " + f.options + png), 0);
        ASSERT_EQ(run("convert " + png + " -depth 8 rgba:" + g_root + "/form.rgba"), 0);
        const std::string bytes = read_file(png);
        write_file(g_root + "/system/media/form.zpk", zpk(header(12, 12), bytes));
        ASSERT_GE(load_zpk_image("/system/media/form.zpk", IMAGE_WAVE), 0) << f.options;
        const std::string expected = read_file(g_root + "/form.rgba");
        ASSERT_EQ(expected.size(), 12u * 12 * 4);
        EXPECT_EQ(std::memcmp(image_slot(IMAGE_WAVE)->data, expected.data(), expected.size()), 0) << f.options;
    }
}
#endif

TEST_F(Loader, BadFilesLeaveTheSlotEmpty)
{
    const std::string png = read_file(pictures() + "/png/wireless_left.png");
    ASSERT_GT(png.size(), 100u);
    std::string over_first;
    put_u32(over_first, 1000);
    over_first += "ZPKH";
    std::string over_second = header(12, 12);
    over_second = zpk(over_second, png);
    over_second[16] = char(0xff), over_second[17] = char(0xff);  // second length far past the end
    std::string short_second = zpk(header(12, 12), png);
    short_second.resize(short_second.size() - 1);  // one byte missing
    std::string huge_length = zpk(header(12, 12), "");
    std::memcpy(&huge_length[0], "\xff\xff\xff\xff", 4);
    const struct {
        const char *name;
        std::string bytes;
        const char *log;
    } cases[] = {
        {"empty", "", "Cannot read data from file"},
        {"three bytes", std::string("\x0c\0\0", 3), "chunk lengths exceed the file"},
        {"first length past end", over_first, "chunk lengths exceed the file"},
        {"first length 0xffffffff", huge_length, "chunk lengths exceed the file"},
        {"no second length", std::string("\x0c\0\0\0", 4) + header(12, 12), "chunk lengths exceed the file"},
        {"second length past end", over_second, "chunk lengths exceed the file"},
        {"second chunk one byte short", short_second, "chunk lengths exceed the file"},
        {"bad magic", zpk("ZPKX" + header(12, 12).substr(4), png), "ZPK decoding is failed"},
        {"header size differs", zpk(header(13, 12), png), "ZPK decoding is failed"},
        {"zero size", zpk(header(0, 12), png), "ZPK decoding is failed"},
        {"huge size", zpk(header(100000, 100000), png), "ZPK decoding is failed"},
        {"header chunk too long", zpk(header(12, 12) + "x", png), "ZPK decoding is failed"},
        {"picture not a PNG", zpk(header(12, 12), std::string(200, 'x')), "ZPK decoding is failed"},
        {"picture cut short", zpk(header(12, 12), png.substr(0, png.size() / 2)), "ZPK decoding is failed"},
        {"no picture", zpk(header(12, 12), ""), "ZPK decoding is failed"},
    };
    for (const auto &c : cases) {
        // A good picture first, so an emptied slot shows.
        write_file(g_root + "/system/media/good.zpk", zpk(header(12, 12), png));
        const int good = load_zpk_image("/system/media/good.zpk", IMAGE_BATTERY_LOW);
#ifdef CHARGEMODE_HAVE_PNG
        ASSERT_GE(good, 0);
        ASSERT_NE(image_slot(IMAGE_BATTERY_LOW), nullptr);
#else
        ASSERT_EQ(good, -1);  // no PNG reader in this build
#endif
        write_file(g_root + "/system/media/bad.zpk", c.bytes);
        const size_t before = platform::log_capture_lines().size();
        EXPECT_EQ(load_zpk_image("/system/media/bad.zpk", IMAGE_BATTERY_LOW), -1) << c.name;
        EXPECT_EQ(image_slot(IMAGE_BATTERY_LOW), nullptr) << c.name;
        EXPECT_EQ(cmtest::count_containing(log_since(before), c.log), 1u) << c.name;
        EXPECT_EQ(sxqk_workers_alive(), 0) << c.name;
    }
    const size_t before = platform::log_capture_lines().size();
    EXPECT_EQ(load_zpk_image("/system/media/missing.zpk", IMAGE_BATTERY_LOW), -1);
    EXPECT_EQ(cmtest::count_containing(log_since(before),
                                       "E/LPMGraphic: !@ LPMAnimation : /system/media/missing.zpk is not existed"),
              1u);
}

// The pictures tried, in order, with the load-state lines between them.
std::vector<std::string> load_sequence()
{
    const size_t before = platform::log_capture_lines().size();
    image_load_thread(nullptr);
    std::vector<std::string> out;
    for (const std::string &l : log_since(before)) {
        const size_t media = l.find("/system/media/");
        if (media != std::string::npos)
            out.push_back(l.substr(media + 14, l.find(' ', media) - media - 14));
        else if (l.find("Image load state = ") != std::string::npos)
            out.push_back("state " + l.substr(l.size() - 1));
    }
    return out;
}

BatteryInfo record(int status, int health, int voltage, int online)
{
    BatteryInfo b{};
    b.status = status;
    b.health = health;
    b.level = 50;
    b.voltage = voltage;
    b.online = online;
    b.present = 1;
    return b;
}

TEST_F(Loader, LoadOrder)
{
    const std::vector<std::string> group1 = {"battery_cover.zpk",     "percentage.zpk",        "wireless_left.zpk",
                                             "wireless_right.zpk",    "battery_cover_2nd.zpk", "percentage_2nd.zpk",
                                             "wireless_2nd.zpk"};
    const std::vector<std::string> rest = {"state 1",           "particle_intro.zpk",    "particle_intro_2nd.zpk",
                                           "state 2",           "wave_loop.zpk",         "state 3",
                                           "particle_loop.zpk", "particle_loop_2nd.zpk", "state 4"};
    const std::vector<std::string> errors = {"battery_error.zpk", "battery_low.zpk", "battery_temperature_error.zpk",
                                             "dock_error.zpk", "battery_temperature_limit.zpk"};
    const std::vector<std::string> carrier_errors = {
        "battery_error.zpk",      "battery_low.zpk",           "battery_temperature_error.zpk",
        "incompatible_charger.zpk", "battery_temperature_limit.zpk", "slow_charging_text.zpk",
        "incompatible_charger_text.zpk", "temperature_text.zpk", "temperature_text2.zpk"};
    const struct {
        const char *name;
        BatteryInfo battery;
        int kind;
        bool carrier;
    } cases[] = {
        {"charging", record(2, 2, 4000, 1), SCREEN_CHARGING, false},
        {"wireless, carrier", record(2, 2, 4000, 10), SCREEN_WIRELESS_CHARGING, true},
        {"black", record(1, 4, 4000, 0), SCREEN_NONE, true},
        {"temperature error", record(2, 3, 4000, 1), SCREEN_TEMPERATURE_ERROR, false},
        {"temperature error, carrier", record(2, 3, 4000, 1), SCREEN_TEMPERATURE_ERROR, true},
        {"battery error", record(2, 6, 4000, 1), SCREEN_BATTERY_ERROR, false},
        {"battery low", record(1, 2, 3400, 0), SCREEN_BATTERY_LOW, false},
        {"charger error, carrier", record(3, 2, 4000, 0), SCREEN_CHARGER_ERROR, true},
        {"temperature limit", record(2, 8, 4000, 1), SCREEN_TEMPERATURE_LIMIT, false},
    };
    for (const auto &c : cases) {
        graphics_reset_for_test();
        image_set_carrier(c.carrier);
        animation_battery_receiver(c.battery);
        ASSERT_EQ(animation_current_kind(), c.kind) << c.name;
        const bool error_first = c.kind >= 2 && c.kind != SCREEN_SLOW_CHARGING && c.kind != SCREEN_WIRELESS_CHARGING;
        const auto &e = c.carrier ? carrier_errors : errors;
        std::vector<std::string> expected = group1;
        if (error_first)
            expected.insert(expected.end(), e.begin(), e.end());
        expected.insert(expected.end(), rest.begin(), rest.end());
        if (!error_first)
            expected.insert(expected.end(), e.begin(), e.end());
        EXPECT_EQ(load_sequence(), expected) << c.name;
        EXPECT_EQ(image_load_state(), 4);
        image_slots_release();
    }
}

// The load thread publishes slots while another thread draws from them:
// a reader that sees a slot sees its whole picture.
TEST_F(Loader, LoadThreadBesideAReader)
{
    install_pictures();
    const size_t finished = cmtest::log_count("Image load finished");
    pthread_t loader;
    ASSERT_EQ(pthread_create(&loader, nullptr, image_load_thread, nullptr), 0);
    std::vector<bool> seen(IMAGE_SLOT_COUNT);
    int last_state = 0;
    for (;;) {
        const int state = image_load_state();
        EXPECT_GE(state, last_state);
        last_state = state;
        for (int i = 0; i < IMAGE_SLOT_COUNT; ++i)
            if (const GGLSurface *s = image_slot(ImageSlot(i))) {
                unsigned sum = 0;
                for (size_t k = 0; k < size_t(s->width) * s->height * 4; ++k)
                    sum += s->data[k];
                (void)sum;
                seen[size_t(i)] = true;
            }
        if (state == 4 && cmtest::log_count("Image load finished") > finished)
            break;
        sched_yield();
    }
    pthread_join(loader, nullptr);
#ifdef CHARGEMODE_HAVE_PNG
    // Group 1 is complete once the state is 1.
    for (int i = IMAGE_BATTERY_COVER; i <= IMAGE_WIRELESS_2ND; ++i)
        EXPECT_NE(image_slot(ImageSlot(i)), nullptr) << i;
    EXPECT_EQ(image_slot(IMAGE_SLOW_CHARGING_TEXT), nullptr);  // no carrier flag
    EXPECT_NE(image_slot(IMAGE_CHARGER_ERROR), nullptr);       // dock_error.zpk
#endif
}

}  // namespace
