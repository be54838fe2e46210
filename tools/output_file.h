// An output file that appears whole or not at all: the bytes go to a temporary file beside the
// target, which is flushed to disk and renamed over the target only when everything was
// written. Until then the target keeps its old contents, whatever happens to the process.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <sys/types.h>

#include "conversion.h"

namespace texload::tool {

// The HRESULT for a failed system call (an errno): the Win32 code a program on that system
// would see for the same cause, E_FAIL for causes without one.
HRESULT FromErrno(int error);
// The system's text for an errno.
std::string SystemText(int error);

// Where a writer puts its bytes. A failed append is remembered by the sink, not returned, so
// that writers can append unconditionally and the sink reports the first failure once.
class ByteSink {
public:
    virtual void append(const char* data, size_t size) noexcept = 0;

protected:
    ~ByteSink() = default;
};

class OutputFile final : public ByteSink {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();

    // Checks the target and creates the temporary file. A target that is a symbolic link is
    // followed: the file it names is replaced and the link stays. An existing target that is
    // not a regular file (a folder, a named pipe, a device, a socket) is refused without being
    // opened, and so is any existing file when replace is false.
    Outcome Open(const std::string& path, bool replace);

    // The temporary file as a stream, for libraries that write to one. A write error on it is
    // seen by Commit through the stream's error flag.
    FILE* stream() const { return file_; }
    void append(const char* data, size_t size) noexcept override;
    // Records a failure that the stream cannot see (an encoder that gave up).
    void Fail(const std::string& message, HRESULT hr);

    // Flushes and syncs the temporary file and renames it over the target.
    Outcome Commit();

private:
    void Discard() noexcept;
    ssize_t WriteAll(const char* data, size_t size) noexcept;  // the stream's write

    std::string path_;     // as given, for messages
    std::string target_;   // the file that gets replaced (the link's target for a link)
    std::string temp_;     // the temporary file beside target_; empty once renamed or removed
    int slot_ = -1;         // its entry in the list an interrupt cleans up
    int fd_ = -1;           // the temporary file
    FILE* file_ = nullptr;  // a buffered stream over fd_
    bool replace_ = true;
    int writeErrno_ = 0;   // the first failed append's errno
    Outcome failure_;      // a failure recorded by Fail
};

// Whether outputs may replace existing files: always for one -o OUT (as cp does), and for a
// batch only with -y.
inline bool MayReplace(const Options& o) { return o.outDir.empty() || o.overwrite; }

// A failure message of this file ("cannot write PATH: TEXT", "cannot create PATH: TEXT") for
// a line that already names PATH: "cannot write: TEXT". Other messages are returned as they are.
std::string WithoutPath(const std::string& message, const std::string& path);

// What Open would refuse, found without creating anything: lets a batch skip a file whose
// output it may not write before loading it.
Outcome CheckOutput(const std::string& path, bool replace);

}  // namespace texload::tool
