// Charging screens: the screen table, the overheat alternation, the
// cool-down preferences, the layout file and cover nodes, the status
// pictures, and the gauge compared with frames PIL composes from the same
// pictures and layout file.
#include "graphics.h"
#include "helpers.h"
#include "image_loader.h"
#include "renderer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using cmtest::read_file;
using cmtest::write_file;

namespace {

namespace fs = std::filesystem;

const int kScreenWidth = 1520, kScreenHeight = 1380;
std::string g_root;

std::string pictures()
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/chargemode_pictures";
}

int run(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

GGLSurface *picture_by_imagemagick(const std::string &name)
{
    const std::string png = pictures() + "/png/" + name + ".png", raw = g_root + "/" + name + ".rgba";
    const std::string size = g_root + "/" + name + ".size";
    if (run("convert " + png + " -depth 8 rgba:" + raw) != 0 || run("identify -format '%w %h' " + png + " > " + size) != 0)
        return nullptr;
    int w = 0, h = 0;
    std::sscanf(read_file(size).c_str(), "%d %d", &w, &h);
    const std::string pixels = read_file(raw);
    if (w <= 0 || h <= 0 || pixels.size() != size_t(w) * h * 4)
        return nullptr;
    auto *s = static_cast<GGLSurface *>(std::calloc(1, sizeof(GGLSurface) + pixels.size()));
    s->version = sizeof(GGLSurface);
    s->width = uint32_t(w);
    s->height = uint32_t(h);
    s->stride = w;
    s->data = reinterpret_cast<uint8_t *>(s + 1);
    s->format = GGL_PIXEL_FORMAT_RGBA_8888;
    std::memcpy(s->data, pixels.data(), pixels.size());
    return s;
}

BatteryInfo record(int status, int health, int voltage = 4000, int online = 1, int charge_type = 1, int level = 50)
{
    BatteryInfo b{};
    b.status = status;
    b.health = health;
    b.level = level;
    b.voltage = voltage;
    b.online = online;
    b.chargeType = charge_type;
    b.present = 1;
    return b;
}

std::string layout_text(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) {
        char field[8];
        std::snprintf(field, sizeof(field), "%03d\n", v);
        s += field;
    }
    return s;
}

// L0 density .. L15
const std::string kUpright = layout_text({160, 200, 300, 210, 230, 223, 216, 400, 180, 250, 420, 100, 500, 0, 0, 0});
const std::string kRotated = layout_text({240, 260, 200, 220, 380, 390, 400, 300, 160, 180, 240, 60, 80, 0, 0, 0});
const std::string kCover = layout_text({640, 100, 50, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 0, 300});

void set_cover(bool closed)
{
    write_file(g_root + "/sys/devices/w1_bus_master1/w1_master_verify_mac", "00:11\n");
    write_file(g_root + "/sys/devices/w1_bus_master1/w1_master_check_id", closed ? "1\n" : "0\n");
    write_file(g_root + "/sys/class/qnf/qnf_key/hall_detect", "CLOSE\n");
}

void use_layout(const std::string &text)
{
    write_file(g_root + "/system/media/lcd_density.txt", text);
    graphics_read_layout();
}

