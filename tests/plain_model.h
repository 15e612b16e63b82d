// The whole conversion written the plain way, a byte at a time, straight
// from the rules: the oracle that the tests and the fuzzer hold the fast
// code to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvane.h"

namespace model {

inline int Digit(char ch)
{
    int c = quorvane::toupper(static_cast<signed char>(ch));
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 10;
}

inline bool IsSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The hex field of every kept read line, in order.
inline std::vector<std::string> PlainFields(std::string_view log, const quorvane::Flags& f)
{
    std::string text;  // the log as text: CRs dropped, ended by Ctrl-Z
    for (char c : log) {
        if (c == '\x1a')
            break;
        if (c != '\r')
            text += c;
    }
    std::vector<std::string> fields;
    for (std::size_t p = 0; p < text.size();) {
        std::size_t e = p;  // one read: 255 characters, or through the first LF
        while (e < text.size() && e - p < 255)
            if (text[e++] == '\n')
                break;
        std::string line = text.substr(p, e - p);
        p = e;
        line = line.substr(0, line.find('\0'));
        const char first = line.empty() ? '\0' : line[0];
        if ((!f.KeepOutput && first != '<') || (!f.KeepInput && first != '>'))
            continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::string field;
        for (char c : line.substr(tab, 40))
            if (!IsSpace(c))
                field += c;
        fields.push_back(field);
    }
    return fields;
}

inline std::string PlainConvert(std::string_view log, const quorvane::Flags& f)
{
    std::string out;
    for (const std::string& field : PlainFields(log, f)) {
        std::string bytes;
        for (std::size_t j = 0; j < field.size(); j += 2)
            bytes += static_cast<char>(Digit(field[j]) * 16 + (j + 1 < field.size() ? Digit(field[j + 1]) : 10));

        std::string kept;
        for (std::size_t c = 0; c < bytes.size(); ++c) {
            const unsigned char b = static_cast<unsigned char>(bytes[c]);
            if (f.StripAnsi && b == 0x1b)
                c += 3;
            else if (b == '\f' || (b >= 0x20 && b <= 0x7e))
                kept += static_cast<char>(b);
            else if (b == '\r')
                kept += f.CRetLFeed ? '\n' : '\r';
            else if (b == '\n' && !f.CRetLFeed)
                kept += '\n';
        }

        if (f.FormatPara) {
            std::string joined;
            for (std::size_t c = 0; c < kept.size(); ++c) {
                if (kept[c] != '\n')
                    joined += kept[c];
                else if (c + 1 < kept.size() && kept[c + 1] == '\n')
                    joined += "\r\n", ++c;
            }
            kept = joined;
        }

        for (char c : kept) {
            if (c == '\n')
                out += '\r';
            out += c;
        }
    }
    return out;
}

}  // namespace model
