// Another terminal emulator as the judge of the screen mode: tmux replays
// the bytes the screen mode gave its terminal, in a pane of the same size,
// resized where the log resized it. Wherever a screen was read, tmux's pane
// must show the same rows, and, on the main screen, tmux's scroll-back must
// hold the lines that scrolled off, in order. The sessions are real ones,
// recorded by tests/screen/record.py.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "screen.h"
#include "screen_log.h"

namespace {

using namespace quorvane;
using namespace quorvane::testing_screen;

// What the screen mode did, in order, and the bytes its terminal was given.
struct Event {
    enum Kind { kSized, kTaken, kScrolled } kind;
    std::uint64_t at;
    ScreenSize size;
    std::string text;
};

class Recorder : public ScreenWatch {
public:
    void Fed(const char* bytes, std::size_t n) override { fed.append(bytes, n); }
    void Sized(std::uint64_t at, ScreenSize size) override { events.push_back({Event::kSized, at, size, ""}); }
    void Taken(std::uint64_t at, std::string_view rows) override
    {
        events.push_back({Event::kTaken, at, {}, std::string(rows)});
    }
    void Scrolled(std::uint64_t at, std::string_view line, bool) override
    {
        events.push_back({Event::kScrolled, at, {}, std::string(line)});
    }
    std::string fed;
    std::vector<Event> events;
};

// The output of a shell command, and whether it succeeded.
std::string Shell(const std::string& command, bool* ok = nullptr)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (ok)
            *ok = false;
        return out;
    }
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int st = pclose(p);
    if (ok)
        *ok = st == 0;
    return out;
}

// What capture-pane writes, as rows: tmux cuts the spaces at their ends.
std::vector<std::string> Rows(const std::string& captured)
{
    std::vector<std::string> rows;
    for (std::size_t p = 0; p < captured.size();) {
        const std::size_t e = captured.find('\n', p);
        rows.push_back(captured.substr(p, e - p));
        p = e == std::string::npos ? captured.size() : e + 1;
    }
    return rows;
}

// A screen's text as the screen mode writes it, as rows.
std::vector<std::string> Rows(std::string_view text)
{
    std::vector<std::string> rows;
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t e = text.find("\r\n", p);
        rows.emplace_back(text.substr(p, e - p));
        p = e + 2;
    }
    return rows;
}

// A tmux server of the test's own, with one pane that copies a FIFO to its
// terminal untouched; what is written to the FIFO is what the pane shows.
class Tmux {
public:
    explicit Tmux(ScreenSize size)
    {
        char tmpl[] = "/tmp/quorvane-tmux-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        socket = "quorvane-oracle-" + std::to_string(getpid()) + "-" + dir.substr(dir.size() - 6);
        const std::string fifo = dir + "/bytes";
        if (mkfifo(fifo.c_str(), 0600) != 0)
            return;
        bool ok = false;
        Shell(Tmux::Command("start-server \\; set -g history-limit 1000000 \\; setw -g scroll-on-clear off \\; "
                            "new-session -d -s oracle -x " +
                            std::to_string(size.cols) + " -y " + std::to_string(size.rows) +
                            " 'stty raw -echo && exec cat " + fifo + "'"),
              &ok);
        if (ok)
            path = Format("#{socket_path}");
        // The FIFO opens once the pane's cat has it open too; a pane that
        // never starts fails the test instead of holding it up.
        for (int k = 0; ok && fd < 0 && k < 2000; ++k) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd >= 0)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    ~Tmux()
    {
        if (fd >= 0)
            close(fd);
        if (!socket.empty())
            Shell(Command("kill-server") + " 2>/dev/null");
        if (!path.empty())
            unlink(path.c_str());  // the server leaves its socket behind
        if (!dir.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
        }
    }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool Ready() const { return fd >= 0; }