class Screens : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_root = platform_test::make_root("cmscreen.");
        setenv("PLATFORM_ROOT", g_root.c_str(), 1);
        platform::log_capture_begin();
        write_file(g_root + "/dev/tty0", "");
        write_file(g_root + "/dev/graphics/fb0.conf",
                   "xres=" + std::to_string(kScreenWidth) + "\nyres=" + std::to_string(kScreenHeight) + "\n");
        write_file(g_root + "/dev/graphics/fb0", "");
        ASSERT_EQ(renderer_init(), 0);
        fs::create_directories(g_root + "/system/media");
        for (const auto &e : fs::directory_iterator(pictures() + "/system/media"))
            fs::copy_file(e.path(), g_root + "/system/media/" + e.path().filename().string(),
                          fs::copy_options::overwrite_existing);
        image_set_carrier(true);  // every picture, the carrier texts too
        image_load_thread(nullptr);
        if (!image_slot(IMAGE_BATTERY_COVER))
            put_pictures_without_decoder();
    }
    // Where the decoder has no PNG reader (the cross build), the slots get
    // ImageMagick's decode of the same pictures.
    static void put_pictures_without_decoder()
    {
        static const char *const kFiles[IMAGE_SLOT_COUNT] = {
            "battery_cover", "percentage", "wireless_left", "wireless_right", "battery_cover_2nd",
            "percentage_2nd", "wireless_2nd", "battery_error", "battery_low", "battery_temperature_error",
            "incompatible_charger", "battery_temperature_limit", "slow_charging_text", "incompatible_charger_text",
            "temperature_text", "temperature_text2", "particle_intro", "particle_intro_2nd", "wave_loop",
            "particle_loop", "particle_loop_2nd"};
        for (int i = 0; i < IMAGE_SLOT_COUNT; ++i)
            image_slot_set_for_test(ImageSlot(i), picture_by_imagemagick(kFiles[i]));
    }
    static void TearDownTestSuite()
    {
        image_slots_release();
        renderer_exit();
    }
    void SetUp() override
    {
        graphics_reset_for_test();
        image_set_carrier(false);
        use_layout(kUpright);
        set_cover(false);
    }
};

TEST_F(Screens, ScreenTable)
{
    const struct {
        const char *name;
        BatteryInfo b;
        bool carrier, cool_down;
        int kind;
    } cases[] = {
        {"charging", record(2, 2), false, false, SCREEN_CHARGING},
        {"full", record(5, 2), false, false, SCREEN_CHARGING},
        {"charging wireless", record(2, 2, 4000, 10), false, false, SCREEN_WIRELESS_CHARGING},
        {"full wireless, slow, carrier", record(5, 2, 4000, 10, 2), true, false, SCREEN_WIRELESS_CHARGING},
        {"slow, carrier", record(2, 2, 4000, 1, 2), true, false, SCREEN_SLOW_CHARGING},
        {"slow, no carrier", record(2, 2, 4000, 1, 2), false, false, SCREEN_CHARGING},
        {"discharging, online", record(3, 2, 4000, 1), false, false, SCREEN_HOLD},
        {"discharging, online 10", record(3, 2, 4000, 10), false, false, SCREEN_HOLD},
        {"discharging, offline", record(3, 2, 4000, 0), false, false, SCREEN_CHARGER_ERROR},
        {"unknown, no voltage", record(1, 2, 0), false, false, SCREEN_NONE},
        {"unknown, 1 mV", record(1, 2, 1), false, false, SCREEN_BATTERY_LOW},
        {"unknown, 3400 mV", record(1, 2, 3400), false, false, SCREEN_BATTERY_LOW},
        {"not charging, 3499 mV", record(4, 2, 3499), false, false, SCREEN_BATTERY_LOW},
        {"unknown, 3500 mV", record(1, 2, 3500), false, false, SCREEN_NONE},
        {"unknown, 4000 mV", record(1, 2, 4000), false, false, SCREEN_NONE},
        {"unknown, 3499999", record(1, 2, 3499999), false, false, SCREEN_NONE},
        {"unknown, negative", record(1, 2, -5), false, false, SCREEN_NONE},
        {"overheat, cool-down", record(2, 3), false, true, SCREEN_TEMPERATURE_ERROR},
        {"cold, cool-down", record(3, 7), false, true, SCREEN_TEMPERATURE_ERROR},
        {"overheat, first call", record(2, 3), false, false, SCREEN_TEMPERATURE_ERROR},
        {"dead", record(2, 4), false, false, SCREEN_NONE},
        {"over voltage", record(3, 5, 4000, 0), false, false, SCREEN_CHARGING},
        {"under voltage", record(1, 9), false, false, SCREEN_CHARGING},
        {"unspecified failure", record(2, 6), false, false, SCREEN_BATTERY_ERROR},
        {"overheat limit", record(2, 8), false, false, SCREEN_TEMPERATURE_LIMIT},
        {"health unknown", record(2, 1), false, false, SCREEN_NONE},
        {"health 0", record(2, 0), false, false, SCREEN_NONE},
        {"health 10", record(2, 10), false, false, SCREEN_NONE},
    };
    for (const auto &c : cases) {
        graphics_reset_for_test();
        image_set_carrier(c.carrier);
        graphics_set_cool_down_for_test(c.cool_down);
        EXPECT_EQ(select_screen_kind(c.b), c.kind) << c.name;
        // The battery receiver stores the same choice as the current kind.
        graphics_reset_for_test();
        graphics_set_cool_down_for_test(c.cool_down);
        animation_battery_receiver(c.b);
        EXPECT_EQ(animation_current_kind(), c.kind) << c.name;
    }
}

