// Another terminal emulator as the judge of the screen mode: tmux replays
// the host's bytes as the log holds them, only their Telnet layer taken
// off, in a pane of the same size, resized where the log resizes it. Every
// screen written must be the whole of tmux's pane at that place, and, on
// the main screen, tmux's scroll-back must hold every line that went off
// the top, those left out as already shown included, in order. A session
// in a code page is given to tmux in UTF-8, each byte as iconv has it. The
// sessions are real ones, recorded by tests/screen/record.py.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "charset.h"
#include "files.h"
#include "iconv.h"
#include "screen.h"
#include "screen_log.h"
#include "telnet.h"
#include "utf8.h"

namespace {

using namespace quorvane;
using namespace quorvane::testing_screen;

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

// The VT100's line drawing set, which tmux keeps as the ASCII letters that
// stand for its characters (0x60 to 0x7E).
constexpr char32_t kLineDrawing[] = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
    0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
    0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

// A row of capture-pane -e as the person saw it: the attributes' control
// sequences left out, and the letters between SO and SI (tmux's mark for
// the line drawing set) as the characters they draw; no spaces at its end.
std::string Seen(const std::string& row)
{
    std::string out;
    bool drawing = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (c == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
            for (i += 2; i < row.size() && !(row[i] >= 0x40 && row[i] <= 0x7E); ++i) {
            }
        } else if (c == 0x0E || c == 0x0F) {
            drawing = c == 0x0E;
        } else if (drawing && c >= 0x60 && c <= 0x7E) {
            char utf[4];
            out.append(utf, static_cast<std::size_t>(Utf8(kLineDrawing[c - 0x60], utf) - utf));
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Lines as tmux keeps them in its scroll-back at a width: tmux wraps them
// again at every resize, each into rows of that many characters (these
// sessions have no wide ones), without the spaces at their ends.
std::vector<std::string> Wrapped(const std::vector<std::string>& lines, int width)
{
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
        std::size_t p = 0;
        do {
            std::size_t e = p;
            for (int k = 0; k < width && e < line.size(); ++k)
                for (++e; e < line.size() && (static_cast<unsigned char>(line[e]) & 0xC0) == 0x80; ++e) {
                }
            std::string row = line.substr(p, e - p);
            while (!row.empty() && row.back() == ' ')
                row.pop_back();
            rows.push_back(row);
            p = e;
        } while (p < line.size());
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

    std::vector<std::string> Screen()
    {
        std::vector<std::string> rows = Rows(Shell(Command("capture-pane -p -e -t oracle")));
        for (std::string& row : rows)
            row = Seen(row);
        return rows;
    }

    bool Alternate() { return Format("#{alternate_on}") == "1"; }

    std::vector<std::string> History()
    {
        const std::string n = Format("#{history_size}");
        if (n == "0")
            return {};
        std::vector<std::string> rows = Rows(Shell(Command("capture-pane -p -e -t oracle -S -" + n + " -E -1")));
        for (std::string& row : rows)
            row = Seen(row);
        return rows;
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

// The version of a tmux older than 3.2 (Debian 11 has 3.1c), or nothing:
// before 3.2 tmux cannot leave a cleared screen out of its scroll-back
// (scroll-on-clear), so its scroll-back is not one to hold the screen
// mode's lines to.
std::string TmuxTooOld()
{
    std::string v = Shell("tmux -V 2>/dev/null");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
        v.pop_back();
    int major = 0, minor = 0;
    if (std::sscanf(v.c_str(), "tmux %d.%d", &major, &minor) != 2)
        return "";  // "tmux next-3.6" and other builds from the newest source
    return major < 3 || (major == 3 && minor < 2) ? v : "";
}

// A session replayed through the screen mode's rooms as the conversion
// feeds them, keeping what was written and the window sizes, each with its
// place in the host's stream; and the host's bytes, their Telnet layer off.
struct Replay {
    std::string host;  // the host's stream
    ScreenSize start = kDefaultScreen;
    // In the order they happened: a screen or a line written (text) or a
    // window size (sized).
    struct Event {
        bool sized;
        ScreenSize size;
        Written text;
    };
    std::vector<Event> events;
};

// A window size, at its place in the host's stream, from the size before.
struct Sized {
    std::uint64_t at;
    ScreenSize from, to;
};

// What was written, in its order, with each window size put where it came:
// after what was written before its place, and after the screens taken at
// its place at the size before it.
std::vector<Replay::Event> Merged(const std::vector<Written>& seen, const std::vector<Sized>& sizes)
{
    std::vector<Replay::Event> events;
    std::size_t z = 0;
    for (const Written& w : seen) {
        for (; z < sizes.size(); ++z) {
            const Sized& s = sizes[z];
            const bool before = w.at < s.at || (w.at == s.at && w.screen && w.size.cols == s.from.cols &&
                                                 w.size.rows == s.from.rows);
            if (before)
                break;
            events.push_back({true, s.to, {}});
        }
        events.push_back({false, {}, w});
    }
    for (; z < sizes.size(); ++z)
        events.push_back({true, sizes[z].to, {}});
    return events;
}

Replay ReplayOf(const std::vector<Chunk>& reads, HostChars::Page page)
{
    Replay r;
    StringSink out;
    Memory memory(out);
    ScreenRecord text(out, memory);
    Watching record(text);
    ScreenText screen({}, page, record, memory);
    Telnet host, keys;
    std::vector<Sized> sizes;
    ScreenSize size = kDefaultScreen;
    for (const Chunk& c : reads) {
        const char* end = c.bytes.data() + c.bytes.size();
        std::string data(c.bytes.size(), '\0');
        if (c.marker != '>') {
            char* o = data.data();
            host.Strip(c.bytes.data(), end, o);
            r.host.append(data.data(), static_cast<std::size_t>(o - data.data()));
            screen.Host(c.bytes.data(), c.bytes.size());
            continue;
        }
        screen.Keys(c.bytes.data(), c.bytes.size());
        for (const char* p = c.bytes.data(); p < end;) {
            char* o = data.data();
            p = keys.Strip(p, end, o);
            if (!keys.sized)
                continue;
            const ScreenSize want = {keys.cols ? std::clamp(keys.cols, kMinScreen, kMaxScreen.cols) : size.cols,
                                     keys.rows ? std::clamp(keys.rows, kMinScreen, kMaxScreen.rows) : size.rows};
            if (want.cols == size.cols && want.rows == size.rows)
                continue;
            if (r.host.empty())
                r.start = want;
            else
                sizes.push_back({r.host.size(), size, want});
            size = want;
        }
    }
    screen.Finish();
    text.Flush();
    r.events = Merged(record.seen, sizes);
    return r;
}

// A recorded session, and the code page its host writes in (the name /e
// and iconv know it by), or none for UTF-8.
struct Session {
    const char* name;
    const char* option = nullptr;
    const char* iconv = nullptr;
};

// A session is shown in the test's name and messages by its name.
void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }

// The host's bytes in UTF-8, each one from 0x80 up as upper has it.
std::string InUtf8(std::string_view bytes, const std::vector<std::string>* upper)
{
    if (!upper)
        return std::string(bytes);
    std::string s;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        s += b < 0x80 ? std::string(1, c) : (*upper)[b - 0x80];
    }
    return s;
}

class Oracle : public testing::TestWithParam<Session> {};

TEST_P(Oracle, TmuxShowsEveryScreenAndScrollBack)
{
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so the screens are not checked against it (scripts/install-deps test installs it)";
    const std::string old = TmuxTooOld();
    if (!old.empty())
        GTEST_SKIP() << old << " has no scroll-on-clear (tmux 3.2 has it), so the screens are not checked against it";
    const Session& session = GetParam();
    const std::string log = testing_files::ReadFile(std::string(QUORVANE_DATA) + "/screen/" + session.name + ".log");
    ASSERT_FALSE(log.empty());
    std::vector<std::string> upper;
    if (session.iconv)
        upper = testing_iconv::IconvUpper(session.iconv);
    const Replay r = ReplayOf(ChunksOf(log), session.option ? UpperCodePoints(CharsetNamed(session.option)) : nullptr);
    ASSERT_FALSE(r.events.empty());
    const auto write = [&](std::string_view host) { return InUtf8(host, session.iconv ? &upper : nullptr); };

    Tmux tmux(r.start);
    ASSERT_TRUE(tmux.Ready());
    std::uint64_t given = 0;
    std::vector<std::string> scrolled;
    bool wrapped = false;  // the last line scrolled off goes on in the next
    int screens = 0;
    // The scroll-back, where the main screen is shown: the lines gone off
    // the top, each joined with the rows it wrapped into, as tmux wraps
    // them at the pane's width.
    int width = r.start.cols;
    const auto checkHistory = [&] {
        if (!tmux.Alternate()) {
            EXPECT_EQ(tmux.History(), Wrapped(scrolled, width));
        }
    };
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        const Replay::Event& e = r.events[i];
        if (!e.sized)
            at = e.text.at;
        ASSERT_GE(at, given);
        ASSERT_TRUE(tmux.Write(write(std::string_view(r.host).substr(given, at - given))));
        given = at;
        if (!e.sized && !e.text.screen) {
            if (wrapped)
                scrolled.back() += e.text.text;
            else
                scrolled.push_back(e.text.text);
            wrapped = e.text.wraps;
            continue;
        }
        SCOPED_TRACE(testing::Message() << session.name << ": event " << i << " at byte " << at);
        ASSERT_TRUE(tmux.Sync());
        if (e.sized) {
            ASSERT_TRUE(tmux.Resize(e.size));
            width = e.size.cols;
            continue;
        }
        ++screens;
        std::vector<std::string> shown = tmux.Screen();
        while (!shown.empty() && shown.back().empty())
            shown.pop_back();
        EXPECT_EQ(shown, Rows(std::string_view(e.text.text)));
        checkHistory();
    }
    ASSERT_TRUE(tmux.Write(write(std::string_view(r.host).substr(given))));
    ASSERT_TRUE(tmux.Sync());
    checkHistory();
    RecordProperty("screens", screens);
    std::printf("%s: %d screens and %zu scrolled lines checked against tmux\n", session.name, screens, scrolled.size());
}

INSTANTIATE_TEST_SUITE_P(Recorded, Oracle,
                         testing::Values(Session{"vim"}, Session{"less"}, Session{"progress"}, Session{"dialog"},
                                         Session{"vim_resized"}, Session{"vim_insert"}, Session{"man"}, Session{"top"},
                                         Session{"cp850", "850", "CP850"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
