// The worker threads of the rasteriser: started with the device's first large draw, woken for
// each draw, joined when the device ends.
#include "raster_workers.h"

#include <sched.h>

#include <new>

namespace softdevice {

RasterWorkers* RasterWorkers::Create(UINT shares) noexcept {
    if (shares < 2) return nullptr;
    if (shares > MAX_SHARES) shares = MAX_SHARES;
    RasterWorkers* pool = new (std::nothrow) RasterWorkers();
    if (!pool) return nullptr;
    pool->shares_ = shares;
    for (UINT s = 1; s < shares; ++s) {
        pool->starts_[s] = Start{pool, s};
        if (pthread_create(&pool->threads_[s], nullptr, Main, &pool->starts_[s]) != 0) {
            delete pool;  // joins those already running
            return nullptr;
        }
        pool->started_ = s;
    }
    return pool;
}

RasterWorkers::~RasterWorkers() {
    pthread_mutex_lock(&mutex_);
    quit_ = true;
    pthread_cond_broadcast(&wake_);
    pthread_mutex_unlock(&mutex_);
    for (UINT s = 1; s <= started_; ++s) pthread_join(threads_[s], nullptr);
    pthread_cond_destroy(&done_);
    pthread_cond_destroy(&wake_);
    pthread_mutex_destroy(&mutex_);
}

void* RasterWorkers::Main(void* argument) noexcept {
    const Start* start = static_cast<const Start*>(argument);
    start->pool->Work(start->share);
    return nullptr;
}

void RasterWorkers::Work(UINT share) noexcept {
    uint64_t seen = 0;
    pthread_mutex_lock(&mutex_);
    for (;;) {
        while (round_ == seen && !quit_) pthread_cond_wait(&wake_, &mutex_);
        if (quit_) break;
        seen = round_;
        void (*job)(void*, UINT) = job_;
        void* context = context_;
        pthread_mutex_unlock(&mutex_);
        job(context, share);
        pthread_mutex_lock(&mutex_);
        if (--pending_ == 0) pthread_cond_signal(&done_);
    }
    pthread_mutex_unlock(&mutex_);
}

void RasterWorkers::Run(void (*job)(void* context, UINT share), void* context) noexcept {
    pthread_mutex_lock(&mutex_);
    job_ = job;
    context_ = context;
    pending_ = shares_ - 1;
    ++round_;
    pthread_cond_broadcast(&wake_);
    pthread_mutex_unlock(&mutex_);
    job(context, 0);
    pthread_mutex_lock(&mutex_);
    while (pending_ > 0) pthread_cond_wait(&done_, &mutex_);
    pthread_mutex_unlock(&mutex_);
}

UINT RasterShares(UINT rasterThreads) noexcept {
    UINT shares = rasterThreads;
    if (shares == 0) {
        // One per processor, but no more than AUTO_SHARES: beyond that the draw's fixed costs
        // and the wake-ups outweigh what another share takes off.
        constexpr UINT AUTO_SHARES = 4;
        cpu_set_t set;
        CPU_ZERO(&set);
        shares = sched_getaffinity(0, sizeof set, &set) == 0 ? UINT(CPU_COUNT(&set)) : 1;
        if (shares > AUTO_SHARES) shares = AUTO_SHARES;
    }
    if (shares < 1) shares = 1;
    return shares > RasterWorkers::MAX_SHARES ? RasterWorkers::MAX_SHARES : shares;
}

}  // namespace softdevice
