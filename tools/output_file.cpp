#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace texload::tool {
namespace {

// Win32 codes the platform header does not name.
constexpr LONG WIN32_FILE_EXISTS = 80;
constexpr LONG WIN32_DISK_FULL = 112;

// Bytes gathered before each write to the file.
constexpr size_t STREAM_BUFFER = 1 << 16;

}  // namespace

HRESULT FromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        case EEXIST: return HRESULT_FROM_WIN32(WIN32_FILE_EXISTS);
        case ENOSPC:
        case EDQUOT: return HRESULT_FROM_WIN32(WIN32_DISK_FULL);
        case ENOMEM: return E_OUTOFMEMORY;
        case EMFILE:
        case ENFILE: return HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
        case ENAMETOOLONG: return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        case ELOOP: return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
        default: return E_FAIL;
    }
}

std::string SystemText(int error) {
    char buffer[128];
    return strerror_r(error, buffer, sizeof buffer);  // the GNU form returns the text
}

namespace {

Outcome SystemFailure(const char* what, const std::string& path, int error) {
    return {std::string(what) + " " + path + ": " + SystemText(error), FromErrno(error)};
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that writing to path replaces: path itself, or what its chain of symbolic links
// finally names (which need not exist yet). *exists and *status describe that file.
int ResolveTarget(const std::string& path, std::string* target, bool* exists, struct stat* status) {
    std::string current = path;
    for (int hops = 0;; ++hops) {
        if (lstat(current.c_str(), status) != 0) {
            if (errno != ENOENT) return errno;
            *exists = false;
            *target = current;
            return 0;
        }
        if (!S_ISLNK(status->st_mode)) {
            *exists = true;
            *target = current;
            return 0;
        }
        if (hops == 40) return ELOOP;  // the limit the kernel applies to a path
        char link[PATH_MAX];
        const ssize_t n = readlink(current.c_str(), link, sizeof link);
        if (n < 0) return errno;
        if (size_t(n) == sizeof link) return ENAMETOOLONG;
        const std::string next(link, size_t(n));
        current = next[0] == '/' ? next : FolderOf(current) + "/" + next;
    }
}

// A target that must not be touched: not a regular file, or any file when replace is false.
Outcome Refusal(const std::string& path, bool exists, const struct stat& status, bool replace) {
    if (!exists) return {};
    if (!S_ISREG(status.st_mode)) {
        return {"cannot write " + path + ": " + KindOf(status.st_mode), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)};
    }
    if (!replace) return {"cannot write " + path + ": it exists (-y replaces it)", HRESULT_FROM_WIN32(WIN32_FILE_EXISTS)};
    return {};
}

// Temporary files in progress, so that an interrupt removes them before the process ends.
// Each slot owns its name buffer; its state says what the handler may do with it. A slot is
// OPENING while its file is being created: the handler waits for other threads' opens to
// finish (they cannot start new ones once it runs), so that no file appears after its pass.
constexpr size_t TEMP_SLOTS = 256;
constexpr int SLOT_FREE = 0, SLOT_BUSY = 1, SLOT_OPENING = 2, SLOT_LIVE = 3;
std::atomic<int> slotState[TEMP_SLOTS];
std::atomic<pid_t> slotOwner[TEMP_SLOTS];
char slotName[TEMP_SLOTS][PATH_MAX];
std::atomic<bool> dying{false};
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTempsAndDie(int signal) {
    dying.store(true);
    const pid_t self = gettid();
    for (size_t i = 0; i < TEMP_SLOTS; ++i) {
        // An open in flight on another thread takes microseconds; a second is plenty.
        for (int wait = 0; wait < 1000 && slotState[i].load() == SLOT_OPENING && slotOwner[i].load() != self; ++wait) {
            const timespec millisecond{0, 1000000};
            nanosleep(&millisecond, nullptr);
        }
        const int state = slotState[i].load();
        if (state == SLOT_LIVE || state == SLOT_OPENING) unlink(slotName[i]);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void InstallCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int s : CLEANUP_SIGNALS) {
            struct sigaction old {};
            // A signal the caller chose to ignore stays ignored.
            if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
                struct sigaction action {};
                action.sa_handler = RemoveTempsAndDie;
                sigemptyset(&action.sa_mask);
                sigaction(s, &action, nullptr);
            }
        }
    });
}

// Claims a slot for a file about to be created; -1 when every slot is taken (the file is then
// merely not cleaned up on an interrupt) or the process is being interrupted (-2: create
// nothing more).
int Register(const std::string& name) {
    if (name.size() >= PATH_MAX) return -1;
    for (size_t i = 0; i < TEMP_SLOTS; ++i) {
        int expected = SLOT_FREE;
        if (slotState[i].compare_exchange_strong(expected, SLOT_BUSY)) {
            std::memcpy(slotName[i], name.c_str(), name.size() + 1);
            slotOwner[i].store(gettid());
            slotState[i].store(SLOT_OPENING);
            if (dying.load()) {
                slotState[i].store(SLOT_FREE);
                return -2;
            }
            return int(i);
        }
    }
    return -1;
}

void Opened(int slot) {
    if (slot >= 0) slotState[slot].store(SLOT_LIVE);
}

void Unregister(int slot) {
    if (slot >= 0) slotState[slot].store(SLOT_FREE);
}

