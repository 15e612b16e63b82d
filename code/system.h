// The files of a run: the log opened for reading, the text file opened for
// writing, and the end of a run, as each system does them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert.h"

namespace quorvane {

// File names as the system gives them: on Windows as UTF-16, so that a name
// outside the ANSI code page opens the file it names and no other.
#ifdef _WIN32
using NameChar = wchar_t;
#define QUORVANE_ENTRY wmain  // the program's entry point, which is given the command line as NameChar
#else
using NameChar = char;
#define QUORVANE_ENTRY main
#endif

// At start-up: each of the standard descriptors 0, 1 and 2 that is closed
// gets the null device, so that no file opened later takes its number and
// receives what is meant for standard error. Where there is no null device,
// they stay closed, and the files are opened above them.
void KeepStandardStreams();

// Writes n bytes to standard error, as they are.
void WriteError(const char* p, std::size_t n);
// True when standard error is a terminal.
bool ErrorIsTerminal();

// The processors the run may use: those its affinity lets it run on, and
// no more than its CPU quota allows, at least one.
unsigned UsableProcessors();

// The processors a cgroup v2 CPU quota lets the run use: the least quota
// (cpu.max, its time over its period, rounded up) of the run's cgroup and
// of each cgroup above it, under root, the cgroups named by the file
// cgroups (/proc/self/cgroup); 0 when none of them sets one.
unsigned QuotaProcessors(const char* root, const char* cgroups);

enum class Opened { kOk, kFailed, kNoMemory, kSameFile };

// Which object an open file is, and of what kind, for the guard that keeps
// the text from being written over the log.
struct FileId {
    enum Kind { kOther, kRegular, kBlockDevice, kStream };  // kStream: a FIFO, a socket or a character device
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    Kind kind = kOther;
    bool known = false;
};

// True when writing to out would write over the log: they are one object,
// and not a stream, which reading and writing share without harm (a
// terminal named twice).
constexpr bool WouldOverwrite(const FileId& log, const FileId& out)
{
    return log.known && out.known && log.volume == out.volume && log.index == out.index && out.kind != FileId::kStream;
}

class LogFile final : public LogSource {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens the log for reading; a directory is no log. A name of the file
    // that standard input holds reads it from where standard input stands.
    Opened Open(const NameChar* name);
    long Read(char* buf, std::size_t cap) override;
    // A regular file is read at its places too, counted from where it stood
    // when it was opened.
    bool Size(std::uint64_t& size) override;
    long ReadAt(char* buf, std::size_t cap, std::uint64_t at) override;
    void SkipTo(std::uint64_t at) override;
    // The log has been read by then: a failed close loses nothing.
    void Close();
    const FileId& Id() const { return id; }

private:
    friend class TextFile;  // which compares the two open files
    int fd = -1;
    FileId id;
    std::int64_t start = -1;  // where a regular file stood when it was opened
#ifdef _WIN32
    // Where Read goes on in a regular file, counted from start: Windows
    // moves the file's own pointer at every read at a place, so a regular
    // file is read at places throughout.
    std::uint64_t next = 0;
#endif
};

class TextFile final : public TextSink {
public:
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Opens the text file for writing, creating it if it is missing. It is
    // opened without being emptied, compared with the log that is open, and
    // emptied only when it is another file: no name or link, and no change
    // of a link between the two, can make it empty the log. A name of the
    // file that standard output holds is not emptied: the text is written
    // where standard output stands.
    Opened Open(const NameChar* name, const LogFile& log);
    bool Write(const char* p, std::size_t n) override;
    // Takes a file back to the size it had when the run began to write it:
    // empty, or what standard output held before. What went to a pipe or a
    // terminal has gone.
    void Discard() override;
    // True when the file was closed without an error.
    bool Close();
    // True when the text goes to a terminal.
    bool IsTerminal() const;

private:
    int fd = -1;
    FileId id;
    std::int64_t kept = 0;  // the size a regular file had when the run began to write it
};

}  // namespace quorvane
