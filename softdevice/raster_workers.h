// Threads that draw shares of one draw's rows beside the caller. Each share is a fixed set of
// rows, so every pixel is written by one thread, in the order of the draw's triangles, and
// the result is the same bytes as on one thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include <texload/d3d8types.h>

namespace softdevice {

class RasterWorkers {
public:
    static constexpr UINT MAX_SHARES = 8;

    // A pool for shares shares of work (the caller's included), or null when shares < 2 or a
    // thread cannot be started.
    static RasterWorkers* Create(UINT shares) noexcept;
    ~RasterWorkers();

    UINT Shares() const noexcept { return shares_; }

    // Runs job(context, s) for every share s, share 0 on the calling thread, and returns when
    // all have returned.
    void Run(void (*job)(void* context, UINT share), void* context) noexcept;

private:
    RasterWorkers() noexcept = default;
    static void* Main(void* argument) noexcept;
    void Work(UINT share) noexcept;

    UINT shares_ = 1;
    UINT started_ = 0;  // threads running
    pthread_t threads_[MAX_SHARES] = {};
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake_ = PTHREAD_COND_INITIALIZER;
    pthread_cond_t done_ = PTHREAD_COND_INITIALIZER;
    // The job of the current round, published by the release of round_; the shares of the
    // round not yet done. round_ and quit_ change under mutex_, so that a thread that blocks
    // after looking at them cannot miss the change.
    void (*job_)(void*, UINT) = nullptr;
    void* context_ = nullptr;
    std::atomic<uint64_t> round_{0};
    std::atomic<UINT> pending_{0};
    std::atomic<bool> quit_{false};

    struct Start {
        RasterWorkers* pool;
        UINT share;
    };
    Start starts_[MAX_SHARES] = {};
};

// The number of shares a draw uses under a profile's rasterThreads: that many, or for 0 one
// per processor this process may run on, up to 4; never more than MAX_SHARES.
UINT RasterShares(UINT rasterThreads) noexcept;

}  // namespace softdevice
