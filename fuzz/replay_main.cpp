// Replays saved inputs through a fuzz target without libFuzzer:
//   fuzz_replay <target> <file or folder>...
// Folders are read one level deep; names starting with '.' and README files are skipped. Exit
// status 0 when every input ran (a broken promise stops the process with a trap instead); 1
// when there was nothing to replay.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Skipped(const std::string& name) { return name.empty() || name[0] == '.' || name.rfind("README", 0) == 0; }

void Collect(const std::string& path, std::vector<std::string>* files) {
    if (!IsDirectory(path)) {
        files->push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (!Skipped(entry->d_name)) names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string full = path + "/" + name;
        if (!IsDirectory(full)) files->push_back(full);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_replay <target> <file or folder>...\n");
        return 2;
    }
    const texload::fuzz::Target* target = texload::fuzz::FindTarget(argv[1]);
    if (!target) {
        std::fprintf(stderr, "fuzz_replay: no target named %s\n", argv[1]);
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) Collect(argv[i], &files);
    // A replay of nothing would pass without testing anything.
    if (files.empty()) {
        std::fprintf(stderr, "fuzz_replay: no inputs to replay for %s\n", target->name);
        return 1;
    }
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "fuzz_replay: cannot read %s\n", path.c_str());
            return 1;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        target->run(bytes.data(), bytes.size());
    }
    std::printf("%s: replayed %zu inputs\n", target->name, files.size());
    return 0;
}
