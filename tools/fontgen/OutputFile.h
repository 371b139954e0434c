// Writing a generated file so that a build interrupted half-way never leaves
// a truncated one behind: the bytes go to "<path>.tmp", which then replaces
// the file.
#pragma once

#include <string>
#include <vector>

bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error);