// A name no other writer picks: the process, a counter and the clock, mixed.
std::string TempSuffix() {
    static std::atomic<uint64_t> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = (uint64_t(getpid()) << 32) ^ uint64_t(now.tv_nsec) ^ (counter++ * 0x9E3779B97F4A7C15ull);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(x));
    return text;
}

}  // namespace

std::string WithoutPath(const std::string& message, const std::string& path) {
    for (const char* verb : {"cannot write", "cannot create"}) {
        const std::string named = std::string(verb) + " " + path + ": ";
        if (message.compare(0, named.size(), named) == 0) return verb + (": " + message.substr(named.size()));
    }
    return message;
}

Outcome CheckOutput(const std::string& path, bool replace) {
    std::string target;
    bool exists = false;
    struct stat status {};
    const int error = ResolveTarget(path, &target, &exists, &status);
    if (error != 0) return SystemFailure("cannot create", path, error);
    return Refusal(path, exists, status, replace);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() noexcept {
    if (file_) {
        writeErrno_ = ECANCELED;  // nothing more reaches the file as the stream closes
        std::fclose(file_);
    }
    file_ = nullptr;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        Unregister(slot_);
        slot_ = -1;
        temp_.clear();
    }
}

Outcome OutputFile::Open(const std::string& path, bool replace) {
    Discard();
    path_ = path;
    replace_ = replace;
    writeErrno_ = 0;
    failure_ = {};
    bool exists = false;
    struct stat status {};
    int error = ResolveTarget(path, &target_, &exists, &status);
    if (error != 0) return SystemFailure("cannot create", path, error);
    Outcome refused = Refusal(path, exists, status, replace);
    if (refused.Failed()) return refused;

    InstallCleanup();
    // A hidden name with no image extension, so that a folder walk never takes it for input.
    const size_t slash = target_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = target_.substr(folder.size()).substr(0, 200);  // room for the suffix
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp_ = folder + "." + base + "." + TempSuffix() + ".tmp";
        slot_ = Register(temp_);
        if (slot_ == -2) {
            temp_.clear();
            return {"cannot create " + path + ": interrupted", E_FAIL};
        }
        // 0666 less the umask, as any newly created file; O_EXCL never reuses a name.
        fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        error = errno;
        if (fd < 0) {
            Unregister(slot_);
            slot_ = -1;
            if (error != EEXIST) break;
        }
    }
    if (fd < 0) {
        temp_.clear();
        return SystemFailure("cannot create", path, error);
    }
    Opened(slot_);
    fd_ = fd;
    // A stream over our own write, so that the cause of a failed write (a full disk) is kept
    // however many layers of buffering sit between the encoder and the file.
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
        return static_cast<OutputFile*>(cookie)->WriteAll(data, size);
    };
    file_ = fopencookie(this, "wb", io);
    if (!file_ || setvbuf(file_, nullptr, _IOFBF, STREAM_BUFFER) != 0) {
        error = errno != 0 ? errno : ENOMEM;
        Discard();
        return SystemFailure("cannot create", path, error);
    }
    return {};
}

ssize_t OutputFile::WriteAll(const char* data, size_t size) noexcept {
    size_t done = 0;
    while (done < size && writeErrno_ == 0) {
        const ssize_t n = write(fd_, data + done, size - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            writeErrno_ = errno;
        } else if (n == 0) {
            writeErrno_ = EIO;
        }
    }
    return writeErrno_ == 0 ? ssize_t(done) : -1;
}

void OutputFile::append(const char* data, size_t size) noexcept {
    if (!file_ || writeErrno_ != 0 || size == 0) return;
    if (std::fwrite(data, 1, size, file_) != size && writeErrno_ == 0) writeErrno_ = EIO;
}

void OutputFile::Fail(const std::string& message, HRESULT hr) {
    if (!failure_.Failed()) failure_ = {message, hr};
}

Outcome OutputFile::Commit() {
    if (!file_) return {"cannot write " + path_ + ": not open", E_FAIL};
    if (std::fflush(file_) != 0 && writeErrno_ == 0) writeErrno_ = EIO;
    int error = writeErrno_;
    if (error == 0 && std::ferror(file_)) error = EIO;
    // A write error explains an encoder's failure better than the encoder's own message.
    if (error == 0 && failure_.Failed()) {
        Discard();
        return failure_;
    }
    FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0 && error == 0) error = writeErrno_ != 0 ? writeErrno_ : EIO;
    if (error == 0 && fsync(fd_) != 0) error = errno;
    if (close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0) {
        if (replace_) {
            if (rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
        } else if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            // A file system without the flag: a hard link is just as exclusive.
            if (error == EINVAL || error == ENOSYS) {
                error = link(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
                if (error == 0) unlink(temp_.c_str());
            }
        }
    }
    if (error != 0) {
        Discard();
        if (error == EEXIST) {
            struct stat regular {};
            regular.st_mode = S_IFREG;  // another writer got there first
            return Refusal(path_, true, regular, false);
        }
        return SystemFailure("cannot write", path_, error);
    }
    Unregister(slot_);
    slot_ = -1;
    temp_.clear();
    // The rename is durable once the folder is synced too; a folder that cannot be opened
    // only loses that guarantee.
    const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return {};
}

}  // namespace texload::tool
