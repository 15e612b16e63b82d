// The guard that keeps the text from being written over the log: which pairs
// of open files it refuses.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files.h"
#include "processors.h"
#include "system.h"

using namespace quorvane;
using quorvane::testing_files::WriteFile;
using quorvane::testing_processors::AllowedProcessors;

namespace {

// Marks the id as known, so a row built with it is judged on its volume, index and kind. The rows
// for unknown files use a plain FileId{} instead.
FileId Id(std::uint64_t volume, std::uint64_t index, FileId::Kind kind)
{
    FileId id;
    id.volume = volume;
    id.index = index;
    id.kind = kind;
    id.known = true;
    return id;
}

TEST(WouldOverwrite, Table)
{
    // The regular file that the rows vary one field at a time: index 8 or volume 2 makes it
    // another file, and the pair is let through.
    const FileId log = Id(1, 7, FileId::kRegular);
    const struct {
        const char* name;
        FileId log, out;
        // Being the same file isn't enough: a stream with equal ids on both sides, such as a
        // terminal, must be allowed, while a block device is refused.
        bool refused;
    } cases[] = {
        {"same_file", log, log, true},
        {"same_block_device", Id(1, 9, FileId::kBlockDevice), Id(1, 9, FileId::kBlockDevice), true},
        {"same_terminal", Id(1, 3, FileId::kStream), Id(1, 3, FileId::kStream), false},
        {"other_file", log, Id(1, 8, FileId::kRegular), false},
        {"same_index_other_volume", log, Id(2, 7, FileId::kRegular), false},
        {"unknown_log", FileId{}, log, false},
        {"unknown_output", log, FileId{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WouldOverwrite(c.log, c.out), c.refused);
    }
}

// The quota of a cgroup tree made in a folder of its own: the list of the
// run's cgroups and the cpu.max files of the tree.
TEST(QuotaProcessors, Table)
{
    const struct {
        const char* name;
        const char* cgroups;  // what /proc/self/cgroup says
        // Paths are relative to the root of the tree, without a leading slash.
        std::vector<std::pair<std::string, std::string>> files;
        // Quota divided by period, rounded up, taking the least on the way from the root to the
        // cgroup: 5, 2 and 4 processors give 2, and 150000 over 100000 gives 2. Zero means that no
        // usable quota was found.
        unsigned cpus;
    } cases[] = {
        {"no_quota", "0::/a/b\n", {{"a/b/cpu.max", "max 100000\n"}}, 0},
        {"whole_processors", "0::/a/b\n", {{"a/b/cpu.max", "200000 100000\n"}}, 2},
        {"part_of_one_is_one", "0::/a\n", {{"a/cpu.max", "1000 100000\n"}}, 1},
        {"one_and_a_half_is_two", "0::/a\n", {{"a/cpu.max", "150000 100000\n"}}, 2},
        {"just_over_one_is_two", "0::/a\n", {{"a/cpu.max", "100001 100000\n"}}, 2},
        {"a_cgroup_above_sets_it", "0::/a/b\n", {{"a/cpu.max", "300000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}}, 3},
        {"least_of_the_tree",
         "0::/a/b/c\n",
         {{"a/cpu.max", "500000 100000\n"}, {"a/b/cpu.max", "200000 100000\n"}, {"a/b/c/cpu.max", "400000 100000\n"}},
         2},
        {"own_below_those_above",
         "0::/a/b\n",
         {{"a/cpu.max", "500000 100000\n"}, {"a/b/cpu.max", "100000 100000\n"}},
         1},
        {"root_of_a_namespace", "0::/\n", {{"cpu.max", "300000 100000\n"}}, 3},
        {"other_hierarchies_first",
         "12:cpu,cpuacct:/x\n1:name=systemd:/y\n0::/a\n",
         {{"a/cpu.max", "100000 100000\n"}},
         1},
        {"only_other_hierarchies", "12:cpu,cpuacct:/a\n1:name=systemd:/a\n", {{"a/cpu.max", "100000 100000\n"}}, 0},
        {"last_line_without_lf", "1:name=systemd:/y\n0::/a", {{"a/cpu.max", "200000 100000"}}, 2},
        {"no_cpu_max", "0::/a\n", {}, 0},
        {"not_a_number", "0::/a\n", {{"a/cpu.max", "lots 100000\n"}}, 0},
        {"no_period", "0::/a\n", {{"a/cpu.max", "100000\n"}}, 0},
        {"zero_quota", "0::/a\n", {{"a/cpu.max", "0 100000\n"}}, 0},
        {"zero_period", "0::/a\n", {{"a/cpu.max", "100000 0\n"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // mkdtemp writes the final name into this array, so it must be writable and start afresh
        // for each case.
        char tmpl[] = "/tmp/quorvane-cgroup-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string root = tmpl;
        for (const auto& [path, text] : c.files) {
            // Keeps the path up to its last slash: "a/b/cpu.max" gives "a/b/". For a bare
            // "cpu.max" rfind returns npos, and adding 1 wraps to 0, which leaves the root itself.
            const std::string dir = root + "/" + path.substr(0, path.rfind('/') + 1);
            ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
            WriteFile(root + "/" + path, text);
        }
        WriteFile(root + "/cgroups", c.cgroups);
        // Nothing creates "tree", so the list is readable but no cpu.max is found under that root.
        EXPECT_EQ(QuotaProcessors((root + "/tree").c_str(), (root + "/cgroups").c_str()), 0u) << "no tree there";
        EXPECT_EQ(QuotaProcessors(root.c_str(), (root + "/cgroups").c_str()), c.cpus);
        EXPECT_EQ(QuotaProcessors(root.c_str(), (root + "/missing").c_str()), 0u) << "no list of cgroups";
        // Reached only if no ASSERT failed, since a failed one returns from the test and leaves
        // the folder behind.
        EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
}

// The processors a thread may run on are those of its affinity, and no
// more than the quota lets the run use.
TEST(UsableProcessors, Affinity)
{
    const std::vector<int> allowed = AllowedProcessors();
    ASSERT_FALSE(allowed.empty());
    const unsigned quota = QuotaProcessors("/sys/fs/cgroup", "/proc/self/cgroup");
    for (std::size_t n : {std::size_t(1), std::size_t(2), allowed.size()}) {
        // With a single allowed processor the size 2 is skipped, as allowed[1] would be out of
        // range.
        if (n > allowed.size())
            continue;
        SCOPED_TRACE(n);
        // Stays 0 if the affinity can't be set, which then fails the check below, as n is at least
        // 1.
        unsigned got = 0;
        // Pid 0 means the calling thread, so a thread of its own keeps the narrowed mask away from
        // the test's thread and later sizes. The join comes before got is read.
        std::thread([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t i = 0; i < n; ++i)
                CPU_SET(allowed[i], &some);
            if (sched_setaffinity(0, sizeof some, &some) == 0)
                got = UsableProcessors();
        }).join();
        // The smaller of the two, with a quota of 0 counting as none: quota 2 and n 8 give 2,
        // quota 0 and n 8 give 8.
        EXPECT_EQ(got, quota && quota < n ? quota : n);
    }
}

}  // namespace
