// The charging image loader: ".zpk" pictures through the image decoder,
// whose work runs on the workers of our callback table, and the image load
// thread that fills the slots group by group.
#include "image_loader.h"

#include "graphics.h"
#include "sxqk_mtal.h"

#include <android/log.h>
#include <koru/koru.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kTag[] = "LPMGraphic";
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)

// Largest ".zpk" file read (a full-screen sprite sheet is far smaller).
const off_t kMaxZpkBytes = 64 << 20;

std::atomic<GGLSurface *> g_slots[IMAGE_SLOT_COUNT];
std::atomic<int> g_load_state{0};
std::atomic<bool> g_carrier{false};
std::atomic<int> g_workers_alive{0};

// --- The decoder's workers.

enum WorkerState { WORKER_BUSY = 0, WORKER_IDLE = 1, WORKER_STOP = 2 };

struct Worker {
    int index;
    pthread_t thread;
    pthread_cond_t cond;
    pthread_mutex_t lock;
    int state;
    sxqk_work_fn function;
    void *argument;
    int result;
};

void *worker_main(void *arg)
{
    Worker *w = static_cast<Worker *>(arg);
    pthread_mutex_lock(&w->lock);
    for (;;) {
        while (w->state == WORKER_IDLE)
            pthread_cond_wait(&w->cond, &w->lock);
        if (w->state == WORKER_STOP)
            break;
        const sxqk_work_fn function = w->function;
        void *argument = w->argument;
        pthread_mutex_unlock(&w->lock);
        const int result = function ? function(argument) : 0;
        pthread_mutex_lock(&w->lock);
        w->result = result;
        if (w->state == WORKER_BUSY)
            w->state = WORKER_IDLE;
        pthread_cond_broadcast(&w->cond);
    }
    pthread_mutex_unlock(&w->lock);
    return nullptr;
}

void *worker_create(void *, int index)
{
    auto *w = static_cast<Worker *>(std::calloc(1, sizeof(Worker)));
    if (!w) {
        std::printf("[%s:%d] assert failed! (ctx != __null)\n", "image_loader.cpp", __LINE__);
        return nullptr;
    }
    w->index = index;
    w->state = WORKER_IDLE;
    if (pthread_cond_init(&w->cond, nullptr) != 0) {
        std::printf("[%s:%d] assert failed! (ret == 0)\n", "image_loader.cpp", __LINE__);
        std::free(w);
        return nullptr;
    }
    if (pthread_mutex_init(&w->lock, nullptr) != 0) {
        std::printf("[%s:%d] assert failed! (ret == 0)\n", "image_loader.cpp", __LINE__);
        pthread_cond_destroy(&w->cond);
        std::free(w);
        return nullptr;
    }
    pthread_attr_t attr;
    int ret = pthread_attr_init(&attr);
    if (ret == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
        ret = pthread_create(&w->thread, &attr, worker_main, w);
        pthread_attr_destroy(&attr);
    }
    if (ret != 0) {
        std::printf("[%s:%d] assert failed! (ret == 0)\n", "image_loader.cpp", __LINE__);
        pthread_mutex_destroy(&w->lock);
        pthread_cond_destroy(&w->cond);
        std::free(w);
        return nullptr;
    }
    g_workers_alive.fetch_add(1);
    return w;
}

int worker_run(void *worker, sxqk_work_fn function, void *argument)
{
    Worker *w = static_cast<Worker *>(worker);
    pthread_mutex_lock(&w->lock);
    w->function = function;
    w->argument = argument;
    w->result = 0;
    w->state = WORKER_BUSY;
    pthread_cond_broadcast(&w->cond);
    pthread_mutex_unlock(&w->lock);
    return 0;
}

int worker_wait(void *worker, int *result)
{
    Worker *w = static_cast<Worker *>(worker);
    pthread_mutex_lock(&w->lock);
    while (w->state == WORKER_BUSY)
        pthread_cond_wait(&w->cond, &w->lock);
    if (result)
        *result = w->result;
    pthread_mutex_unlock(&w->lock);
    return 0;
}

int worker_destroy(void *worker)
{
    Worker *w = static_cast<Worker *>(worker);
    if (!w)
        return 0;
    pthread_mutex_lock(&w->lock);
    w->state = WORKER_STOP;
    pthread_cond_broadcast(&w->cond);
    pthread_mutex_unlock(&w->lock);
    pthread_join(w->thread, nullptr);
    pthread_mutex_destroy(&w->lock);
    pthread_cond_destroy(&w->cond);
    std::free(w);
    g_workers_alive.fetch_sub(1);
    return 0;
}

// --- Loading.

struct DecoderHandle {
    korud *handle = nullptr;
    ~DecoderHandle() { korud_delete(handle); }
};

