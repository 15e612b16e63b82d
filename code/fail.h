// How a run ends: its exit statuses, and the one way out of a run that ends
// early, with its message on standard error.
#pragma once

#include <string_view>

namespace quorvane {

// The exit statuses, each said once.
namespace status {
constexpr int kDone = 0;            // converted; or the usage text was asked for, or shown for a bad option
constexpr int kTooFewNames = 1;     // fewer than two file names
constexpr int kLogUnopened = 2;     // the log cannot be opened for reading
constexpr int kTextUnopened = 3;    // the text file cannot be opened for writing, or is the log
constexpr int kOutOfMemory = 4;
constexpr int kReadError = 5;       // the log could not be read to its end
constexpr int kWriteFailed = 255;   // a write of the text failed
constexpr int kCloseFailed = -1;    // the text file's last flush or close failed
}  // namespace status

// Ends the run: writes msg to standard error, each LF as CR LF, and exits
// with status. Every early end of a run goes through here.
[[noreturn]] void Fail(std::string_view msg, int status);

// The early ends with a message and status of their own.
[[noreturn]] void OutOfMemory();
[[noreturn]] void ReadFailed();
[[noreturn]] void WriteFailed();

}  // namespace quorvane
