// The options, read into the flags.
#include "options.h"

#include "charset.h"
#include "rules.h"

namespace quorvane {

bool ReadOption(const NameChar* arg, Flags& flags)
{
    if (!arg[0] || !arg[1])
        return false;
    switch (toupper(static_cast<int>(arg[1]))) {
    case 'A': flags.StripAnsi = 0; return true;
    case 'I': flags.KeepInput = 0; return true;
    case 'O': flags.KeepOutput = 0; return true;
    case 'C': flags.CRetLFeed = 1; return true;
    case 'P':
        flags.FormatPara = 1;
        flags.CRetLFeed = 1;
        return true;
    case 'S': {
        ScreenSize size;
        if (!ReadScreenSize(arg + 2, size))
            return false;
        flags.Screen = 1;
        flags.ScreenCols = size.cols;
        flags.ScreenRows = size.rows;
        return true;
    }
    case 'E': {
        // The name follows the letter at once: "/e 850" is two options, and
        // "/e" alone names nothing.
        const int charset = CharsetNamed(arg + 2);
        if (charset == kNoCharset)
            return false;
        flags.Charset = charset;
        return true;
    }
    default: return false;
    }
}

}  // namespace quorvane
