// Peak memory of loading a 4096 x 4096 RGBA PNG file into a texture with its full mip chain,
// beside the bytes that cannot be avoided: the decoded image plus the texture.
//
//   build/bin/peak_memory [--keep FILE]
//
// The program writes the file (a photo-like image, as the peers benchmark uses), then runs
// itself twice as a child: once only setting up the device (the floor of any process that
// links the library), once loading the file with LoadTextureFromFile. Each child's peak
// resident size is the system's own accounting of the finished process (wait4); the ratio is
// the loading child's peak over decoded image plus texture. The whole process is counted:
// program, libraries, the mapped file and every allocation. The loading child also checks that
// the texture's top level holds the pixels written (a hash of them, so that the check allocates
// nothing); the program exits with status 1 when any child fails. TEXLOAD_BENCH_SMOKE=1 uses a
// 1024 x 1024 image, for a quick check that the program still works.
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include <texload/d3d8.h>
#include <texload/software_device.h>
#include <texload/texload.h>

namespace {

const uint32_t SIZE = bench::ImageSize(4096, 1024);

uint32_t ChainLength(uint32_t size) {
    uint32_t levels = 1;
    for (; size > 1; size >>= 1) ++levels;
    return levels;
}
const uint32_t LEVELS = ChainLength(SIZE);  // 4096 down to 1: 13

// FNV-1a over the bytes of the rows.
uint64_t HashRows(const uint8_t* bits, size_t pitch, size_t rowBytes, size_t rows, uint64_t hash = 14695981039346656037ull) {
    for (size_t y = 0; y < rows; ++y)
        for (size_t x = 0; x < rowBytes; ++x) hash = (hash ^ bits[y * pitch + x]) * 1099511628211ull;
    return hash;
}

// Smooth colour fields with a little noise and a soft alpha, as in the peers benchmark.
std::vector<uint32_t> MakePhoto(uint32_t size) {
    std::vector<uint32_t> pixels(size_t(size) * size);
    std::vector<float> across(size_t(size) * 3), down(size_t(size) * 3), diagonal(size_t(size) * 6);
    for (uint32_t i = 0; i < size; ++i) {
        const float t = float(i) / float(size);
        for (int c = 0; c < 3; ++c) {
            across[i * 3 + c] = std::sin(6.0f * t + 1.7f * float(c));
            down[i * 3 + c] = std::cos(4.0f * t + 0.9f * float(c));
        }
    }
    for (uint32_t i = 0; i < 2 * size; ++i)
        for (int c = 0; c < 3; ++c) diagonal[i * 3 + c] = std::sin(23.0f * float(i) / float(size) + 2.3f * float(c));
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            uint32_t word = 0;
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const float v = 128.0f + 75.0f * across[x * 3 + c] * down[y * 3 + c] +
                                35.0f * diagonal[(x + y) * 3 + c] + float(int(seed >> 29) - 4);
                word |= uint32_t(std::clamp(int(std::lround(v)), 0, 255)) << (16 - 8 * c);
            }
            const float dx = float(x) / float(size) - 0.5f, dy = float(y) / float(size) - 0.4f;
            const int alpha = std::clamp(int(255.0f * std::exp(-3.0f * (dx * dx + dy * dy))), 0, 255);
            pixels[size_t(y) * size + x] = word | (uint32_t(alpha) << 24);
        }
    return pixels;
}

// Writes the photo as a BGRA file; `hash` gets the hash of its pixels as an A8R8G8B8 texture
// holds them.
bool WritePng(const std::string& path, uint64_t* hash) {
    const std::vector<uint32_t> pixels = MakePhoto(SIZE);
    *hash = HashRows(reinterpret_cast<const uint8_t*>(pixels.data()), size_t(SIZE) * 4, size_t(SIZE) * 4, SIZE);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = SIZE;
    image.height = SIZE;
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

IDirect3DDevice8* MakeDevice() {
    SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    profile.caps.MaxTextureWidth = SIZE;
    profile.caps.MaxTextureHeight = SIZE;
    IDirect3DDevice8* device = nullptr;
    return SUCCEEDED(CreateSoftwareDevice(profile, 64, 64, &device)) ? device : nullptr;
}

// The child's work: 0 when it did what it was asked and the top level hashes to `hash`.
int Child(bool load, const char* path, uint64_t hash) {
    IDirect3DDevice8* device = MakeDevice();
    if (!device) return 2;
    int status = 0;
    if (load) {
        IDirect3DTexture8* texture = nullptr;
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        if (FAILED(texload::LoadTextureFromFile(device, path, &texture))) {
            status = 3;
        } else {
            if (texture->GetLevelCount() != LEVELS || FAILED(texture->GetLevelDesc(0, &desc)) ||
                desc.Format != D3DFMT_A8R8G8B8 || desc.Width != SIZE || desc.Height != SIZE) {
                status = 4;
            } else if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
                status = 5;
            } else {
                if (HashRows(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), size_t(SIZE) * 4, SIZE) != hash) {
                    std::fprintf(stderr, "peak_memory: the texture's top level differs from the pixels written\n");
                    status = 6;
                }
                texture->UnlockRect(0);
            }
            texture->Release();
        }
    }
    device->Release();
    return status;
}

// Runs this program as a child with the given mode; its peak resident bytes, or 0.
uint64_t PeakOfChild(const char* self, const char* mode, const char* path, uint64_t hash) {
    const std::string hashText = std::to_string(hash);
    const pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        execl(self, self, "--child", mode, path, hashText.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "peak_memory: child '%s' failed (status %d)\n", mode, status);
        return 0;
    }
    return uint64_t(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

double MiB(uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return Child(std::strcmp(argv[2], "load") == 0, argv[3], std::strtoull(argv[4], nullptr, 10));

    std::string path;
    bool keep = false;
    if (argc == 3 && std::strcmp(argv[1], "--keep") == 0) {
        path = argv[2];
        keep = true;
    } else {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/texload_peak_" + std::to_string(getpid()) + ".png";
    }
    uint64_t hash = 0;
    if (!WritePng(path, &hash)) {
        std::fprintf(stderr, "peak_memory: cannot write %s\n", path.c_str());
        return 1;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    long fileBytes = 0;
    if (f && std::fseek(f, 0, SEEK_END) == 0) fileBytes = std::ftell(f);
    if (f) std::fclose(f);

    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    const uint64_t floor = PeakOfChild(self, "idle", path.c_str(), hash);
    const uint64_t peak = PeakOfChild(self, "load", path.c_str(), hash);
    if (!keep) std::remove(path.c_str());
    if (!floor || !peak) return 1;

    uint64_t texture = 0;
    for (uint32_t level = 0; level < LEVELS; ++level) texture += uint64_t(SIZE >> level) * (SIZE >> level) * 4;
    const uint64_t decoded = uint64_t(SIZE) * SIZE * 4;
    std::printf("file                          %10.1f MiB\n", MiB(uint64_t(fileBytes)));
    std::printf("decoded image                 %10.1f MiB\n", MiB(decoded));
    std::printf("texture, %2u levels            %10.1f MiB\n", LEVELS, MiB(texture));
    std::printf("process set up, no load       %10.1f MiB\n", MiB(floor));
    std::printf("process loading the file      %10.1f MiB\n", MiB(peak));
    std::printf("ratio peak / (image + texture) %9.3f   (goal <= 1.15)\n", double(peak) / double(decoded + texture));
    return 0;
}
