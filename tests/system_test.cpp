// The guard that keeps the text from being written over the log: which pairs
// of open files it refuses.
#include <gtest/gtest.h>

#include "system.h"

using namespace quorvane;

namespace {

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
    const FileId log = Id(1, 7, FileId::kRegular);
    const struct {
        const char* name;
        FileId log, out;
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

}  // namespace
