#define LOG_TAG "MediaLog"
#include <log/log.h>
#include <velotra/MediaLog.h>

#include <pthread.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
int32_t Loglevel = ANDROID_LOG_WARN;
android::Vector<velotra::StringT> MediaLogFilter;
}

namespace {

// Guards MediaLogFilter: loggers read it shared, the control calls
// change it exclusively. Never destroyed, so logging stays safe while
// the process exits.
pthread_rwlock_t g_filter_lock = PTHREAD_RWLOCK_INITIALIZER;

bool tag_allowed(const char *tag)
{
    pthread_rwlock_rdlock(&g_filter_lock);
    bool allowed = false;
    for (size_t i = 0; i < MediaLogFilter.size() && !allowed; i++)
        allowed = std::strcmp(MediaLogFilter[i].c_str(), tag) == 0;
    pthread_rwlock_unlock(&g_filter_lock);
    return allowed;
}

}  // namespace

extern "C" int __media_log_print(int priority, const char *tag, const char *format, ...)
{
    if (!tag || priority < __atomic_load_n(&Loglevel, __ATOMIC_RELAXED))
        return 0;
    if (priority <= ANDROID_LOG_INFO && !tag_allowed(tag))
        return 0;
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    return __android_log_write(priority, tag, buf);
}

extern "C" int set_media_log_priority(int priority)
{
    ALOGV("func:%s new priority:%d", __func__, priority);
    if (priority < 1 || priority > ANDROID_LOG_SILENT) {
        ALOGE("func:%s invalid priority:%d", __func__, priority);
        return -1;
    }
    __atomic_store_n(&Loglevel, priority, __ATOMIC_RELAXED);
    return 0;
}

extern "C" int media_log_filter_add(velotra::StringT tag)
{
    ALOGV("func:%s log tag: %s", __func__, tag.c_str());
    pthread_rwlock_wrlock(&g_filter_lock);
    MediaLogFilter.push_back(tag);
    pthread_rwlock_unlock(&g_filter_lock);
    return 0;
}

extern "C" int media_log_filter_remove(velotra::StringT tag)
{
    ALOGV("func:%s log tag: %s", __func__, tag.c_str());
    int result = -1;
    pthread_rwlock_wrlock(&g_filter_lock);
    for (size_t i = 0; i < MediaLogFilter.size(); i++) {
        if (MediaLogFilter[i] == tag) {
            MediaLogFilter.removeAt(i);
            result = 0;
            break;
        }
    }
    pthread_rwlock_unlock(&g_filter_lock);
    return result;
}

int velotra::media_log_filter_add_capped(const velotra::StringT &tag, size_t maxTags)
{
    int result = 0;
    pthread_rwlock_wrlock(&g_filter_lock);
    bool present = false;
    for (size_t i = 0; i < MediaLogFilter.size() && !present; i++)
        present = MediaLogFilter[i] == tag;
    if (!present) {
        if (MediaLogFilter.size() >= maxTags)
            result = -ENOSPC;
        else
            MediaLogFilter.push_back(tag);
    }
    pthread_rwlock_unlock(&g_filter_lock);
    return result;
}

extern "C" int media_log_filter_remove_all(void)
{
    ALOGV("func:%s remove all tags", __func__);
    pthread_rwlock_wrlock(&g_filter_lock);
    MediaLogFilter.clear();
    pthread_rwlock_unlock(&g_filter_lock);
    return 0;
}
