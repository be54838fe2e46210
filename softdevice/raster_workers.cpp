// The worker threads of the rasteriser: started with the device's first large draw, woken for
// each draw, joined when the device ends.
#include "raster_workers.h"

#include <sched.h>


#include <new>

namespace softdevice {
namespace {

// How long a thread keeps looking for the next round (or for the others to finish) before it
// blocks: waking a blocked thread takes longer than a frame's share of rows, and frames come
// one after the other.
constexpr int SPINS = 1 << 15;

// No pause instruction: under a hypervisor a loop of pauses gives the processor away, and
// getting it back costs more than blocking.
inline void Pause() { std::atomic_signal_fence(std::memory_order_seq_cst); }

}  // namespace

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
    quit_.store(true, std::memory_order_release);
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
    for (;;) {
        for (int i = 0; i < SPINS && round_.load(std::memory_order_acquire) == seen &&
                        !quit_.load(std::memory_order_acquire);
             ++i)
            Pause();
        if (round_.load(std::memory_order_acquire) == seen) {
            pthread_mutex_lock(&mutex_);
            while (round_.load(std::memory_order_acquire) == seen &&
                   !quit_.load(std::memory_order_acquire))
                pthread_cond_wait(&wake_, &mutex_);
            pthread_mutex_unlock(&mutex_);
        }
        if (quit_.load(std::memory_order_acquire)) return;
        seen = round_.load(std::memory_order_acquire);
        job_(context_, share);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            pthread_mutex_lock(&mutex_);
            pthread_cond_signal(&done_);
            pthread_mutex_unlock(&mutex_);
        }
    }
}

void RasterWorkers::Run(void (*job)(void* context, UINT share), void* context) noexcept {
    job_ = job;
    context_ = context;
    pending_.store(shares_ - 1, std::memory_order_relaxed);
    pthread_mutex_lock(&mutex_);
    round_.fetch_add(1, std::memory_order_release);
    pthread_cond_broadcast(&wake_);
    pthread_mutex_unlock(&mutex_);
    job(context, 0);
    for (int i = 0; i < SPINS && pending_.load(std::memory_order_acquire) != 0; ++i) Pause();
    if (pending_.load(std::memory_order_acquire) != 0) {
        pthread_mutex_lock(&mutex_);
        while (pending_.load(std::memory_order_acquire) != 0) pthread_cond_wait(&done_, &mutex_);
        pthread_mutex_unlock(&mutex_);
    }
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
