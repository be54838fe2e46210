#include "batch.h"
#include "messages.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "conversion.h"
#include "output_file.h"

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

    void Started(const BatchJob& job) {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = &job.input;
    }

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
            current_ = nullptr;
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
    // "converting: 12/40 files, 3.1 files/s, 9 s left, photos/cat.png", cut to the terminal's
    // width so that it never wraps (a wrapped line would not be cleared by the next draw).
    void Draw() {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double rate = seconds > 0 ? double(done_) / seconds : 0.0;
        char line[512];
        size_t n = 0;
        // Appends to line, never past its end (a cut line is still a line).
        auto add = [&](const char* format, auto... values) {
            const int wrote = std::snprintf(line + n, sizeof line - n, format, values...);
            if (wrote > 0) n = std::min(sizeof line - 1, n + size_t(wrote));
        };
        add("converting: %zu/%zu files, %.1f files/s", done_, total_, rate);
        if (done_ < total_ && rate > 0) {
            const double left = double(total_ - done_) / rate;
            if (left < 60) {
                add(", %.0f s left", left);
            } else {
                add(", %.0f min %02.0f s left", std::floor(left / 60), std::fmod(left, 60));
            }
        }
        if (failed_ != 0) add(", %zu failed", failed_);
        winsize size{};
        const size_t width = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
        if (current_ && n + 3 < width) {
            const size_t room = width - n - 3;  // ", " and the cursor's column
            const std::string& name = *current_;
            if (name.size() <= room) {
                add(", %s", name.c_str());
            } else if (room > 3) {  // the end of a long name says more than its start
                add(", ...%s", name.c_str() + name.size() - (room - 3));
            }
        }
        ClearLine();
        std::fputs(line, stderr);
        std::fflush(stderr);
    }

    std::mutex mutex_;
    std::condition_variable finished_;
    const size_t total_;
    const bool progress_;
    const std::chrono::steady_clock::time_point start_;
    const std::string* current_ = nullptr;  // the input last started, owned by the job list
    size_t done_ = 0;
    size_t failed_ = 0;
};

Outcome ConvertOne(IDirect3DDevice8* device, const BatchJob& job, const Options& o) {
    if (!job.error.empty()) return {job.error, job.hr};
    // An output that may not be written fails before the input is even read.
    Outcome outcome = CheckOutput(job.output, MayReplace(o));
    if (outcome.Failed()) return outcome;
    LoadedTexture loaded;
    const HRESULT hr = LoadTexture(device, job.input, o, &loaded);
    if (FAILED(hr)) return {LoadFailureReason(loaded, hr), hr};
    return WriteTexture(device, loaded, job.output, o);
}

// One thread: its own device, one texture at a time, jobs taken in turn from `next`. Nothing
// on a job's path allocates by throwing except the messages; should one of those fail, the
// job still ends as a failure and the thread goes on.
void Work(const Options& o, const std::vector<BatchJob>& jobs, std::atomic<size_t>& next, Reporter& reporter) {
    ComRef<IDirect3DDevice8> device;
    const HRESULT created = CreateSoftwareDevice(ToolProfile(o), 1, 1, device.Out());
    for (size_t i = next++; i < jobs.size(); i = next++) {
        reporter.Started(jobs[i]);
        try {
            const Outcome outcome =
                FAILED(created) ? Outcome{"cannot create the device", created} : ConvertOne(device.get(), jobs[i], o);
            if (outcome.Failed()) reporter.Failure(jobs[i], outcome);
        } catch (const std::bad_alloc&) {
            reporter.Failure(jobs[i], Outcome{"out of memory", E_OUTOFMEMORY});
        }
        reporter.Done();
    }
}

// Threads for a batch by default: the CPUs this process may run on (a container or taskset
// may allow far fewer than the machine has).
size_t DefaultThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Device and inode of an existing file, to recognise one file under two names (hard links).
bool FileId(const std::string& path, std::pair<dev_t, ino_t>* id) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    *id = {status.st_dev, status.st_ino};
    return true;
}

