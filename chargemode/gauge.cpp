// The battery gauge: the battery picture filling with green up to the
// level, the wave on the fill edge, the particles, the percentage digits
// and the wireless marks, in the main (possibly rotated) and cover layouts.
#include "graphics.h"
#include "image_loader.h"
#include "renderer.h"

namespace {

enum Latch { LATCH_BATTERY, LATCH_COVER_BATTERY, LATCH_PERCENTAGE, LATCH_COVER_PERCENTAGE, LATCH_COUNT };

const int kFillInFrames = 50;

// Only the animation thread touches these.
int g_fill_in = kFillInFrames;
bool g_latch[LATCH_COUNT];
int g_particle_column = 0, g_particle_row = 0;
bool g_intro_finished = false;
int g_wave_column = 0, g_wave_row = 0;

int p(int density, int value)
{
    return layout_pixels(density, value);
}

int L(int index)
{
    return graphics_layout_value(index);
}

void fill(unsigned char r, unsigned char g, unsigned char b, int left, int top, int right, int bottom)
{
    renderer_color(r, g, b, 255);
    renderer_fill(left, top, right, bottom);
    renderer_color(0, 0, 0, 255);
}

void fill_grey(int left, int top, int right, int bottom)
{
    fill(63, 63, 63, left, top, right, bottom);
}

void fill_green(int left, int top, int right, int bottom)
{
    fill(27, 218, 58, left, top, right, bottom);
}

void blend_whole(const GGLSurface *s, int x, int y)
{
    renderer_blit_blend(s, 0, 0, surface_width(s), surface_height(s), x, y);
}

void copy_whole(const GGLSurface *s, int x, int y)
{
    renderer_blit(s, 0, 0, surface_width(s), surface_height(s), x, y);
}

bool animating(int health)
{
    return animation_current_kind() != SCREEN_HOLD && health != BATTERY_HEALTH_OVERHEAT &&
           health != BATTERY_HEALTH_COLD;
}

// A level of 100 (only "Full" reports it) latches: that element shows 100
// for the rest of the run, whatever later reports say.
int latched_level(Latch latch, int level)
{
    if (g_latch[latch] || level >= 100) {
        g_latch[latch] = true;
        return 100;
    }
    return level;
}

// The grey battery, the green fill with its fill-in animation, and the
// wave when asked; returns the fill offset used.
struct Fill {
    int x, y, w, h;
    bool along_x;
};

int draw_fill(const Fill &f, Latch latch, int level, int health, bool wave, int density)
{
    fill_grey(f.x, f.y, f.x + f.w, f.y + f.h);
    const int size = f.along_x ? f.w : f.h;
    int offset;
    level = latched_level(latch, level);
    offset = level >= 100 ? 0 : size - level * size / 110;
    auto green = [&f](int off) {
        if (f.along_x)
            fill_green(f.x + off, f.y, f.x + f.w, f.y + f.h);
        else
            fill_green(f.x, f.y + off, f.x + f.w, f.y + f.h);
    };
    if (animating(health) && g_fill_in > 0) {
        offset += (size - offset) * g_fill_in / kFillInFrames;
        --g_fill_in;
        green(offset);
    }
    if (image_load_state() >= 3) {
        green(offset);
        if (wave && animating(health) && level <= 99)
            draw_wave(f.along_x ? f.x : f.y, offset, density);
    }
    return level;
}

void draw_gauge_particles(int level, int health, ImageSlot intro, ImageSlot loop, int density)
{
    if (image_load_state() < 3 || !animating(health) || level > 99)
        return;
    draw_particles(intro, density);
    if (image_load_state() >= 4 && g_intro_finished)
        draw_particles(loop, density);
}

// One glyph of the digit sheet: rows 0-8 the digits 1-9, row 9 the 0,
// row 10 the percent sign.
void draw_glyph(const GGLSurface *sheet, int glyph, int x, int y)
{
    const int w = surface_width(sheet), dh = surface_height(sheet) / 11;
    const int row = glyph == 10 ? 10 : (glyph + 9) % 10;
    renderer_blit_blend(sheet, 0, row * dh, w, dh, x, y);
}

}  // namespace

void draw_battery(int level, int d)
{
    const BatteryInfo b = animation_snapshot();
    const int kind = animation_current_kind();
    const GGLSurface *battery = image_slot(IMAGE_BATTERY_COVER);
    const bool rotated = layout_rotated();
    const Fill f{p(d, L(1)), p(d, L(2)), surface_width(battery), surface_height(battery), rotated};
    level = draw_fill(f, LATCH_BATTERY, level, b.health, true, d);
    blend_whole(battery, f.x, f.y);
    if (graphics_cool_down()) {
        copy_whole(image_slot(IMAGE_COOL_DOWN_TEXT), p(d, L(11)), p(d, L(12)));
        return;
    }
    if (kind == SCREEN_HOLD)
        return;
    if (b.online == 10) {
        const GGLSurface *left = image_slot(IMAGE_WIRELESS_LEFT), *right = image_slot(IMAGE_WIRELESS_RIGHT);
        // Both marks take the left one's size; without it the right one
        // takes its own.
        const GGLSurface *by = left ? left : right;
        const int w = surface_width(by), h = surface_height(by);
        if (rotated) {
            renderer_blit_blend(left, 0, 0, w, h, p(d, L(10)), p(d, L(8)));
            renderer_blit_blend(right, 0, 0, w, h, p(d, L(10)), p(d, L(9)));
        } else {
            renderer_blit_blend(left, 0, 0, w, h, p(d, L(8)), p(d, L(10)));
            renderer_blit_blend(right, 0, 0, w, h, p(d, L(9)), p(d, L(10)));
        }
    } else if (kind == SCREEN_SLOW_CHARGING) {
        copy_whole(image_slot(IMAGE_SLOW_CHARGING_TEXT), p(d, L(11)), p(d, L(12)));
        return;
    }
    draw_gauge_particles(level, b.health, IMAGE_PARTICLE_INTRO, IMAGE_PARTICLE_LOOP, d);
}

