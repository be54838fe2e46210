// The demo program itself under Xvfb: its window, what a screenshot of it shows, and how it
// ends (Escape, the window manager's close request, other keys, a missing or bad text.png).
// Skips when Xvfb, xdotool or xwd is not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_checks.h"

#ifdef TEXLOAD_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace {

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A child process's exit code, or NOT_ENDED while it still runs after the given number of
// polls (a deadline for a hung program, not a measurement).
constexpr int NOT_ENDED = 1000;
int WaitForExit(pid_t pid, int polls = 200) {
    for (int i = 0; i < polls; ++i) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? int(int8_t(WEXITSTATUS(status))) : -1000 - WTERMSIG(status);
        Pause(50);
    }
    return NOT_ENDED;
}

// Output of a shell command (stdout only).
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// An Xvfb server on a free display, for the whole test program.
class XServer {
public:
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            // -noreset: the server would otherwise restart, refusing connections for a moment,
            // each time its last client leaves.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return false;
        }
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        pollfd p = {fds[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The X picture of a window, as xwd writes it: a big-endian header, then the pixels in the
// image's byte order.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

bool ParseXwd(const std::string& data, Screenshot* shot) {
    if (data.size() < 100) return false;
    auto field = [&](int i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + 4 * i;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colors = field(19);
    const uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16);
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return false;
    if (redMask != 0xFF0000 || greenMask != 0xFF00 || blueMask != 0xFF) return false;
    const size_t start = size_t(headerSize) + size_t(colors) * 12;
    if (data.size() < start + size_t(bytesPerLine) * height) return false;
    shot->width = int(width);
    shot->height = int(height);
    shot->pixels.resize(size_t(width) * height);
    const size_t bytes = bitsPerPixel / 8;
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char* row = reinterpret_cast<const unsigned char*>(data.data()) + start + size_t(y) * bytesPerLine;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v = 0;
            for (size_t b = 0; b < bytes; ++b) {
                const uint32_t byte = row[x * bytes + b];
                v |= byteOrder == 0 ? byte << (8 * b) : byte << (8 * (bytes - 1 - b));
            }
            shot->pixels[size_t(y) * width + x] = v & 0xFFFFFF;
        }
    }
    return true;
}

class DemoWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("xwd")) {
            missing_ = "Xvfb, xdotool or xwd is not installed (scripts/setup.sh installs them)";
            return;
        }
        server_ = new XServer();
        if (!server_->Start()) missing_ = "Xvfb did not start";
#ifdef TEXLOAD_SANITIZED_BUILD
        // SDL loads X libraries at run time and unloads them at exit, so their allocations
        // show up as leaks of unknown modules that cannot be suppressed; and on the -2 path the
        // program ends without releasing what it made, as it should. The demo's own releases
        // are checked by DemoFrame through the device's counters.
        std::fprintf(stderr, "note: sanitized build: the demo program runs with leak checking off\n");
#endif
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!missing_.empty()) GTEST_SKIP() << missing_;
        char tmpl[] = "/tmp/glimmerpane-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder_ = tmpl;
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!folder_.empty()) {
            std::remove((folder_ + "/text.png").c_str());
            rmdir(folder_.c_str());
        }
    }

    void PutTexture(const std::string& contents) {
        std::ofstream(folder_ + "/text.png", std::ios::binary) << contents;
    }
    void PutProgramsTexture() {
        std::ifstream in(std::string(TEXLOAD_APP_DIR) + "/text.png", std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(data.empty());
        PutTexture(data);
    }

    // Starts the demo in the test's folder, on the test's X display.
    void StartDemo() {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder_.c_str()) != 0) _exit(126);
            setenv("DISPLAY", server_->Display().c_str(), 1);
#ifdef TEXLOAD_SANITIZED_BUILD
            // Address and undefined-behaviour checks stay on; leak checking does not work for
            // this program (see SetUpTestSuite).
            setenv("ASAN_OPTIONS", "detect_leaks=0:halt_on_error=1", 1);
