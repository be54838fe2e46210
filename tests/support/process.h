// Runs a program as a child process and collects its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace texload::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args);

// A fresh empty directory under the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes contents to name inside the directory and returns the full path.
    std::string Write(const std::string& name, const std::string& contents) const;

private:
    std::string path_;
};

}  // namespace texload::test