TEST_F(Screens, OverheatAlternatesEveryTwentyCallsStartingWithThePicture)
{
    for (int health : {BATTERY_HEALTH_OVERHEAT, BATTERY_HEALTH_COLD}) {
        graphics_reset_for_test();
        std::string seen;
        for (int i = 0; i < 100; ++i)
            seen += char('0' + select_screen_kind(record(2, health)));
        EXPECT_EQ(seen, std::string(20, '3') + std::string(20, '0') + std::string(20, '3') + std::string(20, '0') +
                            std::string(20, '3'));
    }
    // The receiver's call counts as one of the twenty.
    graphics_reset_for_test();
    animation_battery_receiver(record(2, 3));
    int threes = 0;
    while (select_screen_kind(record(2, 3)) == SCREEN_TEMPERATURE_ERROR)
        ++threes;
    EXPECT_EQ(threes, 19);
}

TEST_F(Screens, CoolDownPreferences)
{
    const std::string prefs =
        g_root + "/data/data/com.android.systemui/shared_prefs/com.android.systemui.power_overheat_shutdown.xml";
    const std::string head = "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n<map>\n";
    const struct {
        const char *name;
        const char *body;  // nullptr: no file
        bool carrier;
        const char *marker;
        bool on;
    } cases[] = {
        {"true", "    <boolean name=\"OverheatShutdown\" value=\"true\" />\n</map>\n", false, nullptr, true},
        {"false", "    <boolean name=\"OverheatShutdown\" value=\"false\" />\n</map>\n", false, nullptr, false},
        {"no line", "    <boolean name=\"Other\" value=\"true\" />\n</map>\n", false, nullptr, false},
        {"key at the end", "OverheatShutdown", false, nullptr, false},
        {"first such line decides",
         "<boolean name=\"OverheatShutdown\" value=\"false\" />\n<boolean name=\"OverheatShutdown\" value=\"true\" />\n",
         false, nullptr, false},
        {"no file", nullptr, false, nullptr, false},
        {"carrier, /crw marker", nullptr, true, "/crw/cooldown.shutdown", true},
        {"carrier, /carrier marker", "<boolean name=\"OverheatShutdown\" value=\"false\" />\n", true,
         "/carrier/cooldown.shutdown", true},
        {"marker without carrier", "<boolean name=\"OverheatShutdown\" value=\"false\" />\n", false,
         "/crw/cooldown.shutdown", false},
        {"carrier without marker", "<boolean name=\"OverheatShutdown\" value=\"true\" />\n", true, nullptr, true},
    };
    for (const auto &c : cases) {
        fs::remove(prefs);
        fs::remove_all(g_root + "/crw");
        fs::remove_all(g_root + "/carrier");
        if (c.body)
            write_file(prefs, head + c.body);
        if (c.marker)
            write_file(g_root + c.marker, "");
        image_set_carrier(c.carrier);
        const size_t open_errors = cmtest::log_count("!@ LPMAnimation : Can't open COOL_DOWN");
        const size_t carrow = cmtest::log_count("!@ LPMAnimation : [Carrow] CoolDown mode");
        EXPECT_EQ(graphics_decide_cool_down(), c.on) << c.name;
        EXPECT_EQ(graphics_cool_down(), c.on) << c.name;
        const bool by_marker = c.carrier && c.marker;
        EXPECT_EQ(cmtest::log_count("!@ LPMAnimation : [Carrow] CoolDown mode") - carrow, by_marker ? 1u : 0u);
        EXPECT_EQ(cmtest::log_count("!@ LPMAnimation : Can't open COOL_DOWN") - open_errors,
                  !c.body && !by_marker ? 1u : 0u)
            << c.name;
    }
}

