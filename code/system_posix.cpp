// The files of a run on a POSIX system, through their descriptors: every
// read and every write is seen as it happens, and a failed one is reported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

int OpenNamed(const char* name, int flags)
{
    int fd;
    do
        fd = open(name, flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENXIO)
        fd = OpenStandard(name);
    return fd;
}

Opened Failure() { return errno == ENOMEM ? Opened::kNoMemory : Opened::kFailed; }

// Writes all n bytes at p to fd, however many writes it takes; false when
// one fails.
bool WriteAll(int fd, const char* p, std::size_t n)
{
    while (n) {
        const ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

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
void WriteError(const char* p, std::size_t n) { (void)WriteAll(2, p, n); }

Opened LogFile::Open(const char* name)
{
    fd = OpenNamed(name, O_RDONLY);
    if (fd < 0)
        return Failure();
    if (!IdOf(fd, id) || id.kind == FileId::kOther) {  // a directory, say
        (void)close(fd);
        fd = -1;
        return Opened::kFailed;
    }
    return Opened::kOk;
}

// The first end of the log ends it: a terminal's single Ctrl-D does.
long LogFile::Read(char* buf, std::size_t cap)
{
    for (;;) {
        const ssize_t n = read(fd, buf, cap);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
            return -1;
    }
}

void LogFile::Close() { (void)close(fd); }

Opened TextFile::Open(const char* name, const LogFile& log)
{
    fd = OpenNamed(name, O_WRONLY | O_CREAT);
    if (fd < 0)
        return Failure();
    if (!IdOf(fd, id)) {
        const Opened r = Failure();
        (void)close(fd);
        return r;
    }
    if (WouldOverwrite(log.Id(), id)) {
        (void)close(fd);
        return Opened::kSameFile;
    }
    if (id.kind == FileId::kRegular && ftruncate(fd, 0) != 0) {
        const Opened r = Failure();
        (void)close(fd);
        return r;
    }
    return Opened::kOk;
}

bool TextFile::Write(const char* p, std::size_t n) { return WriteAll(fd, p, n); }

void TextFile::Discard()
{
    if (id.kind == FileId::kRegular)
        (void)ftruncate(fd, 0);
}

bool TextFile::Close() { return close(fd) == 0; }

}  // namespace quorvane