uint32_t u32le(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool read_all(int fd, uint8_t *buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// The two chunks of a ".zpk" file, each after its length word; false when
// a length runs past the end of the file.
bool split_chunks(const uint8_t *data, size_t size, korud_bitb *first, korud_bitb *second)
{
    if (size < 4)
        return false;
    const uint32_t length1 = u32le(data);
    if (length1 > size - 4 || size - 4 - length1 < 4)
        return false;
    const size_t at2 = 4 + size_t(length1) + 4;
    const uint32_t length2 = u32le(data + at2 - 4);
    if (length2 > size - at2 || length1 > INT32_MAX || length2 > INT32_MAX)
        return false;
    *first = korud_bitb{};
    first->addr = data + 4;
    first->size = int32_t(length1);
    *second = korud_bitb{};
    second->addr = data + at2;
    second->size = int32_t(length2);
    return true;
}

void store_slot(ImageSlot slot, GGLSurface *surface)
{
    std::free(g_slots[slot].exchange(surface, std::memory_order_acq_rel));
}

struct Picture {
    const char *file;
    ImageSlot slot;
};

const Picture kGroup1[] = {
    {"battery_cover.zpk", IMAGE_BATTERY_COVER},        {"percentage.zpk", IMAGE_PERCENTAGE},
    {"wireless_left.zpk", IMAGE_WIRELESS_LEFT},        {"wireless_right.zpk", IMAGE_WIRELESS_RIGHT},
    {"battery_cover_2nd.zpk", IMAGE_BATTERY_COVER_2ND}, {"percentage_2nd.zpk", IMAGE_PERCENTAGE_2ND},
    {"wireless_2nd.zpk", IMAGE_WIRELESS_2ND},
};
const Picture kGroup2[] = {
    {"particle_intro.zpk", IMAGE_PARTICLE_INTRO},
    {"particle_intro_2nd.zpk", IMAGE_PARTICLE_INTRO_2ND},
};
const Picture kGroup3[] = {{"wave_loop.zpk", IMAGE_WAVE}};
const Picture kGroup4[] = {
    {"particle_loop.zpk", IMAGE_PARTICLE_LOOP},
    {"particle_loop_2nd.zpk", IMAGE_PARTICLE_LOOP_2ND},
};

void load_picture(const char *file, ImageSlot slot)
{
    const std::string path = std::string("/system/media/") + file;
    load_zpk_image(path.c_str(), slot);
}

template <size_t N>
void load_group(const Picture (&group)[N])
{
    for (const Picture &p : group)
        load_picture(p.file, p.slot);
}

void load_error_group()
{
    const bool carrier = image_carrier();
    load_picture("battery_error.zpk", IMAGE_BATTERY_ERROR);
    load_picture("battery_low.zpk", IMAGE_BATTERY_LOW);
    load_picture("battery_temperature_error.zpk", IMAGE_TEMPERATURE_ERROR);
    load_picture(carrier ? "incompatible_charger.zpk" : "dock_error.zpk", IMAGE_CHARGER_ERROR);
    load_picture("battery_temperature_limit.zpk", IMAGE_TEMPERATURE_LIMIT);
    if (carrier) {
        load_picture("slow_charging_text.zpk", IMAGE_SLOW_CHARGING_TEXT);
        load_picture("incompatible_charger_text.zpk", IMAGE_CHARGER_TEXT);
        load_picture("temperature_text.zpk", IMAGE_TEMPERATURE_TEXT);
        load_picture("temperature_text2.zpk", IMAGE_COOL_DOWN_TEXT);
    }
}

void set_load_state(int state)
{
    g_load_state.store(state, std::memory_order_release);
    LOGE("!@ LPMAnimation : Image load state = %d", state);
}

}  // namespace

void sxqk_mtal_fill(sxqk_mtal *table)
{
    std::memset(table, 0, sizeof(*table));
    table->create = worker_create;
    table->run = worker_run;
    table->wait = worker_wait;
    table->destroy = worker_destroy;
    table->worker_count = SXQK_WORKER_COUNT;
}

int sxqk_workers_alive()
{
    return g_workers_alive.load();
}

int load_zpk_image(const char *path, ImageSlot slot)
{
    if (slot < 0 || slot >= IMAGE_SLOT_COUNT)
        return -1;
    store_slot(slot, nullptr);
    const int fd = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        LOGE("!@ LPMAnimation : %s is not existed", path);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        LOGE("!@ LPMAnimation : Cannot get fstat");
        close(fd);
        return -1;
    }
    if (koru_init() != 0) {
        LOGE("!@ LPMAnimation : Cannot initialize ZPK decoder");
        close(fd);
        return -1;
    }
    sxqk_mtal table;
    sxqk_mtal_fill(&table);
    const korud_cdsc desc{1, &table};
    static_assert(sizeof(sxqk_mtal) == sizeof(korud_mtal), "the decoder reads our table");
    DecoderHandle decoder;
    decoder.handle = korud_create(&desc, nullptr);
    if (!decoder.handle) {
        LOGE("!@ LPMAnimation : Cannot create koru decoder");
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxZpkBytes) {
        LOGE("!@ LPMAnimation : Cannot read data from file");
        close(fd);
        return -1;
    }
    const size_t size = size_t(st.st_size);
    auto *data = static_cast<uint8_t *>(std::malloc(size));
    if (!data || !read_all(fd, data, size)) {
        LOGE("!@ LPMAnimation : Cannot read data from file");
        std::free(data);
        close(fd);
        return -1;
    }
    close(fd);
    korud_bitb first, second;
    korud_stat stat{};
    int result = -1;
    if (!split_chunks(data, size, &first, &second)) {
        LOGE("!@ LPMAnimation : %s : chunk lengths exceed the file", path);
        std::free(data);
        return -1;
    }
    if (korud_decode(decoder.handle, &first, &stat) < 0 || (result = korud_decode(decoder.handle, &second, &stat)) < 0) {
        LOGE("!@ LPMAnimation : ZPK decoding is failed");
        std::free(data);
        return -1;
    }
    std::free(data);
    int32_t width = 0, height = 0;
    int size_width = 4, size_height = 4;
    if (korud_config(decoder.handle, KORUD_CONFIG_WIDTH, &width, &size_width) < 0 ||
        korud_config(decoder.handle, KORUD_CONFIG_HEIGHT, &height, &size_height) < 0 || width <= 0 ||
        height <= 0 || width > KORUD_MAX_SIDE || height > KORUD_MAX_SIDE) {
        LOGE("!@ LPMAnimation : ZPK decoding is failed");
        return -1;
    }
    const size_t pixel_bytes = size_t(width) * size_t(height) * 4;
    auto *surface = static_cast<GGLSurface *>(std::malloc(sizeof(GGLSurface) + pixel_bytes));
    auto *image = static_cast<korud_image *>(std::calloc(1, sizeof(korud_image)));
    if (!surface || !image) {
        LOGE("!@ LPMAnimation : Cannot create image buffer");
        std::free(surface);
        std::free(image);
        return -1;
    }
    std::memset(surface, 0, sizeof(*surface));
    surface->version = sizeof(GGLSurface);
    surface->width = uint32_t(width);
    surface->height = uint32_t(height);
    surface->stride = width;
    surface->data = reinterpret_cast<uint8_t *>(surface + 1);
    surface->format = GGL_PIXEL_FORMAT_RGBA_8888;
    image->width = width;
    image->height = height;
    image->colour = KORUD_COLOUR_RGBA8888;
    image->stride = width * 4;
    image->height_again = height;
    image->pixels = surface->data;
    const int cloned = korud_clone(decoder.handle, image);
    std::free(image);
    if (cloned < 0) {
        LOGE("!@ LPMAnimation : ZPK decoding is failed");
        std::free(surface);
        return -1;
    }
    store_slot(slot, surface);
    return result;
}