TEST_F(Screens, LayoutFileAndCoverNodes)
{
    int v[LAYOUT_VALUE_COUNT];
    EXPECT_TRUE(layout_parse(kUpright.data(), kUpright.size(), v));
    EXPECT_EQ(v[0], 160);
    EXPECT_EQ(v[12], 500);
    EXPECT_FALSE(layout_parse("480\n 12\nabc\n7", 14, v));  // three values, the rest 0
    EXPECT_EQ(v[0], 480);
    EXPECT_EQ(v[1], 12);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 0);
    EXPECT_EQ(layout_pixels(480, 206), 618);
    EXPECT_EQ(layout_pixels(-1, 100), 0);

    use_layout(layout_text({213, 206}));
    EXPECT_TRUE(layout_rotated());
    use_layout(kRotated);
    EXPECT_TRUE(layout_rotated());
    use_layout(layout_text({240, 206}));
    EXPECT_FALSE(layout_rotated());
    EXPECT_EQ(cmtest::log_count("!@ LPMAnimation : [DP set] 240 206 0 0 0 0 0 0 0 0 0 0 0 0 0 0"), 1u);
    fs::remove(g_root + "/system/media/lcd_density.txt");
    graphics_read_layout();
    EXPECT_EQ(graphics_density(), -1);
    EXPECT_EQ(cmtest::log_count("!@ LPMAnimation : /system/media/lcd_density.txt open error"), 1u);

    use_layout(kCover);
    const struct {
        const char *check_id, *hall;
        bool closed;
    } nodes[] = {{"1\n", "CLOSE\n", true}, {"10", "C", true},  {"0\n", "CLOSE\n", false},
                 {"1\n", "OPEN\n", false}, {nullptr, "C", false}, {"1", nullptr, false}};
    for (const auto &n : nodes) {
        set_cover(true);
        const std::string id = g_root + "/sys/devices/w1_bus_master1/w1_master_check_id";
        const std::string hall = g_root + "/sys/class/qnf/qnf_key/hall_detect";
        n.check_id ? write_file(id, n.check_id) : (void)fs::remove(id);
        n.hall ? write_file(hall, n.hall) : (void)fs::remove(hall);
        EXPECT_EQ(cover_closed(), n.closed) << (n.check_id ? n.check_id : "-") << (n.hall ? n.hall : "-");
        EXPECT_EQ(cover_layout(), n.closed);
    }
    EXPECT_GE(cmtest::log_count("Could not open '/sys/class/qnf/qnf_key/hall_detect'"), 1u);
    set_cover(true);
    use_layout(layout_text({640, 135}));
    EXPECT_FALSE(cover_layout());
}

// The back buffer holds the picture's colours at (x, y).
::testing::AssertionResult drawn_at(const GGLSurface *s, int x, int y)
{
    if (!s)
        return ::testing::AssertionFailure() << "no picture";
    const GGLSurface *b = renderer_back_buffer();
    for (uint32_t j = 0; j < s->height; ++j)
        for (uint32_t i = 0; i < s->width; ++i) {
            const uint8_t *src = s->data + (size_t(j) * s->stride + i) * 4;
            const uint8_t *dst = b->data + (size_t(y + int(j)) * b->stride + size_t(x) + i) * 4;
            if (std::memcmp(src, dst, 3) != 0)
                return ::testing::AssertionFailure() << "differs at " << i << "," << j;
        }
    return ::testing::AssertionSuccess();
}

