# Copies a text with each line ending in CR LF, as Windows' editors and
# `type` show it: cmake -P crlf.cmake IN OUT
set(in ${CMAKE_ARGV3})
set(out ${CMAKE_ARGV4})
file(READ ${in} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${out} "${text}")
