// Power and backlight: bright 10 s, dim 20 s, off and suspend after every
// user activity; the dim wake lock holds the screen at the dim level.
#include "lpm.h"
#include "renderer.h"

#include <android/log.h>
#include <platform/clock.h>
#include <suspend/autosuspend.h>

#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

const char kTag[] = "LPMPower";

const int kBright = 255, kDim = 40;
const int64_t kBrightSeconds = 10, kDimSeconds = 20;

pthread_mutex_t g_power_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_power_cond = PTHREAD_COND_INITIALIZER;
int g_light_level = 0;
bool g_dim_wakelock = false;
bool g_suspended = false;
// A user activity or wake-lock change the power thread has not yet seen.
bool g_pending = false;

std::atomic<power_receiver> g_power_receivers[LPM_RECEIVER_SLOTS];

int64_t now_seconds()
{
    return platform::monotonic_now_ns() / 1000000000;
}

void signal_locked()
{
    g_pending = true;
    pthread_cond_signal(&g_power_cond);
}

// Waits (power lock held) for a signal or the deadline in whole seconds
// (forever when negative); true when signalled.
bool wait_signal(int64_t deadline_s)
{
    while (!g_pending) {
        if (deadline_s < 0)
            pthread_cond_wait(&g_power_cond, &g_power_lock);
        else if (platform::clock_cond_wait_until(&g_power_cond, &g_power_lock, deadline_s * 1000000000) == ETIMEDOUT)
            break;
    }
    const bool signalled = g_pending;
    g_pending = false;
    return signalled;
}

void *power_set_loop(void *)
{
    __android_log_print(ANDROID_LOG_INFO, kTag, "!@ power_set_loop");
    int64_t deadline = 0;
    for (;;) {
        pthread_mutex_lock(&g_power_lock);
        const int64_t now = now_seconds();
        if (g_light_level == -1 || g_light_level == 0) {
            lpm_power_set_light(kBright);
            deadline = now + kBrightSeconds;
        } else if (g_light_level == kBright) {
            lpm_power_set_light(kDim);
            deadline = now + kDimSeconds;
        } else if (g_light_level == kDim) {
            lpm_power_set_light(0);
            deadline = now;
        }
        if (g_dim_wakelock) {
            __android_log_print(ANDROID_LOG_INFO, kTag, "!@ keep status by wakelock!\n");
            wait_signal(-1);
            __android_log_print(ANDROID_LOG_INFO, kTag, "!@ lpm_power_thread_loop : Wakelock has been released!\n");
            g_light_level = kBright;
        } else {
            __android_log_print(ANDROID_LOG_INFO, kTag, "!@ wait for %d seconds\n", int(deadline - now));
            if (wait_signal(deadline)) {
                g_light_level = -1;
            } else if (g_light_level == 0) {
                lpm_power_set_suspend(1);
                wait_signal(-1);
                if (g_suspended) {
                    __android_log_print(ANDROID_LOG_INFO, kTag, "!@ power_set_loop : WakeUp!");
                    lpm_power_set_suspend(0);
                }
            }
        }
        pthread_mutex_unlock(&g_power_lock);
    }
    return nullptr;
}

}  // namespace

int lpm_power_init()
{
    __android_log_print(ANDROID_LOG_INFO, kTag, "!@ lpm_power_init()");
    pthread_mutex_lock(&g_power_lock);
    g_light_level = 0;
    pthread_mutex_unlock(&g_power_lock);
    lpm_power_set_suspend(0);
    lpm_lights_open();
    pthread_t thread;
    const int err = pthread_create(&thread, nullptr, power_set_loop, nullptr);
    if (err != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Error creating thread: %s", strerror(err));
        return -1;
    }
    pthread_detach(thread);
    return 0;
}

void lpm_power_userActivity()
{
    __android_log_print(ANDROID_LOG_INFO, kTag, "!@ lpm_power_userActivity");
    pthread_mutex_lock(&g_power_lock);
    if (g_dim_wakelock)
        __android_log_print(ANDROID_LOG_INFO, kTag,
                            "!@ lpm_power_userActivity : UserActivity is skipped cause of wakelock!\n");
    else
        signal_locked();
    pthread_mutex_unlock(&g_power_lock);
}

void lpm_power_set_dim_wakelock(int on)
{
    __android_log_print(ANDROID_LOG_INFO, kTag, "!@ lpm_power_set_dim_wakelock : %d", on);
    pthread_mutex_lock(&g_power_lock);
    g_dim_wakelock = on != 0;
    signal_locked();
    pthread_mutex_unlock(&g_power_lock);
}

// Called with the power lock held (the power thread) or at start-up.
void lpm_power_set_light(int level)
{
    if (g_dim_wakelock && level != 0) {
        level = kDim;
        __android_log_print(ANDROID_LOG_INFO, kTag, "!@ lpm_power_set_light : Set dim brightness by dim wakelock %d",
                            level);
    } else {
        __android_log_print(ANDROID_LOG_INFO, kTag, "!@ lpm_power_set_light : %d", level);
    }
    set_light_lcd(level);
    g_light_level = level;
}

void lpm_power_set_suspend(int on)
{
    __android_log_print(ANDROID_LOG_INFO, kTag, "!@ lpm_power_set_suspend : %d", on);
    if (on) {
        for (auto &slot : g_power_receivers)
            if (power_receiver r = slot.load(std::memory_order_acquire))
                r(1);
        renderer_blank(1);
        autosuspend_enable();
    } else {
        autosuspend_disable();
        renderer_blank(0);
        for (auto &slot : g_power_receivers)
            if (power_receiver r = slot.load(std::memory_order_acquire))
                r(0);
    }
    g_suspended = on != 0;
}

int lpm_power_register_receiver(power_receiver receiver)
{
    for (int i = 0; i < LPM_RECEIVER_SLOTS; ++i) {
        __android_log_print(ANDROID_LOG_INFO, kTag, "!@ lpm_power_register_receiver : %d", i);
        power_receiver empty = nullptr;
        if (g_power_receivers[i].compare_exchange_strong(empty, receiver, std::memory_order_acq_rel))
            return 0;
    }
    __android_log_print(ANDROID_LOG_ERROR, kTag, "!@ lpm_power_register_receiver : exceed limit!");
    return -1;
}

int lpm_power_light_level()
{
    pthread_mutex_lock(&g_power_lock);
    const int level = g_light_level;
    pthread_mutex_unlock(&g_power_lock);
    return level;
}