size_t lit_pixels()
{
    const GGLSurface *b = renderer_back_buffer();
    size_t n = 0;
    for (uint32_t y = 0; y < b->height; ++y)
        for (uint32_t x = 0; x < b->width; ++x) {
            const uint8_t *p = b->data + (size_t(y) * b->stride + x) * 4;
            n += (p[0] | p[1] | p[2]) != 0;
        }
    return n;
}

size_t area(const GGLSurface *s)
{
    return size_t(s->width) * s->height;
}

TEST_F(Screens, StatusPictures)
{
    // Upright layout: X = 200, Y = 300; texts at (100, 500).
    const struct {
        const char *name;
        BatteryInfo b;
        bool carrier, cool_down;
        ImageSlot picture, text;
    } cases[] = {
        {"battery error", record(2, 6), false, false, IMAGE_BATTERY_ERROR, IMAGE_SLOT_COUNT},
        {"battery low", record(1, 2, 3300), false, false, IMAGE_BATTERY_LOW, IMAGE_SLOT_COUNT},
        {"temperature limit", record(2, 8), false, false, IMAGE_TEMPERATURE_LIMIT, IMAGE_SLOT_COUNT},
        {"charger error", record(3, 2, 4000, 0), false, false, IMAGE_CHARGER_ERROR, IMAGE_SLOT_COUNT},
        {"charger error, carrier", record(3, 2, 4000, 0), true, false, IMAGE_CHARGER_ERROR, IMAGE_CHARGER_TEXT},
        {"temperature error", record(2, 3), false, false, IMAGE_TEMPERATURE_ERROR, IMAGE_SLOT_COUNT},
        {"temperature error, cool-down", record(2, 3), false, true, IMAGE_TEMPERATURE_ERROR, IMAGE_TEMPERATURE_TEXT},
    };
    for (const auto &c : cases) {
        graphics_reset_for_test();
        image_set_carrier(c.carrier);
        graphics_set_cool_down_for_test(c.cool_down);
        animation_battery_receiver(c.b);
        animation_draw_frame();
        const GGLSurface *pic = image_slot(c.picture);
        EXPECT_TRUE(drawn_at(pic, 200, 300)) << c.name;
        size_t expected = area(pic);
        if (c.text != IMAGE_SLOT_COUNT) {
            EXPECT_TRUE(drawn_at(image_slot(c.text), 100, 500)) << c.name;
            expected += area(image_slot(c.text));
        }
        EXPECT_LE(lit_pixels(), expected) << c.name;  // nothing else
        EXPECT_GT(lit_pixels(), expected * 9 / 10) << c.name;
        EXPECT_EQ(animation_remembered_kind(), animation_current_kind()) << c.name;
    }
    // The frame reaches the framebuffer.
    const std::string fb = read_file(g_root + "/dev/graphics/fb0");
    ASSERT_EQ(fb.size(), size_t(kScreenWidth) * kScreenHeight * 4);
    const GGLSurface *b = renderer_back_buffer();
    EXPECT_EQ(std::memcmp(fb.data(), b->data, fb.size()), 0);

    // Black screens.
    for (const BatteryInfo &black : {record(1, 2, 4000), record(2, 4), record(2, 1)}) {
        animation_battery_receiver(black);
        animation_draw_frame();
        EXPECT_EQ(lit_pixels(), 0u);
    }
}

