// The Telnet layer of one direction of a connection, taken out of its data.
// The bytes of a direction form one stream across the log's reads, so a
// command cut by a line end is put back together here.
#pragma once

namespace quorvane {

class Telnet {
public:
    // The command bytes of the protocol.
    static constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                                   kSe = 240;
    static constexpr unsigned char kNaws = 31;  // the window-size option

    // Strips the Telnet layer off the bytes of [p, end) and appends their
    // data at out, which has room for end - p bytes: IAC IAC is one 0xFF
    // byte; IAC WILL, WONT, DO or DONT and its option, IAC SB ... IAC SE and
    // every other IAC x are left out, and so is every zero byte, which is
    // padding (the NUL of CR NUL among them). Stops just after a window-size
    // subnegotiation, which then stands in sized, cols and rows. Returns
    // where it stopped.
    const char* Strip(const char* p, const char* end, char*& out);

    // After a Strip that stopped at a window size: the width and height it
    // gives, each 0 to 65535, where 0 leaves that one as it was.
    bool sized = false;
    int cols = 0, rows = 0;

private:
    enum State : unsigned char { kData, kCommand, kOption, kSub, kSubIac };
    // The bytes of a subnegotiation: its option and the four of a window size.
    static constexpr int kSubMax = 5;

    void Keep(unsigned char c);
    bool EndSub();

    State state = kData;
    unsigned char sub[kSubMax] = {};
    int subLen = 0;  // kSubMax + 1 once there are more than a window size holds
};

}  // namespace quorvane
