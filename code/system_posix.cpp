// The files of a run on a POSIX system, through their descriptors: every
// read and every write is seen as it happens, and a failed one is reported.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sched.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system.h"

namespace quorvane {

namespace {

FileId IdOf(const struct stat& st)
{
    FileId id;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    id.kind = S_ISREG(st.st_mode)   ? FileId::kRegular
              : S_ISBLK(st.st_mode) ? FileId::kBlockDevice
              : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) ? FileId::kStream
                                                                                      : FileId::kOther;
    id.known = true;
    return id;
}

bool IdOf(int fd, FileId& id)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    id = IdOf(st);
    return true;
}

// A socket cannot be opened by a name such as /dev/stdin (ENXIO): when the
// name is one of the standard descriptors, a duplicate of it is used.
int OpenStandard(const char* name)
{
    struct stat named, st;
    if (stat(name, &named) != 0)
        return -1;
    for (int fd = 0; fd < 3; ++fd)
        if (fstat(fd, &st) == 0 && st.st_dev == named.st_dev && st.st_ino == named.st_ino)
            return fcntl(fd, F_DUPFD_CLOEXEC, 3);
    errno = ENXIO;
    return -1;
}

// Closes fd and gives a copy of from above the standard descriptors in its
// place, or -1.
int ReplaceWith(int fd, int from)
{
    const int copy = fcntl(from, F_DUPFD_CLOEXEC, 3);
    const int err = errno;
    (void)close(fd);
    errno = err;
    return copy;
}

// A standard descriptor that was closed at the start and could not be given
// the null device (a root without /dev/null) is the number the next file
// opened takes: the text or the log would then receive what is written to
// standard error. A file is moved above them, and they stay closed.
int AboveStandard(int fd) { return fd >= 0 && fd < 3 ? ReplaceWith(fd, fd) : fd; }

int OpenNamed(const char* name, int flags)
{
    int fd;
    do
        fd = open(name, flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENXIO)
        fd = OpenStandard(name);
    return AboveStandard(fd);
}

// True when the standard descriptor stream holds the regular file that fd
// was opened on, open for the access the run needs: the name given is that
// of the file the shell gave the run (/dev/stdout after ">> journal").
// Opened anew, it would be read or written from its start; through stream
// it is used where stream stands, in its mode, appending kept.
bool Holds(int stream, int fd, int access)
{
    const int mode = fcntl(stream, F_GETFL);
    if (mode < 0 || ((mode & O_ACCMODE) != access && (mode & O_ACCMODE) != O_RDWR))
        return false;
    struct stat a, b;
    return fstat(fd, &a) == 0 && fstat(stream, &b) == 0 && S_ISREG(a.st_mode) && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

Opened Failure() { return errno == ENOMEM ? Opened::kNoMemory : Opened::kFailed; }

bool SizeOf(int fd, std::int64_t& size)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    size = static_cast<std::int64_t>(st.st_size);
    return true;
}

// Empties the file fd is open on; false when it cannot. A file that is
// empty already is not cut: on ext4 a cut to nothing makes the close wait
// until the text written after it is on its way to the disk.
bool Empty(int fd)
{
    std::int64_t size;
    return SizeOf(fd, size) && (size == 0 || ftruncate(fd, 0) == 0);
}

// A descriptor in non-blocking mode (a socket shared with whoever started
// the run: the mode is theirs, and is left as it is) says EAGAIN when it
// has nothing to give or no room to take. The run then waits until it has,
// and the call is made again; true when it is to be.
bool WaitFor(int fd, short event)
{
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        return false;
    pollfd p{fd, event, 0};
    int r;
    do
        r = poll(&p, 1, -1);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

// Writes all n bytes at p to fd, however many writes it takes; false when
// one fails. A socket that keeps messages apart refuses one larger than it
// can hold (EMSGSIZE): the bytes then go in pieces of half the size until
// one is taken, and the rest in pieces of that size.
bool WriteAll(int fd, const char* p, std::size_t n)
{
    std::size_t most = n;
    while (n) {
        const ssize_t k = write(fd, p, std::min(n, most));
        if (k > 0) {
            p += k;
            n -= static_cast<std::size_t>(k);
        } else if (k < 0 && errno == EMSGSIZE && most > 1) {
            most = std::min(n, most) / 2;
        } else if (k == 0 || (errno != EINTR && !WaitFor(fd, POLLOUT))) {
            return false;
        }
    }
    return true;
}

#ifdef __linux__

bool OnOverlay(int fd)
{
    struct statfs fs;
    return fstatfs(fd, &fs) == 0 && fs.f_type == OVERLAYFS_SUPER_MAGIC;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Reads up to n bytes at offset at, however many reads it takes; how many
// it got, or -1.
ssize_t ReadAllAt(int fd, char* p, std::size_t n, off_t at)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t k = pread(fd, p + got, n - got, at + static_cast<off_t>(got));
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0)
            return -1;
        if (k == 0)
            break;
        got += static_cast<std::size_t>(k);
    }
    return static_cast<ssize_t>(got);
}