TEST_F(Screens, MissingPicturesLeaveTheRestDrawn)
{
    // Without the battery-error picture (whose size the other status
    // pictures take), the battery-low picture is still drawn whole.
    ASSERT_EQ(load_zpk_image("/system/media/missing.zpk", IMAGE_BATTERY_ERROR), -1);
    animation_battery_receiver(record(1, 2, 3300));
    animation_draw_frame();
    EXPECT_TRUE(drawn_at(image_slot(IMAGE_BATTERY_LOW), 200, 300));
    // Without the battery picture the gauge still shows the percentage.
    ASSERT_EQ(load_zpk_image("/system/media/missing.zpk", IMAGE_BATTERY_COVER), -1);
    graphics_reset_for_test();
    animation_battery_receiver(record(5, 2));
    animation_draw_frame();
    EXPECT_GT(lit_pixels(), 0u);
    EXPECT_LE(lit_pixels(), 4 * area(image_slot(IMAGE_PERCENTAGE)) / 11);
    // The carrier text missing: the charger-error picture alone.
    ASSERT_EQ(load_zpk_image("/system/media/missing.zpk", IMAGE_CHARGER_TEXT), -1);
    image_set_carrier(true);
    animation_battery_receiver(record(3, 2, 4000, 0));
    animation_draw_frame();
    EXPECT_TRUE(drawn_at(image_slot(IMAGE_CHARGER_ERROR), 200, 300));
    image_slot_set_for_test(IMAGE_BATTERY_ERROR, picture_by_imagemagick("battery_error"));
    image_slot_set_for_test(IMAGE_BATTERY_COVER, picture_by_imagemagick("battery_cover"));
    image_slot_set_for_test(IMAGE_CHARGER_TEXT, picture_by_imagemagick("incompatible_charger_text"));
}

TEST_F(Screens, HoldRedrawsTheRememberedScreenWithoutAnimation)
{
    animation_battery_receiver(record(2, 2, 4000, 1, 1, 55));
    for (int i = 0; i < 65; ++i)
        animation_draw_frame();
    EXPECT_EQ(gauge_fill_in_counter(), 0);
    EXPECT_TRUE(gauge_particle_intro_finished());
    EXPECT_EQ(gauge_wave_position(), 65);
    EXPECT_EQ(animation_remembered_kind(), SCREEN_CHARGING);
    const std::vector<uint8_t> before(renderer_back_buffer()->data,
                                      renderer_back_buffer()->data + size_t(kScreenWidth) * kScreenHeight * 4);
    animation_battery_receiver(record(3, 2, 4000, 1, 1, 55));
    ASSERT_EQ(animation_current_kind(), SCREEN_HOLD);
    animation_draw_frame();
    // The gauge again, no wave or particles; the intro rearmed, the wave
    // back at its first frame; the remembered kind kept.
    EXPECT_FALSE(gauge_particle_intro_finished());
    EXPECT_EQ(gauge_particle_position(), 0);
    EXPECT_EQ(gauge_wave_position(), 0);
    EXPECT_EQ(animation_remembered_kind(), SCREEN_CHARGING);
    EXPECT_GT(lit_pixels(), 0u);
    EXPECT_NE(std::memcmp(before.data(), renderer_back_buffer()->data, before.size()), 0);
    // Overheat while charging: the gauge frames remember the
    // temperature-error screen.
    graphics_reset_for_test();
    animation_battery_receiver(record(2, 3));
    for (int i = 0; i < 21; ++i)
        animation_draw_frame();
    EXPECT_EQ(animation_current_kind(), SCREEN_CHARGING);
    EXPECT_EQ(animation_remembered_kind(), SCREEN_TEMPERATURE_ERROR);
    EXPECT_EQ(gauge_fill_in_counter(), 50);  // no fill-in while overheated
    EXPECT_EQ(gauge_wave_position(), 0);
}

const uint8_t *back_pixel(int x, int y)
{
    const GGLSurface *b = renderer_back_buffer();
    return b->data + (size_t(y) * b->stride + size_t(x)) * 4;
}

bool is_colour(const uint8_t *p, uint8_t r, uint8_t g, uint8_t b)
{
    return p[0] == r && p[1] == g && p[2] == b;
}