#endif
            execl(GLIMMERPANE_PROGRAM, GLIMMERPANE_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
    }

    std::string Tool(const std::string& arguments) {
        return Shell("DISPLAY=" + server_->Display() + " " + arguments + " 2>/dev/null");
    }

    // The window titled "Glimmerpane 2", waited for; "" if it never appears.
    std::string FindWindow() {
        std::string id = Tool("timeout 20 xdotool search --sync --onlyvisible --name '^Glimmerpane 2$'");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id.substr(0, id.find('\n'));
    }

    bool Shoot(const std::string& window, Screenshot* shot) {
        return ParseXwd(Tool("xwd -silent -id " + window), shot);
    }

    // A screenshot once the program draws its frames: the clear colour in a corner and
    // something drawn at the quad's top-left vertex. (Before loading the texture the program
    // presents one cleared frame without the quad.)
    Screenshot FirstFrame(const std::string& window) {
        Screenshot shot;
        for (int i = 0; i < 200; ++i) {
            if (Shoot(window, &shot) && shot.width > 150 && shot.height > 50 && shot.At(5, 5) == 0x0000FF &&
                shot.At(150, 50) != 0x0000FF)
                return shot;
            Pause(50);
        }
        ADD_FAILURE() << "no frame was presented";
        return shot;
    }

    int End() {
        const int code = WaitForExit(pid_);
        if (code != NOT_ENDED) pid_ = -1;
        return code;
    }

    static XServer* server_;
    static std::string missing_;
    std::string folder_;
    pid_t pid_ = -1;
};

XServer* DemoWindow::server_ = nullptr;
std::string DemoWindow::missing_;

TEST_F(DemoWindow, ShowsTheModulatedTextureOnBlueAndEndsOnEscape) {
    PutProgramsTexture();
    StartDemo();
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "no window titled Glimmerpane 2";
    const Screenshot first = FirstFrame(window);
    // The client area: the outer 400 by 300 less the window frame.
    EXPECT_EQ(first.width, 390);
    EXPECT_EQ(first.height, 271);
    if (first.width == 390 && first.height == 271) {
        glimmerpane::test::CheckFrame([&](int x, int y) { return first.At(x, y); });
    }

    // Keys other than Escape change nothing: the program runs on, drawing the same frame.
    for (const char* key : {"a", "space", "Return", "F1", "Left"}) Tool(std::string("xdotool key --window ") + window + " " + key);
    Pause(300);
    ASSERT_EQ(WaitForExit(pid_, 1), NOT_ENDED) << "a key other than Escape ended the program";
    Screenshot later;
    ASSERT_TRUE(Shoot(window, &later));
    EXPECT_EQ(later.pixels, first.pixels);

    Tool("xdotool key --window " + window + " Escape");
    EXPECT_EQ(End(), 0);
}

#ifdef TEXLOAD_HAVE_X11
// What the window manager sends when the caption's close button or the system menu asks a
// window to close.
void SendCloseRequest(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
}

TEST_F(DemoWindow, CloseRequestEndsWithZero) {
    PutProgramsTexture();
    StartDemo();
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty());
    FirstFrame(window);
    SendCloseRequest(server_->Display(), std::stoul(window));
    EXPECT_EQ(End(), 0);
}

TEST_F(DemoWindow, WithoutAUsableTextureEndsWithMinusTwoAfterItsWindowAppeared) {
    struct Case {
        const char* name;
        bool present;
        std::string contents;
    };
    const Case cases[] = {
        {"no text.png", false, ""},
        {"a file no decoder accepts", true, "this is not an image file at all"},
        {"a truncated PNG", true, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((folder_ + "/text.png").c_str());
        if (c.present) PutTexture(c.contents);
        // Watch the screen's top-level windows from before the program starts, so that a
        // window that lives only briefly is still seen.
        Display* d = XOpenDisplay(server_->Display().c_str());
        ASSERT_NE(d, nullptr);
        XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
        XSync(d, False);
        StartDemo();
        EXPECT_EQ(End(), -2);
        XSync(d, False);
        bool mapped = false;
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify) mapped = true;
        }
        XCloseDisplay(d);
        EXPECT_TRUE(mapped) << "the program ended without showing its window";
    }
}
#endif

}  // namespace
