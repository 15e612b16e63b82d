// Writes a text into a file from a number of threads at once, each taking
// the next piece and writing it at its place (pwrite), and prints the
// seconds the writing took: how fast the system takes one file's text,
// the floor of any conversion into a file, and whether more threads
// writing it make it faster.
//
//     write_floor THREADS PIECE <text> <outfile>
//
// The text is read into memory first; the file is created empty.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const int threads = std::atoi(argv[1]);
    const std::size_t piece = std::strtoul(argv[2], nullptr, 10);
    const int in = open(argv[3], O_RDONLY);
    struct stat st;
    if (threads < 1 || piece < 1 || in < 0 || fstat(in, &st) != 0)
        return 2;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    std::vector<char> text(size);
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = read(in, text.data() + got, size - got);
        if (n <= 0)
            return 3;
        got += static_cast<std::size_t>(n);
    }
    const int out = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        return 3;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto write_pieces = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) * piece < size;) {
            const std::size_t at = k * piece, n = size - at < piece ? size - at : piece;
            if (pwrite(out, text.data() + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
                failed = true;
        }
    };
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(write_pieces);
    write_pieces();
    for (auto& h : helpers)
        h.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (close(out) != 0 || failed)
        return 3;
    std::printf("%.4f\n", seconds);
    return 0;
}