TEST_F(Screens, FillInGrowsFromTheBottomToTheLevel)
{
    // Upright: battery 40 x 70 at (200, 300), transparent inside for
    // x 6-33, y 8-63; column x = 207 is clear of the wave (x 210-229).
    const int level = 55, size = 70, offset = size - level * size / 110;  // 35
    animation_battery_receiver(record(2, 2, 4000, 1, 1, level));
    for (int m = 50; m >= 0; --m) {
        draw_screen(animation_current_kind(), graphics_density());
        const int edge = offset + (size - offset) * m / 50;  // the green's top this frame
        for (int y = 8; y < 64; ++y) {
            const uint8_t *p = back_pixel(207, 300 + y);
            if (y >= edge)
                ASSERT_TRUE(is_colour(p, 27, 218, 58)) << "frame " << 50 - m << " row " << y;
            else
                ASSERT_TRUE(is_colour(p, 63, 63, 63)) << "frame " << 50 - m << " row " << y;
        }
    }
    EXPECT_EQ(gauge_fill_in_counter(), 0);
}

// Once "Full" has shown 100, the gauge keeps 100 for the rest of the run
// (its latches never clear), also when the status goes back to charging.
TEST_F(Screens, FullLatchesTheGaugeForTheRun)
{
    const auto full_column = [] {
        for (int y = 8; y < 64; ++y)
            if (!is_colour(back_pixel(207, 300 + y), 27, 218, 58))
                return false;
        return true;
    };
    animation_battery_receiver(record(2, 2, 4000, 1, 1, 60));
    for (int i = 0; i <= 50; ++i)
        draw_screen(animation_current_kind(), graphics_density());
    EXPECT_FALSE(full_column()) << "60 % before any full report";
    animation_battery_receiver(record(5, 2, 4200, 1, 1, 100));
    draw_screen(animation_current_kind(), graphics_density());
    EXPECT_TRUE(full_column());
    animation_battery_receiver(record(2, 2, 4000, 1, 1, 60));
    const int wave = gauge_wave_position();
    draw_screen(animation_current_kind(), graphics_density());
    EXPECT_TRUE(full_column()) << "charging 60 after full still shows 100";
    EXPECT_EQ(gauge_wave_position(), wave) << "no wave at 100";
}

TEST_F(Screens, GaugeTexts)
{
    // Slow charging on a carrier device: the slow-charging text at
    // (L11, L12) = (100, 500), and no particles.
    image_set_carrier(true);
    animation_battery_receiver(record(2, 2, 4000, 1, 2, 40));
    ASSERT_EQ(animation_current_kind(), SCREEN_SLOW_CHARGING);
    animation_draw_frame();
    EXPECT_TRUE(drawn_at(image_slot(IMAGE_SLOW_CHARGING_TEXT), 100, 500));
    EXPECT_EQ(gauge_particle_position(), 0);
    EXPECT_EQ(gauge_wave_position(), 1);
    EXPECT_EQ(animation_remembered_kind(), SCREEN_SLOW_CHARGING);
    // Cool-down: the cool-down text instead, and nothing after it (no
    // wireless marks, no particles).
    graphics_reset_for_test();
    graphics_set_cool_down_for_test(true);
    animation_battery_receiver(record(2, 2, 4000, 10, 1, 40));
    ASSERT_EQ(animation_current_kind(), SCREEN_WIRELESS_CHARGING);
    animation_draw_frame();
    EXPECT_TRUE(drawn_at(image_slot(IMAGE_COOL_DOWN_TEXT), 100, 500));
    EXPECT_EQ(gauge_particle_position(), 0);
    const GGLSurface *mark = image_slot(IMAGE_WIRELESS_LEFT);
    for (uint32_t y = 0; y < mark->height; ++y)
        for (uint32_t x = 0; x < mark->width; ++x)
            ASSERT_TRUE(is_colour(back_pixel(180 + int(x), 420 + int(y)), 0, 0, 0));
}