    bool Write(std::string_view bytes)
    {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Waits until the pane has shown every byte written so far: a title set
    // after them has arrived.
    bool Sync()
    {
        const std::string mark = "quorvane-mark-" + std::to_string(++marks);
        return Write("\x1b]2;" + mark + "\x07") && Await("#{pane_title}", mark);
    }

    bool Resize(ScreenSize size)
    {
        const std::string want = std::to_string(size.cols) + "x" + std::to_string(size.rows);
        Shell(Command("resize-window -t oracle -x " + std::to_string(size.cols) + " -y " + std::to_string(size.rows)));
        return Await("#{pane_width}x#{pane_height}", want);
    }

    std::vector<std::string> Screen() { return Rows(Shell(Command("capture-pane -p -t oracle"))); }

    bool Alternate() { return Format("#{alternate_on}") == "1"; }

    std::vector<std::string> History()
    {
        const std::string n = Format("#{history_size}");
        if (n == "0")
            return {};
        return Rows(Shell(Command("capture-pane -p -t oracle -S -" + n + " -E -1")));
    }

private:
    std::string Command(const std::string& args) const { return "tmux -L " + socket + " -f /dev/null -u " + args; }

    std::string Format(const std::string& format)
    {
        std::string s = Shell(Command("display-message -p -t oracle '" + format + "'"));
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }

    bool Await(const std::string& format, const std::string& want)
    {
        for (int k = 0; k < 2000; ++k) {
            if (Format(format) == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::string dir, socket, path;
    int fd = -1;
    int marks = 0;
};

bool HaveTmux()
{
    bool ok = false;
    Shell("command -v tmux >/dev/null 2>&1", &ok);
    return ok;
}

class Oracle : public testing::TestWithParam<const char*> {};

TEST_P(Oracle, TmuxShowsEveryScreenAndScrollBack)
{
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so the screens are not checked against it (scripts/install-deps test installs it)";
    const std::string log = testing_files::ReadFile(std::string(QUORVANE_DATA) + "/screen/" + GetParam() + ".log");
    ASSERT_FALSE(log.empty());
    Recorder rec;
    ScreenHooks hooks;
    hooks.watch = &rec;
    ScreenOf(ChunksOf(log), {}, hooks);
    ASSERT_FALSE(rec.events.empty());
    ASSERT_EQ(rec.events[0].kind, Event::kSized);

    Tmux tmux(rec.events[0].size);
    ASSERT_TRUE(tmux.Ready());
    std::uint64_t given = 0;
    std::vector<std::string> scrolled;
    int screens = 0;
    // The scroll-back, where the main screen is shown.
    const auto checkHistory = [&] {
        if (!tmux.Alternate()) {
            EXPECT_EQ(tmux.History(), scrolled);
        }
    };
    for (std::size_t i = 1; i < rec.events.size(); ++i) {
        const Event& e = rec.events[i];
        ASSERT_GE(e.at, given);
        ASSERT_TRUE(tmux.Write(std::string_view(rec.fed).substr(given, e.at - given)));
        given = e.at;
        if (e.kind == Event::kScrolled) {
            scrolled.push_back(e.text);
            continue;
        }
        SCOPED_TRACE(testing::Message() << GetParam() << ": event " << i << " at byte " << e.at);
        ASSERT_TRUE(tmux.Sync());
        if (e.kind == Event::kSized) {
            ASSERT_TRUE(tmux.Resize(e.size));
            continue;
        }
        ++screens;
        std::vector<std::string> shown = tmux.Screen();
        while (!shown.empty() && shown.back().empty())
            shown.pop_back();
        EXPECT_EQ(shown, Rows(std::string_view(e.text)));
        checkHistory();
    }
    ASSERT_TRUE(tmux.Write(std::string_view(rec.fed).substr(given)));
    ASSERT_TRUE(tmux.Sync());
    checkHistory();
    RecordProperty("screens", screens);
    std::printf("%s: %d screens and %zu scrolled lines checked against tmux\n", GetParam(), screens, scrolled.size());
}

INSTANTIATE_TEST_SUITE_P(Recorded, Oracle, testing::Values("vim", "less", "progress", "dialog"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