// True when the first size bytes of a and b are seen to differ. A read that
// fails shows no difference. Neither file's position moves.
bool Differ(int a, int b, off_t size)
{
    char x[16384], y[16384];
    for (off_t at = 0; at < size; at += static_cast<off_t>(sizeof x)) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(size - at, sizeof x));
        const ssize_t n = ReadAllAt(a, x, want, at), m = ReadAllAt(b, y, want, at);
        if (n < 0 || m < 0)
            return false;
        if (n != m || std::memcmp(x, y, static_cast<std::size_t>(n)) != 0)
            return true;
    }
    return false;
}

// Through an overlay file system one file has two identities: its merged
// view and its file in a layer give different device and inode numbers, and
// a file copied up keeps the inode number of the lower file it came from.
// What both show is the layer's file: its size, its change time, its bytes.
// The change time is set by the system alone, and a copy, a copy-up
// included, gets its own. So two regular files on different devices, one of
// them on an overlay, that agree in size, in change time to the nanosecond
// and in every byte are taken to be one; a true copy made within the same
// tick of the clock is refused with them, which loses nothing. An empty log
// has nothing to lose and is never refused. The text file is open only for
// writing: its bytes are read through a second opening of the same file.
bool OneFileThroughOverlay(int log, int out)
{
    struct stat a, b;
    if (fstat(log, &a) != 0 || fstat(out, &b) != 0 || !S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) ||
        a.st_dev == b.st_dev || a.st_size == 0 || a.st_size != b.st_size || !SameTime(a.st_ctim, b.st_ctim) ||
        (!OnOverlay(log) && !OnOverlay(out)))
        return false;
    char name[32];
    (void)std::snprintf(name, sizeof name, "/proc/self/fd/%d", out);
    const int copy = open(name, O_RDONLY | O_CLOEXEC);
    if (copy < 0)
        return true;
    const bool differ = Differ(log, copy, a.st_size);
    (void)close(copy);
    return !differ;
}

// The first n - 1 bytes of the file called name, and a NUL after them;
// false when it cannot be read.
bool ReadSmallFile(const char* name, char* buf, std::size_t n)
{
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t got = ReadAllAt(fd, buf, n - 1, 0);
    (void)close(fd);
    if (got < 0)
        return false;
    buf[got] = 0;
    return true;
}

// The processors a cpu.max of "QUOTA PERIOD" lets the cgroup use, rounded
// up; 0 for "max", no quota, or anything else.
unsigned QuotaOf(const char* text)
{
    char* rest;
    const unsigned long long quota = std::strtoull(text, &rest, 10);
    if (rest == text || *rest != ' ')
        return 0;
    const char* period_at = rest + 1;
    const unsigned long long period = std::strtoull(period_at, &rest, 10);
    if (rest == period_at || quota == 0 || period == 0)
        return 0;
    const unsigned long long cpus = quota / period + (quota % period != 0);
    return cpus < UINT_MAX ? static_cast<unsigned>(cpus) : UINT_MAX;
}

#else

bool OneFileThroughOverlay(int, int) { return false; }

#endif

}  // namespace

#ifdef __linux__

// The cgroup v2 line of the list is "0::PATH".
unsigned QuotaProcessors(const char* root, const char* cgroups)
{
    char list[4096];
    if (!ReadSmallFile(cgroups, list, sizeof list))
        return 0;
    const char* line = list;
    while (std::strncmp(line, "0::/", 4) != 0) {
        line = std::strchr(line, '\n');
        if (!line++)
            return 0;
    }
    const char* path = line + 3;
    const std::size_t root_n = std::strlen(root), path_n = std::strcspn(path, "\n");
    char dir[PATH_MAX];
    if (root_n + path_n + sizeof "/cpu.max" > sizeof dir)
        return 0;
    std::memcpy(dir, root, root_n + 1);
    std::memcpy(dir + root_n, path, path_n);
    std::size_t n = root_n + path_n;
    while (n > root_n && dir[n - 1] == '/')
        --n;
    unsigned least = 0;
    for (;;) {
        char quota[64];
        std::memcpy(dir + n, "/cpu.max", sizeof "/cpu.max");
        const unsigned q = ReadSmallFile(dir, quota, sizeof quota) ? QuotaOf(quota) : 0;
        if (q && (!least || q < least))
            least = q;
        if (n == root_n)
            return least;
        while (n > root_n && dir[n - 1] != '/')
            --n;
        while (n > root_n && dir[n - 1] == '/')
            --n;
    }
}