void draw_battery_cover_layout(int level, int d)
{
    const BatteryInfo b = animation_snapshot();
    const GGLSurface *battery = image_slot(IMAGE_BATTERY_COVER_2ND);
    const Fill f{p(d, 370), p(d, 254), surface_width(battery), surface_height(battery), false};
    level = draw_fill(f, LATCH_COVER_BATTERY, level, b.health, false, d);
    blend_whole(battery, f.x, f.y);
    if (animation_current_kind() == SCREEN_HOLD)
        return;
    if (b.online == 10)
        blend_whole(image_slot(IMAGE_WIRELESS_2ND), p(d, 369), p(d, 231));
    draw_gauge_particles(level, b.health, IMAGE_PARTICLE_INTRO_2ND, IMAGE_PARTICLE_LOOP_2ND, d);
}

void draw_percentage(int level, int d)
{
    const GGLSurface *sheet = image_slot(IMAGE_PERCENTAGE);
    const int w = surface_width(sheet), dh = surface_height(sheet) / 11;
    level = latched_level(LATCH_PERCENTAGE, level);
    // Glyphs in reading order and where the first one stands.
    int glyphs[4], count = 0, start;
    if (level >= 100) {
        glyphs[count++] = 1, glyphs[count++] = 0, glyphs[count++] = 0;
        start = p(d, L(6));
    } else if (level >= 10) {
        glyphs[count++] = level / 10, glyphs[count++] = level % 10;
        start = p(d, L(5));
    } else {
        glyphs[count++] = level;
        start = p(d, L(4));
    }
    glyphs[count++] = 10;
    const bool rotated = layout_rotated();
    const int across = p(d, L(7));
    for (int i = 0; i < count; ++i) {
        // A leading '1' of 100 or tens digit is left out at position 0.
        if (i == 0 && count > 2 && start == 0)
            continue;
        if (rotated)
            draw_glyph(sheet, glyphs[i], across, start - i * dh);
        else
            draw_glyph(sheet, glyphs[i], start + i * w, across);
    }
}

void draw_percentage_cover_layout(int level, int d)
{
    const GGLSurface *sheet = image_slot(IMAGE_PERCENTAGE_2ND);
    const int dh = surface_height(sheet) / 11;
    level = latched_level(LATCH_COVER_PERCENTAGE, level);
    int glyphs[4], count = 0;
    if (level >= 100)
        glyphs[count++] = 1, glyphs[count++] = 0, glyphs[count++] = 0;
    else if (level >= 10)
        glyphs[count++] = level / 10, glyphs[count++] = level % 10;
    else
        glyphs[count++] = level;
    glyphs[count++] = 10;
    const int start = p(d, level >= 100 ? 303 : 309), x = p(d, 373);
    for (int i = 0; i < count; ++i) {
        if (i == 0 && count > 2 && start == 0)
            continue;
        draw_glyph(sheet, glyphs[i], x, start + i * dh);
    }
}

void draw_wave(int base, int offset, int d)
{
    const GGLSurface *sheet = image_slot(IMAGE_WAVE);
    const int fw = surface_width(sheet) / 10, fh = surface_height(sheet) / 8;
    int x, y;
    if (layout_rotated())
        x = base + offset - fw, y = p(d, L(3));
    else
        x = p(d, L(3)), y = base + offset - fh;
    renderer_blit_blend(sheet, g_wave_column * fw, g_wave_row * fh, fw, fh, x, y);
    if (++g_wave_column > 9) {
        g_wave_column = 0;
        if (++g_wave_row > 7)
            g_wave_row = 0;
    }
}

void draw_particles(int slot, int d)
{
    const bool intro = slot == IMAGE_PARTICLE_INTRO || slot == IMAGE_PARTICLE_INTRO_2ND;
    if (intro && g_intro_finished)
        return;
    const GGLSurface *sheet = image_slot(ImageSlot(slot));
    const int fw = surface_width(sheet) / 10, fh = surface_height(sheet) / 6;
    int x;
    if (d == 640 && L(1) != 135)
        x = cover_closed() ? p(d, 360) : p(d, L(15));
    else
        x = (screen_width() - fw) / 2;
    const int y = screen_height() - fh;
    renderer_blit_blend(sheet, g_particle_column * fw, g_particle_row * fh, fw, fh, x, y);
    if (++g_particle_column > 9) {
        g_particle_column = 0;
        if (++g_particle_row > 5) {
            g_particle_row = 0;
            g_particle_column = 0;
            g_intro_finished = true;
        }
    }
}

void gauge_rearm()
{
    g_intro_finished = false;
    g_particle_column = g_particle_row = 0;
    g_wave_column = g_wave_row = 0;
}

void gauge_reset()
{
    gauge_rearm();
    g_fill_in = kFillInFrames;
    for (bool &l : g_latch)
        l = false;
}

int gauge_fill_in_counter()
{
    return g_fill_in;
}

int gauge_wave_position()
{
    return g_wave_row * 10 + g_wave_column;
}

int gauge_particle_position()
{
    return g_particle_row * 10 + g_particle_column;
}

bool gauge_particle_intro_finished()
{
    return g_intro_finished;
}