void *image_load_thread(void *)
{
    LOGE("!@ LPMAnimation : Resource load started");
    load_group(kGroup1);
    const int kind = animation_current_kind();
    const bool error_first = kind == SCREEN_BATTERY_ERROR || kind == SCREEN_TEMPERATURE_ERROR ||
                             kind == SCREEN_BATTERY_LOW || kind == SCREEN_CHARGER_ERROR ||
                             kind == SCREEN_TEMPERATURE_LIMIT;
    if (error_first)
        load_error_group();
    set_load_state(1);
    load_group(kGroup2);
    set_load_state(2);
    load_group(kGroup3);
    set_load_state(3);
    load_group(kGroup4);
    set_load_state(4);
    if (!error_first)
        load_error_group();
    LOGE("!@ LPMAnimation : Image load finished");
    return nullptr;
}

const GGLSurface *image_slot(ImageSlot slot)
{
    if (slot < 0 || slot >= IMAGE_SLOT_COUNT)
        return nullptr;
    return g_slots[slot].load(std::memory_order_acquire);
}

int image_load_state()
{
    return g_load_state.load(std::memory_order_acquire);
}

void image_set_carrier(bool carrier)
{
    g_carrier.store(carrier, std::memory_order_release);
}

bool image_carrier()
{
    return g_carrier.load(std::memory_order_acquire);
}

void image_slots_release()
{
    for (auto &slot : g_slots)
        std::free(slot.exchange(nullptr));
    g_load_state.store(0);
}

void image_slot_set_for_test(ImageSlot slot, GGLSurface *surface)
{
    if (slot >= 0 && slot < IMAGE_SLOT_COUNT)
        store_slot(slot, surface);
}