// The affinity is asked for in a set of room for 4096 processors, which
// takes no memory from the heap.
unsigned UsableProcessors()
{
    unsigned long mask[4096 / (CHAR_BIT * sizeof(unsigned long))] = {};
    cpu_set_t* set = reinterpret_cast<cpu_set_t*>(mask);
    int cpus = sched_getaffinity(0, sizeof mask, set) == 0 ? CPU_COUNT_S(sizeof mask, set) : 0;
    if (cpus < 1)
        cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    const unsigned quota = QuotaProcessors("/sys/fs/cgroup", "/proc/self/cgroup");
    const unsigned usable = cpus > 0 ? static_cast<unsigned>(cpus) : 1;
    return quota && quota < usable ? quota : usable;
}

#else

unsigned QuotaProcessors(const char*, const char*) { return 0; }

unsigned UsableProcessors()
{
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    return cpus > 0 ? static_cast<unsigned>(cpus) : 1;
}

#endif

void KeepStandardStreams()
{
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            (void)dup2(null, fd);
            (void)close(null);
        }
    }
}

// A failed write to standard error leaves nowhere else to report, so its
// result is not looked at.
bool ErrorIsTerminal() { return isatty(2) == 1; }

bool TextFile::IsTerminal() const { return fd >= 0 && isatty(fd) == 1; }

void WriteError(const char* p, std::size_t n) { (void)WriteAll(2, p, n); }

Opened LogFile::Open(const char* name)
{
    fd = OpenNamed(name, O_RDONLY);
    if (fd >= 0 && Holds(0, fd, O_RDONLY))
        fd = ReplaceWith(fd, 0);
    if (fd < 0)
        return Failure();
    if (!IdOf(fd, id) || id.kind == FileId::kOther) {  // a directory, say
        (void)close(fd);
        fd = -1;
        return Opened::kFailed;
    }
    start = id.kind == FileId::kRegular ? lseek(fd, 0, SEEK_CUR) : -1;
    return Opened::kOk;
}

// The first end of the log ends it: a terminal's single Ctrl-D does.
long LogFile::Read(char* buf, std::size_t cap)
{
    for (;;) {
        const ssize_t n = read(fd, buf, cap);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR && !WaitFor(fd, POLLIN))
            return -1;
    }
}

bool LogFile::Size(std::uint64_t& size)
{
    struct stat st;
    if (id.kind != FileId::kRegular || start < 0 || fstat(fd, &st) != 0)
        return false;
    size = st.st_size > start ? static_cast<std::uint64_t>(st.st_size - start) : 0;
    return true;
}

long LogFile::ReadAt(char* buf, std::size_t cap, std::uint64_t at)
{
    for (;;) {
        const ssize_t n = pread(fd, buf, cap, static_cast<off_t>(start + static_cast<std::int64_t>(at)));
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
            return -1;
    }
}

void LogFile::SkipTo(std::uint64_t at)
{
    std::uint64_t size;
    if (Size(size))
        (void)lseek(fd, static_cast<off_t>(start + static_cast<std::int64_t>(std::min(at, size))), SEEK_SET);
}

void LogFile::Close() { (void)close(fd); }

// A file that standard output holds is not emptied: the text goes after
// what is there.
Opened TextFile::Open(const char* name, const LogFile& log)
{
    fd = OpenNamed(name, O_WRONLY | O_CREAT);
    const bool standard = fd >= 0 && Holds(1, fd, O_WRONLY);
    if (standard)
        fd = ReplaceWith(fd, 1);
    if (fd < 0)
        return Failure();
    if (!IdOf(fd, id)) {
        const Opened r = Failure();
        (void)close(fd);
        return r;
    }
    if (WouldOverwrite(log.Id(), id) || OneFileThroughOverlay(log.fd, fd)) {
        (void)close(fd);
        return Opened::kSameFile;
    }
    if (id.kind == FileId::kRegular && ((!standard && !Empty(fd)) || !SizeOf(fd, kept))) {
        const Opened r = Failure();
        (void)close(fd);
        return r;
    }
    return Opened::kOk;
}

bool TextFile::Write(const char* p, std::size_t n) { return WriteAll(fd, p, n); }

// Bytes the run wrote over in place stay written; those after the size the
// file had are taken back. A file that cannot be cut back keeps them: the
// run's status still says that the text is not whole.
void TextFile::Discard()
{
    struct stat st;
    if (id.kind != FileId::kRegular || fstat(fd, &st) != 0 || st.st_size <= kept)
        return;
    const int cut = ftruncate(fd, static_cast<off_t>(kept));
    (void)cut;
}

bool TextFile::Close() { return close(fd) == 0; }

}  // namespace quorvane
