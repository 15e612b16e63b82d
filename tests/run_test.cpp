// Runs the built converter on fixture logs and checks every byte it writes
// to the output file and to standard error, and its exit status.
//
// QUORVANE_EXE names another build to run (quorvane.exe, say) and
// QUORVANE_WRAPPER a program to start it with (wine). Every file is named
// relative to the run's own folder, so the names mean the same to both. The
// Run and RunDir suites run under either; Faults needs the Linux build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "processors.h"
#include "iconv.h"
#include "in_memory.h"
#include "parallel.h"
#include "system.h"

namespace {

using quorvane::testing_files::ReadFile;
using quorvane::testing_files::WriteFile;
using quorvane::testing_processors::AllowedProcessors;

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string Data(const std::string& name) { return ReadFile(std::string(QUORVANE_DATA) + "/" + name); }

const char* Exe() { return std::getenv("QUORVANE_EXE") ? std::getenv("QUORVANE_EXE") : QUORVANE_BIN; }

// Writes all of text to fd; false when it could not.
bool WriteAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads from fd until it has want bytes, the other end closes, or seconds
// pass without a byte.
std::string ReadUpTo(int fd, std::size_t want, int seconds)
{
    std::string got;
    char buf[4096];
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) <= 0)
            break;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Reads from fd, a message at a time for a socket that keeps them apart,
// until the other end closes or seconds pass without a byte.
std::string ReadMessages(int fd, int seconds)
{
    std::string got;
    std::vector<char> buf(std::size_t(2) << 20);  // more than any one message can hold
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) <= 0)
            break;
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n <= 0)
            break;
        got.append(buf.data(), static_cast<std::size_t>(n));
    }
    return got;
}

// Waits until the run has nothing to do but wait (asleep in the system) or
// has ended; the run is not reaped.
void WaitUntilIdle(pid_t pid)
{
    for (;;) {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || name_end + 2 >= stat.size())
            return;
        const char state = stat[name_end + 2];
        if (state == 'S' || state == 'Z')
            return;
        usleep(1000);
    }
}

// A new terminal: the side a program reads and writes (slave), and the
// side that types into it and sees what it shows (master).
bool OpenTerminal(int& master, int& slave)
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return false;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return slave >= 0;
}

struct Result {
    int status;
    std::string err;
};

// How a run is started: what it gets for its standard streams, which of
// them are closed, its address space, and what goes into its environment.
struct Start {
    rlim_t vmem = 0;               // bytes of address space, 0 for no limit
    int in = -1, out = -1;         // descriptors to put on 0 and 1
    int err = -1;                  // a descriptor to put on 2, in place of the file
    std::vector<int> closed;       // standard descriptors to close
    std::vector<std::string> env;  // NAME=value
    bool rooted = false;           // the folder is the run's root, the program in it as /quorvane
    std::vector<int> cpus;         // the processors the run may use, when not all of the test's
};

// A folder of its own for each test, removed afterwards.
class RunDir : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/quorvane-run-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    std::string Path(const std::string& name) const { return dir + "/" + name; }
    void Put(const std::string& name, const std::string& bytes) const { WriteFile(Path(name), bytes); }
    std::string Get(const std::string& name) const { return ReadFile(Path(name)); }

    // Starts the converter in the folder with these arguments; standard
    // error goes to a file, unless it is to be closed. The descriptors
    // given for 0 and 1 must be close-on-exec, as all others the test
    // opens, so that the run holds no end of a pipe but its own.
    pid_t Spawn(const std::vector<std::string>& args, const Start& how = {}) const
    {
        std::vector<std::string> argv;
        if (const char* w = std::getenv("QUORVANE_WRAPPER"))
            argv.emplace_back(w);
        argv.emplace_back(how.rooted ? "/quorvane" : Exe());
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const std::string err = Path(".stderr");
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0 || chdir(dir.c_str()) != 0 || (how.rooted && chroot(".") != 0))
                _exit(120);
            close(fd);
            if ((how.in >= 0 && dup2(how.in, 0) < 0) || (how.out >= 0 && dup2(how.out, 1) < 0) ||
                (how.err >= 0 && dup2(how.err, 2) < 0))
                _exit(120);
            for (int k : how.closed)
                close(k);
            for (const std::string& e : how.env)
                putenv(const_cast<char*>(e.c_str()));
            if (how.vmem) {
                rlimit lim{how.vmem, how.vmem};
                setrlimit(RLIMIT_AS, &lim);
            }
            if (!how.cpus.empty()) {
                cpu_set_t set;
                CPU_ZERO(&set);
                for (int cpu : how.cpus)
                    CPU_SET(cpu, &set);
                if (sched_setaffinity(0, sizeof set, &set) != 0)
                    _exit(120);
            }
            execvp(cargv[0], cargv.data());
            _exit(121);
        }
        return pid;
    }

    Result Wait(pid_t pid) const
    {
        int st = 0;
        waitpid(pid, &st, 0);
        const std::string err = Path(".stderr");
        Result r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), ReadFile(err)};
        unlink(err.c_str());
        return r;
    }

    Result Run(const std::vector<std::string>& args, const Start& how = {}) const { return Wait(Spawn(args, how)); }

    std::string dir;
};

struct FixtureCase {
    const char* name;
    const char* log;                // fixture copied in as in.log
    std::vector<std::string> args;  // after the two file names
    const char* want;               // expected output file, or "" for an empty one
    int status;
    bool usage;                     // the usage text on stderr, else nothing
};

