// chargemode: runs in place of the system while the phone charges off.
#include "lpm.h"

#include <android/log.h>

#include <pthread.h>

int main()
{
    __android_log_print(ANDROID_LOG_INFO, "LPM", "!@ main() : LPM Start!\n");
    lpm_input_init();
    lpm_battery_init();
    lpm_graphic_init();
    lpm_power_init();

    // Nothing signals this: the program ends by restart or power-off.
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    static pthread_cond_t never = PTHREAD_COND_INITIALIZER;
    static bool woken = false;
    pthread_mutex_lock(&lock);
    while (!woken)
        pthread_cond_wait(&never, &lock);
    pthread_mutex_unlock(&lock);
    __android_log_print(ANDROID_LOG_ERROR, "LPM", "!@ deinit");
    return 0;
}
