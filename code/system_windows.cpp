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

Opened LogFile::Open(const wchar_t* name)
{
    fd = _wopen(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return Failure();
    if (!IdOf(fd, id) || id.kind == FileId::kOther) {
        (void)_close(fd);
        fd = -1;
        return Opened::kFailed;
    }
    return Opened::kOk;
}

long LogFile::Read(char* buf, std::size_t cap)
{
    const int n = _read(fd, buf, static_cast<unsigned>(cap < INT_MAX ? cap : INT_MAX));
    return n < 0 ? -1 : n;
}

void LogFile::Close() { (void)_close(fd); }

Opened TextFile::Open(const wchar_t* name, const LogFile& log)
{
    fd = _wopen(name, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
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
    if (id.kind == FileId::kRegular && _chsize_s(fd, 0) != 0) {
        (void)_close(fd);
        return Opened::kFailed;
    }
    return Opened::kOk;
}

bool TextFile::Write(const char* p, std::size_t n) { return WriteAll(fd, p, n); }

void TextFile::Discard()
{
    if (id.kind == FileId::kRegular)
        (void)_chsize_s(fd, 0);
}

bool TextFile::Close() { return _close(fd) == 0; }

}  // namespace quorvane
