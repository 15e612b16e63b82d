// Runs the built converter on fixture logs and checks every byte it writes
// to the output file and to standard error, and its exit status.
//
// QUORVANE_EXE names another build to run (quorvane.exe, say) and
// QUORVANE_WRAPPER a program to start it with (wine). Every file is named
// relative to the run's own folder, so the names mean the same to both.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string Data(const std::string& name) { return ReadFile(std::string(QUORVANE_DATA) + "/" + name); }

struct Result {
    int status;
    std::string err;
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

    // Runs the converter in the folder with these arguments; stderr is kept.
    // A non-zero vmem limits the address space of the run, in bytes.
    Result Run(const std::vector<std::string>& args, rlim_t vmem = 0) const
    {
        std::vector<std::string> argv;
        if (const char* w = std::getenv("QUORVANE_WRAPPER"))
            argv.emplace_back(w);
        const char* exe = std::getenv("QUORVANE_EXE");
        argv.emplace_back(exe ? exe : QUORVANE_BIN);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const std::string err = Path(".stderr");
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0 || chdir(dir.c_str()) != 0)
                _exit(120);
            if (vmem) {
                rlimit lim{vmem, vmem};
                setrlimit(RLIMIT_AS, &lim);
            }
            execvp(cargv[0], cargv.data());
            _exit(121);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        Result r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), ReadFile(err)};
        unlink(err.c_str());
        return r;
    }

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
                         [](const auto& info) { return std::string(info.param.name); });

// Misuse found before the output is opened: no output file appears.
TEST_F(RunDir, MisuseBeforeOpening)
{
    const std::string usage = Data("usage.txt");
    Put("in.log", Data("session.log"));
    struct {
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

// Opening the output empties it, so an output that is the log by any name is
// refused before anything is opened for writing.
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

// The faults below need a Linux build: /dev/full, a limited address space,
// pipes through /dev/stdin.
class Faults : public RunDir {};

TEST_F(Faults, InputOrOutputNotAFile)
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

// A failed write is never reported as success: a small text fails when the
// output is closed, a large one at a write.
TEST_F(Faults, FullDiskIsReported)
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

#ifndef QUORVANE_SANITIZED  // a sanitized build cannot start in a small address space
TEST_F(Faults, MemoryExhaustedLeavesOutputEmpty)
{
    std::string big;
    const std::string line = "<\t41424344 45464748 494A4B4C 4D4E4F50\t" + std::string(16, '.') + "\r\n";
    while (big.size() < (192u << 20))
        big += line;
    Put("big.log", big);
    big.clear();
    Result r = Run({"big.log", "out.txt"}, rlim_t(48) << 20);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "Out of Memory !\r\n");
    ASSERT_TRUE(Exists(Path("out.txt")));
    EXPECT_EQ(Get("out.txt"), "");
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
    struct {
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
            EXPECT_EQ(text, quorvane::Convert(c.log, flags));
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
    const char* exe = std::getenv("QUORVANE_EXE") ? std::getenv("QUORVANE_EXE") : QUORVANE_BIN;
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
        const std::string cmd = "cd '" + dir + "' && cat in.log | { '" + exe + "' /dev/stdin /dev/stdout" +
                                joined + "; echo $? > status; } | cat > pipe.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(Get("status"), "0\n");
        EXPECT_EQ(Get("pipe.txt"), Get("file.txt"));
    }
}

}  // namespace