// Walks a folder for image files, in the same order on every run. Links to folders are not
// followed (no cycles); the batch's own output folder is left out. A folder that cannot be
// read becomes a failed job, and the walk goes on with the rest.
void WalkFolder(const fs::path& root, const std::string& outIdentity, std::vector<fs::path>* files,
                std::vector<BatchJob>* unreadable) {
    std::vector<fs::path> folders = {root};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code entryError;
            if (it->symlink_status(entryError).type() == fs::file_type::directory) {
                if (Identity(it->path()) != outIdentity) folders.push_back(it->path());
            } else if (it->is_regular_file(entryError) && IsImageName(it->path())) {
                files->push_back(it->path());
            }
        }
        if (ec) {
            unreadable->push_back({folder.string(), {}, "cannot read the folder: " + SystemText(ec.value()),
                                   FromErrno(ec.value())});
        }
    }
}

PlanFailure Refused(const std::string& message) { return {{}, message, E_INVALIDARG, EXIT_USAGE}; }

// A folder that could not be made: the system's cause (a folder's path that names a file has
// none, and is ENOTDIR).
PlanFailure FolderFailure(const fs::path& folder, const std::error_code& ec) {
    const int error = ec ? ec.value() : ENOTDIR;
    return {folder.string(), "cannot create the folder: " + SystemText(error), FromErrno(error), EXIT_OUTPUT};
}

PlanFailure Plan(const Options& o, std::vector<BatchJob>* jobs) {
    const fs::path outDir(o.outDir);
    const std::string extension = "." + o.to;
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
        jobs->push_back({input.string(), out, {}, S_OK});
        return {};
    };

    std::vector<BatchJob> unreadable;
    for (const std::string& name : o.inputs) {
        const fs::path input(name);
        std::error_code ec;
        if (!fs::is_directory(input, ec)) {
            const std::string error = add(input, input.filename());
            if (!error.empty()) return Refused(error);
            continue;
        }
        std::vector<fs::path> files;
        WalkFolder(input, outIdentity, &files, &unreadable);
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string error = add(file, file.lexically_relative(input));
            if (!error.empty()) return Refused(error);
        }
    }
    // Jobs run in any order and an output replaces its file only once complete, so no output
    // may be any input, its own included: the file would be gone for the job that reads it,
    // or for the next run. The same file under another name (a hard link) counts too.
    std::set<std::pair<dev_t, ino_t>> inputFiles;
    for (const BatchJob& job : *jobs) {
        std::pair<dev_t, ino_t> id;
        if (FileId(job.input, &id)) inputFiles.insert(id);
    }
    for (const BatchJob& job : *jobs) {
        auto read = inputOf.find(Identity(job.output));
        if (read != inputOf.end()) return Refused(job.input + " would be written over the input " + read->second);
        std::pair<dev_t, ino_t> id;
        if (FileId(job.output, &id) && inputFiles.count(id) != 0) {
            return Refused(job.input + " would be written over an input: " + job.output);
        }
    }
    // Only now, with the whole plan sound, is anything made.
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec || !fs::is_directory(outDir)) return FolderFailure(outDir, ec);
    for (const BatchJob& job : *jobs) {
        const fs::path folder = fs::path(job.output).parent_path();
        fs::create_directories(folder, ec);
        if (ec) return FolderFailure(folder, ec);
    }
    jobs->insert(jobs->end(), unreadable.begin(), unreadable.end());
    return {};
}

}  // namespace

PlanFailure PlanBatch(const Options& o, std::vector<BatchJob>* jobs) {
    try {
        return Plan(o, jobs);
    } catch (const std::bad_alloc&) {
        jobs->clear();
        return {{}, "out of memory while listing the files", E_OUTOFMEMORY, EXIT_INPUT};
    }
}

int RunBatch(const Options& o, const std::vector<BatchJob>& jobs) {
    if (jobs.empty()) return EXIT_OK;
    size_t threads = o.jobs != 0 ? o.jobs : DefaultThreads();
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
    if (failed == 0) return EXIT_OK;
    std::fprintf(stderr, "texload: %zu of %zu files failed\n", failed, jobs.size());
    return EXIT_SOME_FAILED;
}

}  // namespace texload::tool
