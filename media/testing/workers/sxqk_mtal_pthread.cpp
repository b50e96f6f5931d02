#include <workers/sxqk_mtal_pthread.h>

#include <atomic>
#include <pthread.h>

namespace {

std::atomic<int> live{0};

struct Worker {
    pthread_t thread{};
    pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
    sxqk_mtal_task task = nullptr;
    void *arg = nullptr;
    bool busy = false, quit = false;
    int result = 0;
};

void *loop(void *p)
{
    auto *w = static_cast<Worker *>(p);
    pthread_mutex_lock(&w->mu);
    for (;;) {
        while (!w->task && !w->quit)
            pthread_cond_wait(&w->cv, &w->mu);
        if (w->quit)
            break;
        sxqk_mtal_task t = w->task;
        void *a = w->arg;
        pthread_mutex_unlock(&w->mu);
        int r = t(a);
        pthread_mutex_lock(&w->mu);
        w->task = nullptr;
        w->result = r;
        w->busy = false;
        pthread_cond_broadcast(&w->cv);
    }
    pthread_mutex_unlock(&w->mu);
    return nullptr;
}

void *create(sxqk_mtal *table, int index)
{
    if (reinterpret_cast<intptr_t>(table->extra[0]) == index)
        return nullptr;
    auto *w = new Worker;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    int e = pthread_create(&w->thread, &attr, loop, w);
    pthread_attr_destroy(&attr);
    if (e) {
        delete w;
        return nullptr;
    }
    live++;
    return w;
}

int run(void *worker, sxqk_mtal_task task, void *arg)
{
    auto *w = static_cast<Worker *>(worker);
    pthread_mutex_lock(&w->mu);
    while (w->busy)
        pthread_cond_wait(&w->cv, &w->mu);
    w->busy = true;
    w->task = task;
    w->arg = arg;
    pthread_cond_broadcast(&w->cv);
    pthread_mutex_unlock(&w->mu);
    return 0;
}

int wait(void *worker, int *result)
{
    auto *w = static_cast<Worker *>(worker);
    pthread_mutex_lock(&w->mu);
    while (w->busy)
        pthread_cond_wait(&w->cv, &w->mu);
    if (result)
        *result = w->result;
    pthread_mutex_unlock(&w->mu);
    return 0;
}

int destroy(void *worker)
{
    auto *w = static_cast<Worker *>(worker);
    pthread_mutex_lock(&w->mu);
    w->quit = true;
    pthread_cond_broadcast(&w->cv);
    pthread_mutex_unlock(&w->mu);
    pthread_join(w->thread, nullptr);
    delete w;
    live--;
    return 0;
}

} // namespace

void sxqk_mtal_pthread_table(sxqk_mtal *table, int count, int fail_index)
{
    *table = sxqk_mtal{};
    table->create = create;
    table->run = run;
    table->wait = wait;
    table->destroy = destroy;
    table->count = count;
    table->extra[0] = reinterpret_cast<void *>(static_cast<intptr_t>(fail_index));
}

int sxqk_mtal_pthread_live() { return live.load(); }
