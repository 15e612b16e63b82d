// The host's characters: the data of the host's side of the connection,
// its Telnet layer taken off, as the UTF-8 the terminal reads.
//
// The host writes UTF-8 or the 8-bit code page the log names. In UTF-8, a
// byte that is not part of a valid character is its code page 437
// character, as the PC screens these logs come from showed it; in a code
// page, every byte from 0x80 up is that page's character, or code page
// 437's where the page has none. So no byte is lost, and none from 0x80 up
// acts as a control, but a C1 control written as a valid UTF-8 character
// (U+0080 to U+009F), which goes on as the ESC and letter that stand for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane {

class HostChars {
public:
    // The characters of bytes 0x80 to 0xFF in a code page, the first for
    // 0x80, 0 where it has none (charset.h).
    using Page = const std::uint16_t*;

    // A run of the text for the terminal, and where its first byte came from
    // in the host's stream (counted from 0). same says that the bytes are the
    // stream's own, each from the place after the one before; otherwise they
    // stand for the one byte, or the one character, at that place, which
    // takes span bytes of the stream.
    struct Piece {
        const char* p;
        std::size_t n;
        std::uint64_t at;
        bool same;
        std::size_t span;
    };
    class Out {
    public:
        virtual ~Out() = default;
        virtual void Chars(const Piece& piece) = 0;
    };

    // page: the host's code page, or nullptr when it writes UTF-8; cp437:
    // code page 437, for the bytes that are no character otherwise.
    HostChars(Page set, Page fallback) : page(set), cp437(fallback) {}

    // Hands out the characters of the n bytes at p, which come after those
    // given before; a character cut by their end waits for the bytes after.
    void Decode(const char* p, std::size_t n, Out& out);
    // The end of the stream: the bytes of a character begun and not ended
    // are each a character of their own.
    void Finish(Out& out);

    // The place in the stream of the next byte.
    std::uint64_t Place() const { return at; }

private:
    void Stray(unsigned char c, std::uint64_t place, Out& out) const;
    void Character(const unsigned char* c, std::size_t n, std::uint64_t place, Out& out) const;
    void StrayHeld(Out& out);

    const Page page;
    const Page cp437;
    std::uint64_t at = 0;
    // A UTF-8 character begun at the end of the bytes before.
    unsigned char held[4] = {};
    std::size_t heldLen = 0;
    std::uint64_t heldAt = 0;
};

}  // namespace quorvane
