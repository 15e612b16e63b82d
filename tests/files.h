// Whole files read and written as bytes, for the tests that run the
// converter.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace quorvane::testing_files {

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace quorvane::testing_files
