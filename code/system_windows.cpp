// The files of a run on Windows, through the C runtime's descriptors in
// binary mode: the converter writes its own CR LF, every write is seen as
// it happens, and names are opened by their UTF-16 spelling.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "system.h"

namespace quorvane {

namespace {

bool IdOf(int fd, FileId& id)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE)
        return false;
    id = FileId{};
    switch (GetFileType(h)) {
    case FILE_TYPE_DISK: id.kind = FileId::kRegular; break;
    case FILE_TYPE_CHAR:
    case FILE_TYPE_PIPE: id.kind = FileId::kStream; break;
    default: id.kind = FileId::kOther; break;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (id.kind == FileId::kRegular && GetFileInformationByHandle(h, &info)) {
        id.volume = info.dwVolumeSerialNumber;
        id.index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.known = true;
    }
    return true;
}

Opened Failure() { return errno == ENOMEM ? Opened::kNoMemory : Opened::kFailed; }

// Closes fd and gives a copy of from above the standard descriptors in its
// place, or -1. The runtime gives a copy the lowest free number, so copies
// below 3 are held until one lands above them.
int ReplaceWith(int fd, int from)
{
    int low[3], n = 0;
    int copy = _dup(from);
    while (copy >= 0 && copy < 3 && n < 3) {
        low[n++] = copy;
        copy = _dup(from);
    }
    const int err = errno;
    while (n)
        (void)_close(low[--n]);
    (void)_close(fd);
    errno = err;
    return copy;
}

// A standard descriptor that was closed at the start and could not be given
// the null device is the number the next file opened takes: the text or the
// log would then receive what is written to standard error. A file is moved
// above them, and they stay closed.
int AboveStandard(int fd) { return fd >= 0 && fd < 3 ? ReplaceWith(fd, fd) : fd; }

// True when the standard descriptor stream holds the disk file that fd was
// opened on: the name given is that of the file the command line gave the
// run ("quorvane a.log journal.txt >> journal.txt"). Opened anew, it would be
// read or written from its start; through stream it is used where stream
// stands. The command line opens < for reading, > and >> for writing.
bool Holds(int stream, int fd)
{
    FileId a, b;
    return IdOf(fd, a) && IdOf(stream, b) && a.known && b.known && a.volume == b.volume && a.index == b.index;
}

// Writes all n bytes at p to fd, however many writes it takes; false when
// one fails.
bool WriteAll(int fd, const char* p, std::size_t n)
{
    while (n) {
        const unsigned step = n < INT_MAX ? static_cast<unsigned>(n) : INT_MAX;
        const int k = _write(fd, p, step);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

unsigned UsableProcessors()
{
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 1;
    unsigned cpus = 0;
    for (; process; process &= process - 1)
        ++cpus;
    return cpus ? cpus : 1;
}

// Windows has no cgroups.
unsigned QuotaProcessors(const char*, const char*) { return 0; }

void KeepStandardStreams()
{
    for (int fd = 0; fd < 3; ++fd) {
        if (_get_osfhandle(fd) == -1) {
            const int null = _wopen(L"NUL", _O_RDWR | _O_BINARY);
            if (null >= 0 && null != fd) {
                (void)_dup2(null, fd);
                (void)_close(null);
            }
        }
        (void)_setmode(fd, _O_BINARY);
    }
}

// A failed write to standard error leaves nowhere else to report, so its
// result is not looked at.
void WriteError(const char* p, std::size_t n) { (void)WriteAll(2, p, n); }

bool ErrorIsTerminal() { return _isatty(2) != 0; }

bool TextFile::IsTerminal() const { return fd >= 0 && _isatty(fd) != 0; }

Opened LogFile::Open(const wchar_t* name)
{
    fd = AboveStandard(_wopen(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT));
    if (fd >= 0 && Holds(0, fd))
        fd = ReplaceWith(fd, 0);
    if (fd < 0)
        return Failure();
    if (!IdOf(fd, id) || id.kind == FileId::kOther) {
        (void)_close(fd);
        fd = -1;
        return Opened::kFailed;
    }
    start = id.kind == FileId::kRegular ? _telli64(fd) : -1;
    return Opened::kOk;
}

long LogFile::Read(char* buf, std::size_t cap)
{
    if (start >= 0) {
        const long n = ReadAt(buf, cap, next);
        next += n > 0 ? static_cast<std::uint64_t>(n) : 0;
        return n;
    }
    const int n = _read(fd, buf, static_cast<unsigned>(cap < INT_MAX ? cap : INT_MAX));
    return n < 0 ? -1 : n;
}

bool LogFile::Size(std::uint64_t& size)
{
    const std::int64_t length = id.kind == FileId::kRegular && start >= 0 ? _filelengthi64(fd) : -1;
    if (length < 0)
        return false;
    size = length > start ? static_cast<std::uint64_t>(length - start) : 0;
    return true;
}

// A read at an offset of its own, which several threads make at once. On a
// handle that is not opened for overlapped reads it moves the file's
// pointer too, so Read keeps its own place; SkipTo sets both where the
// conversion stopped reading.
long LogFile::ReadAt(char* buf, std::size_t cap, std::uint64_t at)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    const std::uint64_t place = static_cast<std::uint64_t>(start) + at;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(place);
    where.OffsetHigh = static_cast<DWORD>(place >> 32);
    DWORD got = 0;
    const DWORD n = static_cast<DWORD>(cap < (DWORD(1) << 30) ? cap : (DWORD(1) << 30));
    if (ReadFile(h, buf, n, &got, &where))
        return static_cast<long>(got);
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

void LogFile::SkipTo(std::uint64_t at)
{
    std::uint64_t size;
    if (!Size(size))
        return;
    next = at < size ? at : size;
    (void)_lseeki64(fd, start + static_cast<std::int64_t>(next), SEEK_SET);
}

void LogFile::Close() { (void)_close(fd); }

// A file that standard output holds is not emptied: the text goes after
// what is there.
Opened TextFile::Open(const wchar_t* name, const LogFile& log)
{
    fd = AboveStandard(_wopen(name, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE));
    const bool standard = fd >= 0 && Holds(1, fd);
    if (standard)
        fd = ReplaceWith(fd, 1);
    if (fd < 0)
        return Failure();
    if (!IdOf(fd, id)) {
        const Opened r = Failure();
        (void)_close(fd);
        return r;
    }
    if (WouldOverwrite(log.Id(), id)) {
        (void)_close(fd);
        return Opened::kSameFile;
    }
    if (id.kind == FileId::kRegular && !standard && _chsize_s(fd, 0) != 0) {
        (void)_close(fd);
        return Opened::kFailed;
    }
    kept = id.kind == FileId::kRegular ? _filelengthi64(fd) : 0;
    if (kept < 0) {
        (void)_close(fd);
        return Opened::kFailed;
    }
    return Opened::kOk;
}

bool TextFile::Write(const char* p, std::size_t n) { return WriteAll(fd, p, n); }

// Bytes the run wrote over in place stay written; those after the size the
// file had are taken back.
void TextFile::Discard()
{
    if (id.kind == FileId::kRegular && _filelengthi64(fd) > kept)
        (void)_chsize_s(fd, kept);
}

bool TextFile::Close() { return _close(fd) == 0; }

}  // namespace quorvane
