#include "batch.h"
#include "messages.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "conversion.h"

namespace texload::tool {
namespace fs = std::filesystem;
namespace {

// Files a folder contributes: the extensions of the formats the library reads. A file named
// on the command line is tried whatever its name, since detection goes by content.
bool IsImageName(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* known : {".bmp", ".dib", ".png", ".jpg", ".jpeg", ".tga", ".ppm", ".dds"}) {
        if (ext == known) return true;
    }
    return false;
}

// The same file reached twice (named twice, or inside two folders given) is converted once.
std::string Identity(const fs::path& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return (ec ? path : canonical).lexically_normal().string();
}

// Shared by the workers and the thread that draws progress; every write to stderr holds the
// lock so that failure lines and the progress line never mix.
class Reporter {
public:
    Reporter(size_t total, bool progress)
        : total_(total), progress_(progress), start_(std::chrono::steady_clock::now()) {}

    void Failure(const BatchJob& job, const Outcome& outcome) {
        std::lock_guard<std::mutex> lock(mutex_);
        ClearLine();
        std::fprintf(stderr, "%s\n", FailureLine(job.input, outcome.message, outcome.hr).c_str());
        ++failed_;
    }

    void Done() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        if (done_ == total_) finished_.notify_all();
    }

    // Redraws the progress line until every file is done (or only waits, without a terminal).
    void ShowUntilDone() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (done_ < total_) {
            if (progress_) Draw();
            finished_.wait_for(lock, std::chrono::milliseconds(100));
        }
        if (progress_) {
            Draw();
            std::fputc('\n', stderr);
        }
    }

    size_t failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

private:
    void ClearLine() {
        if (progress_) std::fputs("\r\033[K", stderr);
    }
    void Draw() {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        ClearLine();
        std::fprintf(stderr, "converting: %zu/%zu files, %.1f files/s", done_, total_,
                     seconds > 0 ? double(done_) / seconds : 0.0);
        if (failed_ != 0) std::fprintf(stderr, ", %zu failed", failed_);
        std::fflush(stderr);
    }

    std::mutex mutex_;
    std::condition_variable finished_;
    const size_t total_;
    const bool progress_;
    const std::chrono::steady_clock::time_point start_;
    size_t done_ = 0;
    size_t failed_ = 0;
};

Outcome ConvertOne(IDirect3DDevice8* device, const BatchJob& job, const Options& o) {
    LoadedTexture loaded;
    const HRESULT hr = LoadTexture(device, job.input, o, &loaded);
    if (FAILED(hr)) return {LoadFailureReason(loaded, hr), hr};
    return WriteTexture(device, loaded, job.output, o);
}

// One thread: its own device, one texture at a time, jobs taken in turn from `next`.
void Work(const Options& o, const std::vector<BatchJob>& jobs, std::atomic<size_t>& next, Reporter& reporter) {
    Ref<IDirect3DDevice8> device;
    const HRESULT created = CreateSoftwareDevice(ToolProfile(o), 1, 1, &device);
    for (size_t i = next++; i < jobs.size(); i = next++) {
        const Outcome outcome =
            FAILED(created) ? Outcome{"cannot create the device", created} : ConvertOne(device.p, jobs[i], o);
        if (outcome.Failed()) reporter.Failure(jobs[i], outcome);
        reporter.Done();
    }
}

}  // namespace

std::string PlanBatch(const Options& o, std::vector<BatchJob>* jobs) {
    const fs::path outDir(o.outDir);
    const std::string extension = "." + o.to;
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec || !fs::is_directory(outDir)) return "cannot create the folder " + o.outDir;
    const std::string outIdentity = Identity(outDir);

    std::map<std::string, std::string> inputOf;   // identity of an input -> its name
    std::map<std::string, std::string> sourceOf;  // output -> the input that writes it
    auto add = [&](const fs::path& input, const fs::path& relative) -> std::string {
        if (!inputOf.emplace(Identity(input), input.string()).second) return {};
        fs::path output = outDir / relative;
        output.replace_extension(extension);
        const std::string out = output.lexically_normal().string();
        auto [it, fresh] = sourceOf.emplace(out, input.string());
        if (!fresh) return it->second + " and " + input.string() + " would both be written to " + out;
        jobs->push_back({input.string(), out});
        return {};
    };

    for (const std::string& name : o.inputs) {
        const fs::path input(name);
        if (!fs::is_directory(input, ec)) {
            const std::string error = add(input, input.filename());
            if (!error.empty()) return error;
            continue;
        }
        // Folders in name order, so that a batch is the same list of jobs on every run.
        std::vector<fs::path> files;
        fs::recursive_directory_iterator it(input, fs::directory_options::skip_permission_denied, ec), end;
        if (ec) return "cannot read the folder " + name;
        for (; it != end; it.increment(ec)) {
            if (ec) return "cannot read the folder " + name;
            if (it->is_directory(ec) && Identity(it->path()) == outIdentity) {
                it.disable_recursion_pending();  // never convert the batch's own results
                continue;
            }
            if (it->is_regular_file(ec) && IsImageName(it->path())) files.push_back(it->path());
        }
        if (ec) return "cannot read the folder " + name;
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string error = add(file, file.lexically_relative(input));
            if (!error.empty()) return error;
        }
    }
    // Jobs run in any order, so no job may write a file that another one reads. Writing over
    // its own input is fine: a file is loaded whole before its result is written.
    for (const BatchJob& job : *jobs) {
        auto read = inputOf.find(Identity(job.output));
        if (read != inputOf.end() && read->second != job.input) {
            return job.input + " would be written over the input " + read->second;
        }
    }
    for (const BatchJob& job : *jobs) {
        fs::create_directories(fs::path(job.output).parent_path(), ec);
        if (ec) return "cannot create the folder " + fs::path(job.output).parent_path().string();
    }
    return {};
}

int RunBatch(const Options& o, const std::vector<BatchJob>& jobs) {
    if (jobs.empty()) return 0;
    size_t threads = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, jobs.size());

    Reporter reporter(jobs.size(), isatty(STDERR_FILENO) == 1);
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    try {
        for (size_t i = 0; i < threads; ++i) workers.emplace_back(Work, std::cref(o), std::cref(jobs), std::ref(next), std::ref(reporter));
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones running share out every job between them.
        if (workers.empty()) Work(o, jobs, next, reporter);
    }
    reporter.ShowUntilDone();
    for (std::thread& t : workers) t.join();

    const size_t failed = reporter.failed();
    if (failed == 0) return 0;
    std::fprintf(stderr, "texload: %zu of %zu files failed\n", failed, jobs.size());
    return 1;
}

}  // namespace texload::tool
