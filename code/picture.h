// The screen as the moments last read it: the text of each row, which rows
// the terminal changed since (they are read again before the next
// screen), and which differ from what the last screen taken showed and
// from what the last one written showed.
#pragma once

#include <cstddef>
#include <string_view>

#include "memory.h"
#include "terminal.h"

namespace quorvane {

class Picture {
public:
    explicit Picture(Memory& memory) : m(memory), scratch(memory) {}
    ~Picture() { Free(); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // A screen of n rows, none read yet; for a resize, the rows it keeps,
    // those from row up on, moving up to the top with what is known of
    // them.
    void Size(int n, int up = 0);
    int Count() const { return n; }

    // The terminal changed the rows, or moved whole ones from from to to.
    void Changed(Rows rows);
    void Moved(Rows to, Rows from);

    // Reads again each row changed since it was read.
    void Read(Terminal& t);
    std::string_view Row(int row) const { return texts[order[row]].View(); }
    // True when the row may differ from what the last screen taken showed;
    // a line just off the top shows what the row held.
    bool Fresh(int row, std::string_view line) const;
    // A screen of these rows was taken: the rows up to the last one that is
    // not blank are shown.
    void Shown();
    // The screen taken last was written: what it showed is what the last
    // one written showed.
    void Written();
    // The screen taken last is left out: the rows differ from what it
    // showed where they differ from what the last one written showed.
    void Unshown();
    // True when a row that is not blank differs from what the last screen
    // taken showed.
    bool ShowsMore() const;
    // The screen is wiped: whatever its rows show next, no screen taken
    // showed it.
    void Forget();

private:
    void Free();

    Memory& m;
    Bytes scratch;  // a row as read again
    int n = 0;
    Bytes* texts = nullptr;           // the rows' texts, in the order they were made
    int* order = nullptr;             // the text of each row
    unsigned char* stale = nullptr;   // changed since read
    unsigned char* fresh = nullptr;   // differs from the last screen taken
    unsigned char* unwritten = nullptr;  // differs from the last screen written
};

}  // namespace quorvane
