// The Telnet layer of one direction, a byte at a time: the few states of a
// command, kept from one read to the next.
#include "telnet.h"

namespace quorvane {

const char* Telnet::Strip(const char* p, const char* end, char*& out)
{
    sized = false;
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p++);
        switch (state) {
        case kData: {
            // Data runs on to the next IAC or zero byte, mostly far off.
            unsigned char d = c;
            while (d != kIac && d) {
                *out++ = static_cast<char>(d);
                if (p == end)
                    return p;
                d = static_cast<unsigned char>(*p++);
            }
            if (d == kIac)
                state = kCommand;
            break;
        }
        case kCommand:
            state = kData;
            if (c == kIac)
                *out++ = static_cast<char>(c);
            else if (c >= kWill && c <= kDont)
                state = kOption;
            else if (c == kSb) {
                state = kSub;
                subLen = 0;
            }
            break;
        case kOption:
            state = kData;
            break;
        case kSub:
            if (c == kIac)
                state = kSubIac;
            else
                Keep(c);
            break;
        case kSubIac:
            if (c == kIac) {
                // A doubled IAC is a 0xFF byte of the subnegotiation.
                state = kSub;
                Keep(c);
                break;
            }
            if (c == kSe) {
                state = kData;
                if (EndSub())
                    return p;
                break;
            }
            // Any other command ends the subnegotiation unheard and is taken
            // as a command of its own.
            state = kCommand;
            --p;
            break;
        }
    }
    return p;
}

void Telnet::Keep(unsigned char c)
{
    if (subLen < kSubMax)
        sub[subLen++] = c;
    else
        subLen = kSubMax + 1;
}

// A window size is the option and exactly four bytes: the width and the
// height, high byte first.
bool Telnet::EndSub()
{
    if (subLen != kSubMax || sub[0] != kNaws)
        return false;
    cols = sub[1] << 8 | sub[2];
    rows = sub[3] << 8 | sub[4];
    sized = true;
    return true;
}

}  // namespace quorvane
