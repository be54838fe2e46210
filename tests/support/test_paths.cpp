/*
 * Looks for the test data folders under TEXLOAD_TESTDATA_DIR on disk at every call, giving "" for
 * a missing one, and loads files whole.
 */
#include "support/test_paths.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace texload::test {

namespace {
bool IsDir(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::string TestDataDir() { return IsDir(TEXLOAD_TESTDATA_DIR) ? TEXLOAD_TESTDATA_DIR : ""; }

std::string PngSuiteDir() {
    std::string dir = std::string(TEXLOAD_TESTDATA_DIR) + "/pngsuite";
    return IsDir(dir) ? dir : "";
}

bool ReadFile(const std::string& path, std::string* contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    // An empty file sets failbit on ss, yet str() still gives "" and the result is true.
    ss << in.rdbuf();
    *contents = ss.str();
    return true;
}

}  // namespace texload::test