TEST_F(Screens, NothingDrawnBeforeTheFirstGroup)
{
    // A frame drawn before load state 1 leaves the back buffer alone.
    const GGLSurface *b = renderer_back_buffer();
    renderer_color(9, 9, 9, 255);
    renderer_fill(0, 0, kScreenWidth, kScreenHeight);
    image_slots_release();
    animation_battery_receiver(record(2, 2));
    animation_draw_frame();
    EXPECT_EQ(b->data[0], 9);
    EXPECT_EQ(gauge_fill_in_counter(), 50);
    image_set_carrier(true);
    image_load_thread(nullptr);
    if (!image_slot(IMAGE_BATTERY_COVER))
        put_pictures_without_decoder();
}

TEST_F(Screens, GaugeMatchesPilComposition)
{
    const struct {
        const char *layout_name;
        const std::string *layout;
        bool cover;
    } layouts[] = {{"upright", &kUpright, false}, {"rotated", &kRotated, false}, {"cover", &kCover, true}};
    std::string json = "[";
    for (const auto &l : layouts)
        for (int level : {7, 55, 99, 100}) {
            graphics_reset_for_test();
            use_layout(*l.layout);
            set_cover(l.cover);
            ASSERT_EQ(cover_layout(), l.cover);
            const int online = level == 55 ? 10 : 1;
            const BatteryInfo b = level == 100 ? record(5, 2, 4200, online, 1, 100)
                                               : record(2, 2, 4000, online, 1, level);
            animation_battery_receiver(b);
            for (int i = 0; i < 50; ++i)
                draw_screen(animation_current_kind(), graphics_density());
            ASSERT_EQ(gauge_fill_in_counter(), 0);
            const int drawn = level == 100 ? 0 : 50;  // wave and particle frames drawn so far
            EXPECT_EQ(gauge_wave_position(), l.cover ? 0 : drawn);
            EXPECT_EQ(gauge_particle_position(), drawn);
            animation_draw_frame();
            const std::string name = std::string(l.layout_name) + "-" + std::to_string(level);
#ifdef FB2PNG_PATH
            const std::string frame = g_root + "/" + name + ".png", geometry;
            ASSERT_EQ(run(std::string(FB2PNG_PATH) + " " + g_root + "/dev/graphics/fb0 " + frame), 0);
#else
            // No fb2png for this target: the framebuffer file itself.
            const std::string frame = g_root + "/" + name + ".fb";
            const std::string geometry = ",\"width\":" + std::to_string(kScreenWidth) +
                                         ",\"height\":" + std::to_string(kScreenHeight);
            fs::copy_file(g_root + "/dev/graphics/fb0", frame, fs::copy_options::overwrite_existing);
#endif
            json += std::string(json.size() > 1 ? "," : "") + "{\"name\":\"" + name + "\",\"frame\":\"" + frame +
                    "\"" + geometry + ",\"pictures\":\"" + pictures() + "/png\",\"layout\":\"" + g_root +
                    "/system/media/lcd_density.txt.saved-" + name + "\",\"cover_closed\":" +
                    (l.cover ? "true" : "false") + ",\"level\":" + std::to_string(level) +
                    ",\"online\":" + std::to_string(online) + ",\"wave\":50,\"particles\":" +
                    std::to_string(level == 100 ? -1 : 50) + ",\"intro\":true}";
            fs::copy_file(g_root + "/system/media/lcd_density.txt",
                          g_root + "/system/media/lcd_density.txt.saved-" + name,
                          fs::copy_options::overwrite_existing);
        }
    write_file(g_root + "/cases.json", json + "]");
    const char *src = std::getenv("TEST_SRC_DIR");
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(run(std::string("/usr/bin/python3 ") + src + "/tools/fixtures/chargemode_gauge_check.py " + g_root +
                  "/cases.json"),
              0);
}

}  // namespace