const FixtureCase kFixtures[] = {
    {"default", "session.log", {}, "session.txt", 0, false},
    {"keep_escapes", "session.log", {"/a"}, "session_a.txt", 0, false},
    {"line_feeds", "session.log", {"/c"}, "session_c.txt", 0, false},
    {"paragraphs", "session.log", {"/p"}, "session_p.txt", 0, false},
    {"paragraphs_with_c", "session.log", {"-P", "-c"}, "session_p.txt", 0, false},
    {"skip_incoming", "session.log", {"/i"}, "session_i.txt", 0, false},
    {"skip_keyboard", "session.log", {"/o"}, "session_o.txt", 0, false},
    {"emacs_example", "session.log", {"/o", "/c"}, "session_oc.txt", 0, false},
    {"any_delimiter_any_case", "session.log", {"xO", "-C"}, "session_oc.txt", 0, false},
    {"second_letter_only", "session.log", {"/ai"}, "session_a.txt", 0, false},
    {"c_twice", "session.log", {"/c", "/c"}, "session_c.txt", 0, false},
    {"both_directions_skipped", "session.log", {"/i", "/o"}, "", 0, false},
    {"road_of_one_line", "road.log", {}, "road.txt", 0, false},
    {"road_of_one_line_c", "road.log", {"/c"}, "road_c.txt", 0, false},
    {"empty_log", "", {}, "", 0, false},
    {"example_session", "../../examples/session.log", {}, "../../examples/session.txt", 0, false},
    {"example_session_a", "../../examples/session.log", {"/a"}, "../../examples/session_a.txt", 0, false},
    {"example_session_c", "../../examples/session.log", {"/c"}, "../../examples/session_c.txt", 0, false},
    {"example_session_p", "../../examples/session.log", {"/p"}, "../../examples/session_p.txt", 0, false},
    {"screen_editor", "screen/vim.log", {"/s"}, "screen/vim.txt", 0, false},
    {"screen_pager_resized", "screen/less.log", {"/s"}, "screen/less.txt", 0, false},
    {"screen_progress_bar", "screen/progress.log", {"/s"}, "screen/progress.txt", 0, false},
    {"screen_curses_menu", "screen/dialog.log", {"/s"}, "screen/dialog.txt", 0, false},
    {"screen_size_given", "screen/progress.log", {"/S40X10"}, "screen/progress_40x10.txt", 0, false},
    {"screen_ignores_a_c_p", "screen/progress.log", {"/a", "/s", "/c", "/p"}, "screen/progress.txt", 0, false},
    {"screen_skip_incoming", "screen/progress.log", {"/s", "/i"}, "", 0, false},
    {"screen_size_without_rows", "screen/progress.log", {"/s80"}, "", 0, true},
    {"screen_size_zero", "screen/progress.log", {"/s0x24"}, "", 0, true},
    {"screen_size_trailing", "screen/progress.log", {"/s80x24x"}, "", 0, true},
    {"cp850_line_without_charset", "charset/cp850.log", {"/c"}, "charset/cp850_c.txt", 0, false},
    {"cp850_line", "charset/cp850.log", {"/c", "/e850"}, "charset/cp850_e_c.txt", 0, false},
    {"charset_alone", "charset/session850.log", {"/e850"}, "charset/session850_e.txt", 0, false},
    {"charset_keep_escapes", "charset/session850.log", {"/e850", "/a"}, "charset/session850_ea.txt", 0, false},
    {"charset_skip_incoming", "charset/session850.log", {"/e850", "/i"}, "charset/session850_ei.txt", 0, false},
    {"charset_skip_keyboard", "charset/session850.log", {"/o", "/e850"}, "charset/session850_eo.txt", 0, false},
    {"charset_line_feeds", "charset/session850.log", {"/e850", "/c"}, "charset/session850_ec.txt", 0, false},
    {"charset_paragraphs", "charset/session850.log", {"-P", "-e850"}, "charset/session850_ep.txt", 0, false},
    {"charset_emacs_example", "charset/session850.log", {"/o", "/c", "/E850"}, "charset/session850_eoc.txt", 0, false},
    {"charset_without_it", "charset/session850.log", {"/c"}, "charset/session850_c.txt", 0, false},
    {"charset_the_last_one_counts", "charset/session850.log", {"/eutf8", "/c", "/e850"}, "charset/session850_ec.txt", 0, false},
    {"charset_utf8_with_stray_bytes", "charset/utf8.log", {"/eUTF8", "/c"}, "charset/utf8_e_c.txt", 0, false},
    {"charset_screen", "charset/cp850.log", {"/s", "/e850"}, "charset/cp850_e_s.txt", 0, false},
    {"charset_screen_without_it", "charset/cp850.log", {"/s"}, "charset/cp850_s.txt", 0, false},
    {"charset_screen_utf8_with_stray_bytes", "charset/utf8.log", {"/s"}, "charset/utf8_s.txt", 0, false},
    {"charset_name_missing", "charset/cp850.log", {"/e"}, "", 0, true},
    {"charset_name_unknown", "charset/cp850.log", {"/e999"}, "", 0, true},
    {"charset_name_apart", "charset/cp850.log", {"/e", "850"}, "", 0, true},
    {"charset_name_with_cp", "charset/cp850.log", {"/c", "/ecp850"}, "", 0, true},
    {"charset_utf_with_a_dash", "charset/cp850.log", {"/eutf-8"}, "", 0, true},
    {"charset_name_and_more", "charset/cp850.log", {"/e8501"}, "", 0, true},
    {"charset_name_and_space", "charset/cp850.log", {"/e850 "}, "", 0, true},
    {"charset_help", "charset/cp850.log", {"/e850", "/h"}, "", 0, true},
    {"help", "session.log", {"/h"}, "", 0, true},
    {"help_question", "session.log", {"-?"}, "", 0, true},
    {"unknown_option", "session.log", {"/x"}, "", 0, true},
    {"unknown_ends_before_rest", "session.log", {"/c", "/z", "/q"}, "", 0, true},
    {"lone_delimiter", "session.log", {"-"}, "", 0, true},
    {"empty_argument", "session.log", {""}, "", 0, true},
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

class Fixtures : public RunDir, public testing::WithParamInterface<FixtureCase> {};

TEST_P(Fixtures, OutputStderrAndStatus)
{
    const FixtureCase& c = GetParam();
    Put("in.log", *c.log ? Data(c.log) : "");
    Put("out.txt", "old text");
    std::vector<std::string> args = {"in.log", "out.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.usage ? Data("usage.txt") : "");
    ASSERT_TRUE(Exists(Path("out.txt")));
    EXPECT_EQ(Get("out.txt"), *c.want ? Data(c.want) : "");
    EXPECT_EQ(Get("in.log"), *c.log ? Data(c.log) : "") << "the log is never touched";
}

INSTANTIATE_TEST_SUITE_P(Run, Fixtures, testing::ValuesIn(kFixtures),
                         [](const auto& p) { return std::string(p.param.name); });

// Misuse found before the output is opened: no output file appears.
TEST_F(RunDir, MisuseBeforeOpening)
{
    const std::string usage = Data("usage.txt");
    Put("in.log", Data("session.log"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"no_arguments", {}, 1},
        {"one_name", {"in.log"}, 1},
        {"missing_input", {"nothing.log", "out.txt"}, 2},
        {"missing_input_with_help", {"nothing.log", "out.txt", "/h"}, 2},
        {"options_first_are_names", {"-o", "in.log", "out.txt"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, usage);
        EXPECT_FALSE(Exists(Path("out.txt")));
        EXPECT_FALSE(Exists(Path("in.log.txt")));
    }
}

// Each code page's letters and line drawing, all 128 of its bytes from
// 0x80 up, in common lines and in lines that go step by step: the text
// holds iconv's character for each, or nothing where the set has none
// (a byte it leaves undefined, a C1 control). Without /e there is none.
TEST_F(RunDir, EveryCodePageAsIconvHasIt)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string log;
    for (int row = 0x80; row <= 0xF0; row += 16) {
        std::string common = "<\t", plain = ">\t";
        for (int b = row; b < row + 16; ++b) {
            if (b > row && b % 4 == 0)
                common += ' ';
            for (std::string* s : {&common, &plain})
                *s += std::string(1, hex[b >> 4]) + hex[b & 15];
        }
        common.resize(2 + 39, ' ');  // the field's width, then the ASCII column
        log += common + "  ascii column\r\n" + plain + "\n<\t6F6B0D0A\r\n";
    }
    Put("in.log", log);
    Result r = Run({"in.log", "out.txt"});
    EXPECT_EQ(r.status, 0);
    std::string ascii;
    for (int row = 0; row < 8; ++row)
        ascii += "ok\r\r\n";
    EXPECT_EQ(Get("out.txt"), ascii);
    for (const quorvane::testing_iconv::SetName& set : quorvane::testing_iconv::kSetNames) {
        SCOPED_TRACE(set.option);
        const std::vector<std::string> chars = quorvane::testing_iconv::ExpectedUpper(set.iconv);
        std::string want;
        for (int row = 0; row < 128; row += 16) {
            for (int twice = 0; twice < 2; ++twice)
                for (int i = row; i < row + 16; ++i)
                    want += chars[static_cast<std::size_t>(i)];
            want += "ok\r\r\n";
        }
        r = Run({"in.log", "out.txt", std::string("/e") + set.option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Get("out.txt"), want);
    }
    // The one alias, in upper case.
    r = Run({"in.log", "out.txt", "/eLATIN1"});
    EXPECT_EQ(r.status, 0);
    const std::string latin1 = Get("out.txt");
    r = Run({"in.log", "out.txt", "/e8859-1"});
    EXPECT_EQ(Get("out.txt"), latin1);
}

// In screen mode a log whose host sends only ASCII makes the same screens
// whatever set /e names.
TEST_F(RunDir, ScreenModeTakesTheCharsetOption)
{
    Put("in.log", Data("../../examples/session.log"));
    Result r = Run({"in.log", "plain.txt", "/s"});
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(Get("plain.txt").empty());
    for (const char* option : {"/e850", "/eutf8", "/ekoi8-r"}) {
        SCOPED_TRACE(option);
        r = Run({"in.log", "out.txt", "/s", option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Get("out.txt"), Get("plain.txt"));
    }
}

// In screen mode each byte from 0x80 up is the character iconv has for it
// in the set /e names, and code page 437's where the set has none; in
// UTF-8, with /eutf8 or without /e, a byte that is no part of a character
// is code page 437's. No byte is lost and none is a control.
TEST_F(RunDir, EveryCodePageOnTheScreen)
{
    std::string host;
    for (int b = 0x80; b <= 0xFF; ++b) {
        host += static_cast<char>(b);
        if (b == 0xFF)
            host += '\xff';  // a Telnet IAC is doubled
        if (b % 16 == 15)
            host += "\r\n";
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string log;
    for (std::size_t at = 0; at < host.size(); at += 16) {
        log += "<\t";
        for (const char c : host.substr(at, 16))
            log += std::string(1, hex[static_cast<unsigned char>(c) >> 4]) + hex[c & 15];
        log += "\r\n";
    }
    Put("in.log", log);
    const std::vector<std::string> cp437 = quorvane::testing_iconv::ExpectedUpper("CP437");
    const auto screen = [](const std::vector<std::string>& chars, const std::vector<std::string>& fallback) {
        std::string want = "\f\r\n";
        for (std::size_t i = 0; i < 128; ++i)
            want += (chars[i].empty() ? fallback[i] : chars[i]) + (i % 16 == 15 ? "\r\n" : "");
        return want;
    };
    for (const std::vector<std::string>& args : {std::vector<std::string>{"in.log", "out.txt", "/s"},
                                                 std::vector<std::string>{"in.log", "out.txt", "/s", "/eutf8"}}) {
        SCOPED_TRACE(args.size());
        Result r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Get("out.txt"), screen(cp437, cp437));
    }
    for (const quorvane::testing_iconv::SetName& set : quorvane::testing_iconv::kSetNames) {
        SCOPED_TRACE(set.option);
        Result r = Run({"in.log", "out.txt", "/s", std::string("/e") + set.option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Get("out.txt"), screen(quorvane::testing_iconv::ExpectedUpper(set.iconv), cp437));
    }
}

// The first two arguments are file names whatever they look like.
TEST_F(RunDir, DashIsAnOrdinaryFileName)
{
    Put("-", Data("session.log"));
    Result r = Run({"-", "-o", "/o"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Get("-o"), Data("session_o.txt")) << "-o is the output file, /o the option";
    EXPECT_EQ(Get("-"), Data("session.log"));
}

// Opening the output empties it, so an output that is the log by any name
// is refused before it is emptied.
TEST_F(RunDir, OutputThatIsTheLogIsRefused)
{
    const std::string log = Data("session.log");
    Put("in.log", log);
    ASSERT_EQ(link(Path("in.log").c_str(), Path("hard.log").c_str()), 0);
    ASSERT_EQ(symlink("in.log", Path("soft.log").c_str()), 0);
    for (const char* out : {"in.log", "./in.log", "hard.log", "soft.log"}) {
        SCOPED_TRACE(out);
        Result r = Run({"in.log", out, "/c"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, Data("usage.txt"));
        EXPECT_EQ(Get("in.log"), log);
    }
}

// File names are opened as they are spelt, outside any code page too: a
// name that differs from another only in a letter with a mark names
// another file.
TEST_F(RunDir, NamesOutsideTheCodePage)
{
    Put("\xce\xa9mega.log", Data("session.log"));
    Put("atarget.txt", "keep me");
    Result r = Run({"\xce\xa9mega.log", "\xc4\x81target.txt", "/c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Get("\xc4\x81target.txt"), Data("session_c.txt"));
    EXPECT_EQ(Get("atarget.txt"), "keep me");
}

// A failed write is never reported as success: not for a text that fits in
// one write, nor for one that needs many.
TEST_F(RunDir, FullDiskIsReported)
{
    Put("small.log", Data("session.log"));
    std::string big;
    while (big.size() < (6u << 20))
        big += "<\t48656C6C 6F20776F 726C640D 0A\r\n";
    Put("big.log", big);
    for (const char* log : {"small.log", "big.log"}) {
        SCOPED_TRACE(log);
        Result r = Run({log, "/dev/full"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(RunDir, InputOrOutputNotAFile)
{
    const std::string usage = Data("usage.txt");
    Put("in.log", Data("session.log"));
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    Result r = Run({"folder", "out.txt"});
    EXPECT_EQ(r.status, 2) << "a directory is not a log";
    EXPECT_EQ(r.err, usage);
    EXPECT_FALSE(Exists(Path("out.txt")));
    r = Run({"in.log", "folder"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, usage);
    r = Run({"in.log", "no/such/folder/out.txt"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, usage);
}

// A log on disk big enough for the threads gives the text of one thread,
// whatever its shape at the regions' edges; so does the Windows build.
TEST_F(RunDir, BigLogsOnThreads)
{
    std::string lines;
    for (int i = 0; lines.size() < (12u << 20); ++i)
        lines += i % 3 ? "<\t48656C6C 6F0D0A21 1B5B324A\tHello..!\r\n" : ">\t6C730D00\r\n";
    const std::size_t mid = lines.size() / 2 + 7;
    const struct {
        const char* name;
        std::string log;
    } cases[] = {
        {"common_lines", lines},
        {"long_line_across_blocks",
         lines.substr(0, mid) + "<\t" + std::string(3u << 20, '4') + "\n" + lines.substr(mid)},
        {"ctrl_z_in_the_middle", lines.substr(0, mid) + "\x1a" + lines.substr(mid)},
        {"one_line_without_lf", "<\t" + std::string(12u << 20, '5')},
        {"crs_around_the_lfs", lines.substr(0, mid) + std::string(300, '\r') + "\n\r\n\r" + lines.substr(mid)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put("in.log", c.log);
        for (const char* opt : {"/-", "/c"}) {
            SCOPED_TRACE(opt);
            std::vector<std::string> args = {"in.log", "out.txt"};
            quorvane::Flags flags;
            if (opt[1] == 'c') {
                args.emplace_back(opt);
                flags.CRetLFeed = 1;
            }
            const Result r = Run(args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(Get("out.txt") ==
                        quorvane::Convert(quorvane::ChosenEngine(), c.log, flags, quorvane::kBlock, ~std::size_t(0), 1))
                << "the text differs";
        }
    }
}

// The faults below need the Linux build: pipes, sockets, terminals, limits
// on memory and a library preloaded into the run.
class Faults : public RunDir {};

// A pseudo-terminal, both its ends close-on-exec: the test reads what the
// run writes to the other end.
struct Pty {
    int master = -1, slave = -1;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty()
    {
        for (int fd : {master, slave})
            if (fd >= 0)
                close(fd);
    }
    // Everything written to the terminal, once no one holds its other end.
    std::string Drain()
    {
        close(slave);
        slave = -1;
        std::string s;
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
            s.append(buf, static_cast<std::size_t>(n));
        return s;
    }
};

// True when what a terminal was shown ends with its last line erased:
// spaces over it, the cursor back at its start, and no line end anywhere.
bool ErasedAtTheEnd(const std::string& shown)
{
    const std::size_t last = shown.size() < 2 ? std::string::npos : shown.rfind('\r', shown.size() - 2);
    return last != std::string::npos && shown.back() == '\r' && shown.size() - last > 2 &&
           shown.substr(last + 1, shown.size() - last - 2).find_first_not_of(' ') == std::string::npos &&
           shown.find('\n') == std::string::npos;
}

// A run that goes on for more than a second: the log comes through a pipe
// in two halves, 1.5 s apart (or, late, all of it after 1.5 s). With
// standard error a terminal the text does not go to, one line tells how
// far the run is, rewritten in place, and is erased at the end, a failed
// one's too; elsewhere, and in a run of less than a second, nothing shows,
// and the text is the same.
TEST_F(Faults, ProgressOnATerminalOnly)
{
    const std::string log = Data("session.log");
    const auto slowRun = [&](Start how, const std::vector<std::string>& args, bool late = false) {
        int feed[2];
        EXPECT_EQ(pipe2(feed, O_CLOEXEC), 0);
        how.in = feed[0];
        const pid_t pid = Spawn(args, how);
        close(feed[0]);
        if (!late) {
            EXPECT_EQ(write(feed[1], log.data(), log.size()), static_cast<ssize_t>(log.size()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(write(feed[1], log.data(), log.size()), static_cast<ssize_t>(log.size()));
        if (late) {
            EXPECT_EQ(write(feed[1], log.data(), log.size()), static_cast<ssize_t>(log.size()));
        }
        close(feed[1]);
        return Wait(pid);
    };
    Put("twice.log", log + log);
    Result r = Run({"twice.log", "want.txt", "/c"});
    ASSERT_EQ(r.status, 0);
    const std::string want = Get("want.txt");

    {
        Pty tty;
        ASSERT_GE(tty.slave, 0);
        Start how;
        how.err = tty.slave;
        r = slowRun(how, {"/dev/stdin", "out.txt", "/c"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Get("out.txt"), want);
        const std::string shown = tty.Drain();
        EXPECT_EQ(shown.compare(0, 11, "\rquorvane: "), 0) << shown;
        EXPECT_NE(shown.find(" MiB read, "), std::string::npos) << shown;
        EXPECT_NE(shown.find(" MiB/s"), std::string::npos) << shown;
        EXPECT_TRUE(ErasedAtTheEnd(shown)) << shown;
    }
    {
        // A write that fails after the line is shown: erased, then the status.
        Pty tty;
        ASSERT_GE(tty.slave, 0);
        Start how;
        how.err = tty.slave;
        r = slowRun(how, {"/dev/stdin", "/dev/full", "/c"}, true);
        EXPECT_EQ(r.status, 255);
        const std::string shown = tty.Drain();
        EXPECT_EQ(shown.compare(0, 11, "\rquorvane: "), 0) << shown;
        EXPECT_TRUE(ErasedAtTheEnd(shown)) << shown;
    }
    {
        // A run of less than a second shows nothing.
        Pty tty;
        ASSERT_GE(tty.slave, 0);
        Start how;
        how.err = tty.slave;
        r = Run({"twice.log", "out.txt", "/c"}, how);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Get("out.txt"), want);
        EXPECT_EQ(tty.Drain(), "");
    }
    {
        // Standard error a file: nothing but the status.
        r = slowRun({}, {"/dev/stdin", "out.txt", "/c"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Get("out.txt"), want);
    }
    {
        // The text on the same terminal: only the text shows there.
        Pty tty;
        ASSERT_GE(tty.slave, 0);
        Start how;
        how.err = tty.slave;
        how.out = tty.slave;
        std::string shown;
        std::thread reader([&] {
            char buf[4096];
            for (ssize_t n; (n = read(tty.master, buf, sizeof buf)) > 0;)
                shown.append(buf, static_cast<std::size_t>(n));
        });
        r = slowRun(how, {"/dev/stdin", "/dev/stdout", "/c"});
        EXPECT_EQ(r.status, 0);
        close(tty.slave);
        tty.slave = -1;
        reader.join();
        EXPECT_EQ(shown.find("quorvane: "), std::string::npos);
        EXPECT_NE(shown.find("login: guest"), std::string::npos);
    }
}


// Two runs on one standard input: the first leaves it where it stopped
// reading, as one thread does, which reads the log a block at a time: at
// the log's end, or at the end of the block the Ctrl-Z that ended it is
// in, and never past the end. A line appended between the runs is read by
// the second, which converts what comes after.
TEST_F(Faults, StandardInputLeftWhereTheRunStoppedReading)
{
    std::string lines;
    while (lines.size() < (12u << 20))
        lines += "<\t48656C6C 6F0D0A21\r\n";
    const std::size_t block = quorvane::kBlock;
    const std::string appended = "<\t42\n";
    const struct {
        const char* name;
        std::string log;
        std::size_t left_at;  // where the first run leaves standard input
    } cases[] = {
        {"small_log", lines.substr(0, 3 * block), 3 * block},
        {"big_log", lines, lines.size()},
        {"ctrl_z_in_the_third_block", lines.substr(0, 5 * block / 2) + "\x1a" + lines.substr(5 * block / 2), 3 * block},
        {"ctrl_z_in_the_last_block", lines + "\x1a" + "<\t41\n", lines.size() + 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put("in.log", c.log);
        const std::string cmd = "cd '" + dir + "' && { '" + Exe() + "' /dev/stdin a.txt; echo $? > status; printf '" +
                                "<\\t42\\n' >> in.log; '" + Exe() + "' /dev/stdin b.txt; echo $? >> status; } < in.log";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(Get("status"), "0\n0\n");
        ASSERT_EQ(Get("in.log"), c.log + appended);
        const quorvane::Flags flags;
        EXPECT_TRUE(Get("a.txt") == quorvane::Convert(c.log, flags)) << "the first text differs";
        const std::string second = Get("b.txt");
        EXPECT_TRUE(second == quorvane::Convert(c.log.substr(c.left_at) + appended, flags))
            << "the second text differs: " << second.size() << " bytes";
    }
}

// The guard compares the two files once both are open, so no change of a
// link between them, however timed, lets the log be emptied.
TEST_F(Faults, SameFileGuardCannotBeRaced)
{
    const std::string log = Data("session.log");
    Put("in.log", log);
    Put("other.txt", "");
    ASSERT_EQ(symlink("in.log", Path("to-log").c_str()), 0);
    ASSERT_EQ(symlink("other.txt", Path("to-other").c_str()), 0);
    // Swaps what "link" points to, back and forth, each time at once, until
    // the runs are over.
    struct Flipper {
        std::atomic<bool> done{false};
        std::thread thread;
        ~Flipper()
        {
            done = true;
            thread.join();
        }
    } flipper;
    ASSERT_EQ(symlink("other.txt", Path("link").c_str()), 0);
    flipper.thread = std::thread([&] {
        for (unsigned k = 0; !flipper.done; ++k) {
            const std::string tmp = Path("flip" + std::to_string(k % 2));
            if (link(Path(k % 2 ? "to-log" : "to-other").c_str(), tmp.c_str()) == 0)
                (void)rename(tmp.c_str(), Path("link").c_str());
        }
    });
    int refused = 0;
    for (int run = 0; run < 400; ++run) {
        const Result r = Run({"in.log", "link"});
        EXPECT_TRUE(r.status == 0 || r.status == 3) << r.status;
        refused += r.status == 3;
        ASSERT_EQ(Get("in.log"), log) << "run " << run << " changed the log";
    }
    EXPECT_GT(refused, 0) << "the link never pointed at the log while a run looked";
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Writes two new files, a and then b, until they agree in their times, as
// files written within one tick of the clock do; false when they never did.
bool Twins(const std::string& a, const std::string& in_a, const std::string& b, const std::string& in_b)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        unlink(a.c_str());
        unlink(b.c_str());
        WriteFile(a, in_a);
        WriteFile(b, in_b);
        struct stat x, y;
        if (stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && SameTime(x.st_mtim, y.st_mtim) &&
            SameTime(x.st_ctim, y.st_ctim))
            return true;
    }
    return false;
}

// Through an overlay file system one file has two names that give
// different device and inode numbers: the merged view of a file and the
// file itself in the upper layer, or in the lower one until it is copied
// up. The text is written over the log by neither; a file that only has the
// log's bytes and times is another file, and is written.
TEST_F(Faults, OverlayNamesOfTheLog)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "an overlay mount needs root";
    // The mounts go with this process's own view of them, whatever happens.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
    for (const char* d : {"lower", "upper", "work", "merged"})
        ASSERT_EQ(mkdir(Path(d).c_str(), 0700), 0);
    const std::string log = Data("session.log");
    for (const char* f : {"lower/a.log", "lower/c.log", "lower/d.log", "upper/b.log"})
        Put(f, log);
    // A copy with the log's bytes and modification time; its change time is
    // the log's only if made in the same tick of the clock, which it is not.
    Put("upper/copy.log", log);
    struct stat st, copy;
    ASSERT_EQ(stat(Path("upper/b.log").c_str(), &st), 0);
    for (;;) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, Path("upper/copy.log").c_str(), times, 0), 0);
        ASSERT_EQ(stat(Path("upper/copy.log").c_str(), &copy), 0);
        if (!SameTime(copy.st_ctim, st.st_ctim))
            break;
        usleep(1000);
    }
    // Files written one after the other mostly fall within one tick of the
    // clock and then agree in their times: two of the same size, with other
    // bytes, and two empty ones.
    std::string other = log;
    other.back() = '.';
    const bool twins = Twins(Path("upper/t1.log"), log, Path("upper/t2.log"), other) &&
                       Twins(Path("upper/e1.log"), "", Path("upper/e2.log"), "");
    const std::string opts = "lowerdir=" + Path("lower") + ",upperdir=" + Path("upper") + ",workdir=" + Path("work");
    if (mount("overlay", Path("merged").c_str(), "overlay", 0, opts.c_str()) != 0)
        GTEST_SKIP() << "no overlay mount here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{Path("merged")};
    // d.log is copied up: its merged view keeps the lower file's inode number.
    const int up = open(Path("merged/d.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(up, 0);
    close(up);
    const struct {
        const char* name;
        const char* log;
        const char* out;
        int status;
    } cases[] = {
        {"merged_log_upper_output", "merged/b.log", "upper/b.log", 3},
        {"upper_log_merged_output", "upper/b.log", "merged/b.log", 3},
        {"merged_log_lower_output", "merged/a.log", "lower/a.log", 3},
        {"copied_up_log_upper_output", "merged/d.log", "upper/d.log", 3},
        {"upper_output_of_a_copied_up_log", "upper/d.log", "merged/d.log", 3},
        {"lower_log_merged_output_is_copied_up", "lower/c.log", "merged/c.log", 0},
        {"copy_with_the_logs_bytes_and_times", "merged/b.log", "upper/copy.log", 0},
        {"twin_with_other_bytes", "merged/t1.log", "upper/t2.log", 0},
        {"empty_log_and_an_empty_twin", "merged/e1.log", "upper/e2.log", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!twins && std::strstr(c.name, "twin")) {
            std::printf("%s: no two files written within one tick of the clock here\n", c.name);
            continue;
        }
        const std::string before = Get(c.log);
        const Result r = Run({c.log, c.out, "/c"}, {});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.status ? Data("usage.txt") : "");
        EXPECT_EQ(Get(c.log), before) << "the log was changed";
        if (c.status == 0) {
            EXPECT_EQ(Get(c.out), before.empty() ? "" : Data("session_c.txt"));
        }
    }
}

// A standard descriptor that is closed when the run starts must not become
// the output file, which would then receive the messages.
TEST_F(Faults, ClosedStandardDescriptors)
{
    Put("in.log", Data("session.log"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<int> closed;
        int status;
        std::string text;
    } cases[] = {
        {"read_error_0_and_2_closed", {"/proc/self/mem", "o.txt"}, {0, 2}, 5, ""},
        {"help_1_and_2_closed", {"in.log", "o.txt", "/h"}, {1, 2}, 0, ""},
        {"help_2_closed", {"in.log", "o.txt", "/h"}, {2}, 0, ""},
        {"all_closed", {"in.log", "o.txt", "/c"}, {0, 1, 2}, 0, Data("session_c.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start how;
        how.closed = c.closed;
        const Result r = Run(c.args, how);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(Get("o.txt"), c.text);
        unlink(Path("o.txt").c_str());
    }
}

// /dev/stdin and /dev/stdout work when they are sockets, which cannot be
// opened by name.
TEST_F(Faults, SocketsAsStdinAndStdout)
{
    int in[2], out[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out), 0);
    Start how;
    how.in = in[1];
    how.out = out[1];
    const pid_t pid = Spawn({"/dev/stdin", "/dev/stdout", "/c"}, how);
    close(in[1]);
    close(out[1]);
    ASSERT_TRUE(WriteAll(in[0], Data("session.log")));
    shutdown(in[0], SHUT_WR);
    const std::string text = ReadUpTo(out[0], ~std::size_t(0), 20);
    const Result r = Wait(pid);
    close(in[0]);
    close(out[0]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(text, Data("session_c.txt"));
}

// A socket in non-blocking mode, which the run shares with whoever started
// it, has nothing to give until the log comes in: the run waits for it, and
// leaves the socket's mode as it found it.
TEST_F(Faults, NonBlockingSocketsAsStdin)
{
    for (const int type : {SOCK_STREAM, SOCK_SEQPACKET}) {
        SCOPED_TRACE(type == SOCK_STREAM ? "stream" : "seqpacket");
        int in[2], out[2];
        ASSERT_EQ(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, in), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(fcntl(in[1], F_SETFL, O_NONBLOCK), 0);
        ASSERT_TRUE(WriteAll(in[0], "<\t48690D0A\r\n"));
        Start how;
        how.in = in[1];
        how.out = out[1];
        const pid_t pid = Spawn({"/dev/stdin", "/dev/stdout"}, how);
        close(out[1]);
        EXPECT_EQ(ReadUpTo(out[0], 5, 20), "Hi\r\r\n");
        WaitUntilIdle(pid);  // the first line is read, and the socket is empty
        ASSERT_TRUE(WriteAll(in[0], "<\t4F4B0D0A\r\n"));
        shutdown(in[0], SHUT_WR);
        EXPECT_EQ(ReadUpTo(out[0], ~std::size_t(0), 20), "OK\r\r\n");
        const Result r = Wait(pid);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(fcntl(in[1], F_GETFL) & O_NONBLOCK, 0) << "the socket's mode was changed";
        close(in[0]);
        close(in[1]);
        close(out[0]);
    }
}

// A socket as standard output may take the text only as fast as its reader
// makes room (non-blocking mode), or only in messages up to a size
// (SOCK_SEQPACKET): the run waits, or writes smaller pieces, and every byte
// arrives, in order.
TEST_F(Faults, SocketsAsStdoutThatTakeLess)
{
    std::string log;
    while (log.size() < (4u << 20))
        log += "<\t48656C6C 6F20776F 726C640D 0A\r\n";
    Put("in.log", log);
    const std::string all = quorvane::Convert(log, quorvane::Flags{});
    const struct {
        const char* name;
        int type;
        bool nonblocking;
    } cases[] = {
        {"nonblocking_stream", SOCK_STREAM, true},
        {"seqpacket", SOCK_SEQPACKET, false},
        {"nonblocking_seqpacket", SOCK_SEQPACKET, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int out[2];
        ASSERT_EQ(socketpair(AF_UNIX, c.type | SOCK_CLOEXEC, 0, out), 0);
        if (c.nonblocking) {
            ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
        }
        Start how;
        how.out = out[1];
        const pid_t pid = Spawn({"in.log", "/dev/stdout"}, how);
        close(out[1]);
        WaitUntilIdle(pid);  // the socket is full before its reader takes a byte
        const std::string text = ReadMessages(out[0], 20);
        close(out[0]);
        const Result r = Wait(pid);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(text == all) << text.size() << " of " << all.size() << " bytes";
    }
}

// A name of the file that standard output already has open (/dev/stdout
// after ">> journal", or after "(echo HEADER; ...) > f") writes the text
// where standard output stands, in its mode, and keeps what is there; what
// the shell writes after the run comes after the text. Another name is
// created or emptied as always.
TEST_F(Faults, OutputNamedAsStandardOutputKeepsWhatIsThere)
{
    Put("in.log", Data("session.log"));
    const std::string text = Data("session_c.txt");
    const struct {
        const char* name;
        int mode;             // how standard output holds j.txt, beside O_WRONLY
        const char* output;   // the name given for the text
        bool through_stdout;  // the text goes into j.txt, else into other.txt
    } cases[] = {
        {"dev_stdout_appending", O_APPEND, "/dev/stdout", true},
        {"dev_stdout_after_header", 0, "/dev/stdout", true},
        {"dev_fd_1_appending", O_APPEND, "/dev/fd/1", true},
        {"own_name_appending", O_APPEND, "j.txt", true},
        {"own_name_after_header", 0, "j.txt", true},
        {"other_name_emptied", O_APPEND, "other.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put("other.txt", "old text");
        const int fd = open(Path("j.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | c.mode, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WriteAll(fd, "HEADER\n"));
        Start how;
        how.out = fd;
        const Result r = Run({"in.log", c.output, "/c"}, how);
        ASSERT_TRUE(WriteAll(fd, "FOOTER\n"));
        close(fd);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Get("j.txt"), "HEADER\n" + std::string(c.through_stdout ? text : "") + "FOOTER\n");
        EXPECT_EQ(Get("other.txt"), c.through_stdout ? "old text" : text);
    }
}

// A log named as the file that standard input already has open for reading
// is read from where standard input stands: what the shell has read of it
// before the run is not read again. Standard input open only for writing
// cannot read it: the name opens the log anew, from its start.
TEST_F(Faults, LogNamedAsStandardInputIsReadWhereItStands)
{
    const std::string skipped = "<\t58580D0A\r\n";  // "XX", read by the shell before the run
    Put("in.log", skipped + Data("session.log"));
    const struct {
        const char* name;
        int mode;         // how standard input holds in.log
        const char* log;  // the name given for the log
        bool from_start;
    } cases[] = {
        {"dev_stdin", O_RDONLY, "/dev/stdin", false},
        {"own_name", O_RDONLY, "in.log", false},
        {"dev_stdin_open_for_both", O_RDWR, "/dev/stdin", false},
        {"dev_stdin_open_only_for_writing", O_WRONLY, "/dev/stdin", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = open(Path("in.log").c_str(), c.mode | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(lseek(fd, off_t(skipped.size()), SEEK_SET), off_t(skipped.size()));
        Start how;
        how.in = fd;
        const Result r = Run({c.log, "out.txt", "/c"}, how);
        close(fd);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Get("out.txt"), (c.from_start ? "XX\r\n" : "") + Data("session_c.txt"));
    }
}

// A log and a text that are one file through standard input or output are
// refused, as by any other names, and the file is left as it was.
TEST_F(Faults, StandardStreamsOnTheLogAreRefused)
{
    const std::string log = Data("session.log");
    Put("in.log", log);
    const struct {
        const char* name;
        int in, out;  // how standard input and output hold the log, or -1
        std::vector<std::string> args;
    } cases[] = {
        {"stdin_and_stdout", O_RDONLY, O_WRONLY | O_APPEND, {"/dev/stdin", "/dev/stdout"}},
        {"stdin_and_stdout_one_opening", O_RDWR, O_RDWR, {"/dev/stdin", "/dev/stdout"}},
        {"log_named_stdout_appending", -1, O_WRONLY | O_APPEND, {"in.log", "/dev/stdout"}},
        {"stdin_named_output", O_RDONLY, -1, {"/dev/stdin", "in.log"}},
        {"stdin_named_as_both", O_RDWR, -1, {"/dev/stdin", "/dev/stdin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start how;
        if (c.in >= 0)
            how.in = open(Path("in.log").c_str(), c.in | O_CLOEXEC);
        if (c.out == c.in)
            how.out = how.in;
        else if (c.out >= 0)
            how.out = open(Path("in.log").c_str(), c.out | O_CLOEXEC);
        ASSERT_EQ(how.in < 0, c.in < 0);
        ASSERT_EQ(how.out < 0, c.out < 0);
        const Result r = Run(c.args, how);
        if (how.in >= 0)
            close(how.in);
        if (how.out >= 0 && how.out != how.in)
            close(how.out);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, Data("usage.txt"));
        EXPECT_EQ(Get("in.log"), log);
    }
}

// At a terminal, one Ctrl-D at the start of a line ends the log.
TEST_F(Faults, OneCtrlDEndsTheLogAtATerminal)
{
    int master, slave;
    ASSERT_TRUE(OpenTerminal(master, slave));
    Start how;
    how.in = slave;
    const pid_t pid = Spawn({"/dev/stdin", "out.txt"}, how);
    close(slave);
    ASSERT_TRUE(WriteAll(master, "<\t4869\n\x04"));
    int st = 0;
    for (int tenth = 0; tenth < 100 && waitpid(pid, &st, WNOHANG) == 0; ++tenth)
        usleep(100000);
    if (waitpid(pid, &st, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        close(master);
        FAIL() << "still reading after one Ctrl-D";
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(Get("out.txt"), "Hi");
}

// A terminal named as both the log and the text is no file to be written
// over: the run goes ahead.
TEST_F(Faults, TerminalNamedTwice)
{
    int master, slave;
    ASSERT_TRUE(OpenTerminal(master, slave));
    Start how;
    how.in = slave;
    how.out = slave;
    const pid_t pid = Spawn({"/dev/stdin", "/dev/stdout", "/c"}, how);
    close(slave);
    ASSERT_TRUE(WriteAll(master, "<\t4F4B0D0A\n\x04"));
    const std::string seen = ReadUpTo(master, 64, 10);
    close(master);
    const Result r = Wait(pid);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The terminal echoes the line typed, and puts a CR of its own before
    // each LF it shows.
    EXPECT_EQ(seen, "<\t4F4B0D0A\r\nOK\r\r\n");
}

// The text of a log line read from a pipe goes out while the pipe stays
// open: the second line is sent only once the first one's text is back.
TEST_F(Faults, TextAppearsAsTheLogComesIn)
{
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Start how;
    how.in = in[0];
    how.out = out[1];
    const pid_t pid = Spawn({"/dev/stdin", "/dev/stdout"}, how);
    close(in[0]);
    close(out[1]);
    ASSERT_TRUE(WriteAll(in[1], "<\t48690D0A\r\n"));
    EXPECT_EQ(ReadUpTo(out[0], 5, 20), "Hi\r\r\n");
    ASSERT_TRUE(WriteAll(in[1], "<\t4F4B0D0A\r\n"));
    EXPECT_EQ(ReadUpTo(out[0], 5, 20), "OK\r\r\n");
    close(in[1]);
    EXPECT_EQ(ReadUpTo(out[0], 1, 20), "");
    EXPECT_EQ(Wait(pid).status, 0);
    close(out[0]);
}

#ifndef QUORVANE_SANITIZED  // a sanitized build needs far more address space, and preloads its own allocator

// A log of any size converts in the same few MiB: here a log of 48 MiB in
// an address space of 24 MiB, the program itself included.
TEST_F(Faults, MemoryDoesNotGrowWithTheLog)
{
    std::string big;
    const std::string line = "<\t48656C6C 6F2C2077 6F726C64 210D0A1B\t" + std::string(16, '.') + "\r\n";
    while (big.size() < (48u << 20))
        big += line;
    Put("big.log", big);
    Start how;
    how.vmem = rlim_t(24) << 20;
    const Result r = Run({"big.log", "out.txt"}, how);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Get("out.txt") == quorvane::Convert(big, quorvane::Flags{})) << "the text differs";
}

// Under every limit of the address space, from one that the program cannot
// start in to one where it converts, the run either converts the log or
// gives "Out of Memory !" and status 4 with the output empty.
TEST_F(Faults, EveryMemoryLimit)
{
    Put("in.log", Data("session.log"));
    int converted = 0, exhausted = 0;
    for (rlim_t kib = 1024; kib <= 16384; kib += 32) {
        SCOPED_TRACE(testing::Message() << kib << " KiB");
        Start how;
        how.vmem = kib << 10;
        const Result r = Run({"in.log", "out.txt"}, how);
        if (r.status == 0) {
            ++converted;
            EXPECT_EQ(Get("out.txt"), Data("session.txt"));
            EXPECT_EQ(r.err, "");
        } else if (r.status == 4) {
            ++exhausted;
            EXPECT_EQ(Get("out.txt"), "");
            EXPECT_EQ(r.err, "Out of Memory !\r\n");
        } else {
            // The program never started: the system could not load it.
            EXPECT_TRUE(r.status == 121 || r.status == 127 || r.status == 128 + SIGSEGV) << r.status << " " << r.err;
            EXPECT_FALSE(Exists(Path("out.txt")));
        }
        unlink(Path("out.txt").c_str());
    }
    EXPECT_GT(converted, 0);
    EXPECT_GT(exhausted, 0);
}

// Every allocation the run makes, made to fail in turn: each run converts
// the log or gives "Out of Memory !" and status 4 with the output empty.
TEST_F(Faults, EveryAllocationFails)
{
    Put("in.log", Data("session.log"));
    const std::string counts = Path("counts");
    Start how;
    how.env = {"LD_PRELOAD=" QUORVANE_SHIM, "QUORVANE_COUNTS=" + counts};
    ASSERT_EQ(Run({"in.log", "out.txt"}, how).status, 0);
    long allocs = 0, reads = 0;
    ASSERT_EQ(std::sscanf(ReadFile(counts).c_str(), "%ld %ld", &allocs, &reads), 2);
    ASSERT_GT(allocs, 0);
    int exhausted = 0;
    for (long n = 1; n <= allocs; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << allocs);
        Start fail = how;
        fail.env.push_back("QUORVANE_FAIL_ALLOC=" + std::to_string(n));
        const Result r = Run({"in.log", "out.txt"}, fail);
        if (r.status == 4) {
            ++exhausted;
            EXPECT_EQ(r.err, "Out of Memory !\r\n");
            EXPECT_EQ(Get("out.txt"), "");
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(Get("out.txt"), Data("session.txt"));
        }
    }
    EXPECT_GT(exhausted, 0);
}

// The run starts a thread for each processor it may use, its own among
// them: on one processor none, on two one. A log of one line keeps to one
// thread however many there are.
TEST_F(Faults, ThreadsForTheProcessorsTheRunMayUse)
{
    std::string lines;
    while (lines.size() < (12u << 20))
        lines += "<\t48656C6C 6F0D0A21\r\n";
    const std::vector<int> allowed = AllowedProcessors();
    ASSERT_FALSE(allowed.empty());
    const unsigned quota = quorvane::QuotaProcessors("/sys/fs/cgroup", "/proc/self/cgroup");
    const auto usable = [&](std::size_t cpus) { return unsigned(quota && quota < cpus ? quota : cpus); };
    const struct {
        const char* name;
        std::string log;
        std::size_t cpus;  // the first of those the test may use
        long threads;      // the threads started beside the run's own
    } cases[] = {
        {"one_processor", lines, 1, 0},
        {"two_processors", lines, 2, long(quorvane::ThreadsFor(lines.size(), quorvane::kBlock, usable(2))) - 1},
        {"all_processors", lines, allowed.size(),
         long(quorvane::ThreadsFor(lines.size(), quorvane::kBlock, usable(allowed.size()))) - 1},
        {"one_line_on_all_processors", "<\t" + std::string(12u << 20, '4'), allowed.size(), 0},
    };
    for (const auto& c : cases) {
        if (c.cpus > allowed.size())
            continue;
        SCOPED_TRACE(c.name);
        Put("in.log", c.log);
        const std::string counts = Path("counts");
        Start how;
        how.cpus.assign(allowed.begin(), allowed.begin() + static_cast<long>(c.cpus));
        how.env = {"LD_PRELOAD=" QUORVANE_SHIM, "QUORVANE_COUNTS=" + counts};
        const Result r = Run({"in.log", "out.txt"}, how);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(Get("out.txt") == quorvane::Convert(c.log, quorvane::Flags{})) << "the text differs";
        long allocs = 0, reads = 0, threads = -1;
        ASSERT_EQ(std::sscanf(ReadFile(counts).c_str(), "%ld %ld %ld", &allocs, &reads, &threads), 3);
        EXPECT_EQ(threads, c.threads);
    }
}

// A read error takes back only what this run wrote: a file given on
// standard output goes back to the size it had when the run began, so what
// was there before stays, whether the text was appended to it or written
// over it in place.
TEST_F(Faults, ReadErrorTakesBackOnlyThisRun)
{
    std::string log;
    while (log.size() < (3u << 20))
        log += "<\t48656C6C 6F0D0A21\r\n";
    Put("in.log", log);
    const std::string all = quorvane::Convert(log, quorvane::Flags{});
    const struct {
        const char* name;
        int mode;            // how standard output holds j.txt
        std::string there;   // what j.txt holds when the run starts
        off_t at;            // where standard output stands in it
        std::string kept;    // what j.txt holds after the run
    } cases[] = {
        {"appending", O_WRONLY | O_APPEND, "journal\n", 0, "journal\n"},
        {"after_header", O_WRONLY, "HEADER\n", 7, "HEADER\n"},
        {"in_place_from_the_start", O_RDWR, "0123456789", 0, all.substr(0, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put("j.txt", c.there);
        const int fd = open(Path("j.txt").c_str(), c.mode | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(lseek(fd, c.at, SEEK_SET), c.at);
        Start how;
        how.out = fd;
        how.env = {"LD_PRELOAD=" QUORVANE_SHIM, "QUORVANE_FAIL_READ=2"};
        const Result r = Run({"in.log", "/dev/stdout"}, how);
        close(fd);
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.err, "Read Error !\r\n");
        EXPECT_EQ(Get("j.txt"), c.kept);
    }
}

// Makes the folder a root that holds the program, the fault library and
// the libraries they load, and nothing else: no /dev, no /proc.
bool MakeRoot(const std::string& dir)
{
    const std::string cmd = "cd '" + dir + "' && cp '" + Exe() + "' quorvane && cp '" QUORVANE_SHIM "' faults.so && " +
                            "for f in $(ldd quorvane faults.so | grep -o '/[^ ]*'); do " +
                            "cp -L --parents \"$f\" . || exit 1; done";
    return std::system(cmd.c_str()) == 0;
}

// True when a process can make dir its root here.
bool CanChroot(const std::string& dir)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(chroot(dir.c_str()) == 0 ? 0 : 1);
    int st = 0;
    return waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Where there is no /dev/null (a small container or root), the standard
// descriptors closed at the start stay closed, and neither the text nor the
// log takes their place: what goes to standard error goes nowhere.
TEST_F(Faults, ClosedStandardDescriptorsWithoutDevNull)
{
    if (geteuid() != 0 || !CanChroot(dir))
        GTEST_SKIP() << "a root without /dev/null needs chroot, which only root may call";
    ASSERT_TRUE(MakeRoot(dir));
    Put("in.log", Data("session.log"));
    const std::string shim = "LD_PRELOAD=/faults.so";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<int> closed;
        std::vector<std::string> env;
        int status;
        std::string text;
    } cases[] = {
        {"help_0_and_2_closed", {"in.log", "o.txt", "/h"}, {0, 2}, {}, 0, ""},
        {"help_1_and_2_closed", {"in.log", "o.txt", "/h"}, {1, 2}, {}, 0, ""},
        {"read_error_0_and_2_closed", {"in.log", "o.txt"}, {0, 2}, {shim, "QUORVANE_FAIL_READ=1"}, 5, ""},
        {"out_of_memory_0_and_2_closed", {"in.log", "o.txt"}, {0, 2}, {shim, "QUORVANE_FAIL_ALLOC=1"}, 4, ""},
        {"converts_0_and_2_closed", {"in.log", "o.txt", "/c"}, {0, 2}, {}, 0, Data("session_c.txt")},
        {"converts_all_closed", {"in.log", "o.txt", "/c"}, {0, 1, 2}, {}, 0, Data("session_c.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start how;
        how.rooted = true;
        how.closed = c.closed;
        how.env = c.env;
        const Result r = Run(c.args, how);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(Get("o.txt"), c.text);
        EXPECT_EQ(Get("in.log"), Data("session.log"));
        unlink(Path("o.txt").c_str());
    }
}

// A read that fails half-way: "Read Error !" and status 5. A file that was
// being written is emptied again; what went into a pipe has gone, and only
// the status tells.
TEST_F(Faults, ReadErrorHalfWay)
{
    std::string log;
    while (log.size() < (3u << 20))
        log += "<\t48656C6C 6F0D0A21\r\n";
    Put("in.log", log);
    Start how;
    how.env = {"LD_PRELOAD=" QUORVANE_SHIM, "QUORVANE_FAIL_READ=2"};
    Put("out.txt", "old text");
    Result r = Run({"in.log", "out.txt"}, how);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "Read Error !\r\n");
    EXPECT_EQ(Get("out.txt"), "");

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    how.out = out[1];
    const pid_t pid = Spawn({"in.log", "/dev/stdout"}, how);
    close(out[1]);
    const std::string text = ReadUpTo(out[0], ~std::size_t(0), 20);
    close(out[0]);
    r = Wait(pid);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "Read Error !\r\n");
    const std::string all = quorvane::Convert(log, quorvane::Flags{});
    EXPECT_GT(text.size(), 0u) << "the text of the first block went out";
    EXPECT_LT(text.size(), all.size());
    EXPECT_EQ(text, all.substr(0, text.size()));
}

#endif

// Logs from a connection nobody controlled: each converts, exactly as the
// in-memory conversion does, and the text holds only what text may hold.
TEST_F(Faults, HostileLogs)
{
    std::mt19937 rng(11);
    std::string random(3u << 20, '\0');
    for (char& c : random)
        c = static_cast<char>(rng());
    const struct {
        const char* name;
        std::string log;
    } cases[] = {
        {"one_line_of_10_mb", "<\t" + std::string(10u << 20, '1')},
        {"only_zero_bytes", std::string(1u << 20, '\0')},
        {"only_crs", std::string(1u << 20, '\r')},
        {"only_tabs", std::string(1u << 20, '\t')},
        {"only_ctrl_z", std::string(1u << 20, '\x1a')},
        {"random_bytes", random},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put("in.log", c.log);
        for (const char* opt : {"/-", "/p", "/a"}) {
            SCOPED_TRACE(opt);
            std::vector<std::string> args = {"in.log", "out.txt"};
            quorvane::Flags flags;
            if (opt[1] == 'p') {
                args.emplace_back(opt);
                flags.FormatPara = flags.CRetLFeed = 1;
            } else if (opt[1] == 'a') {
                args.emplace_back(opt);
                flags.StripAnsi = 0;
            }
            Result r = Run(args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            const std::string text = Get("out.txt");
            EXPECT_TRUE(text == quorvane::Convert(c.log, flags)) << "the text differs";
            for (unsigned char b : text)
                ASSERT_TRUE(b == '\r' || b == '\n' || b == '\f' || (b >= 0x20 && b <= 0x7e)) << int(b);
        }
    }
}

// A pipe has no size and cannot seek: the text through /dev/stdin and
// /dev/stdout is the text from and to files.
TEST_F(Faults, PipesThroughStdinAndStdout)
{
    Put("in.log", Data("session.log"));
    const std::vector<std::vector<std::string>> options = {{}, {"/c"}, {"/p"}, {"/o", "/a"}};
    for (const auto& opts : options) {
        std::vector<std::string> args = {"in.log", "file.txt"};
        std::string joined;
        for (const auto& o : opts) {
            args.push_back(o);
            joined += " " + o;
        }
        SCOPED_TRACE(joined);
        ASSERT_EQ(Run(args).status, 0);
        const std::string cmd = "cd '" + dir + "' && cat in.log | { '" + Exe() + "' /dev/stdin /dev/stdout" +
                                joined + "; echo $? > status; } | cat > pipe.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(Get("status"), "0\n");
        EXPECT_EQ(Get("pipe.txt"), Get("file.txt"));
    }
}

}  // namespace
