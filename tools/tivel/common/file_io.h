// Reading input files whole, and writing output files so that a failed
// command leaves none behind. The name "-" stands for standard input where a
// file is read and for standard output where one is written.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace tivel::tool {

bool IsStandardStream(const std::string& path);
// The name for messages: the path, or "standard input" for "-".
std::string DisplayName(const std::string& path);

// Throws ToolError naming the path when the file cannot be read.
std::vector<uint8_t> ReadBinaryFile(const std::string& path);
std::string ReadTextFile(const std::string& path);

// Writes to a temporary file in the same directory, then renames it over
// `path`; on any failure the temporary file is removed and ToolError thrown,
// and whatever stood at `path` before is left as it was.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);
// Removes the temporary file of a WriteFileAtomically under way, if there is
// one. Allocates nothing and throws nothing, so that a terminate handler may
// call it.
void RemovePendingOutput() noexcept;
void WriteFileAtomically(const std::string& path, const std::string& text);

// WriteFileAtomically, or for "-" the bytes on `standardOutput`.
void WriteOutput(const std::string& path, std::span<const uint8_t> bytes,
                 std::ostream& standardOutput);

}  // namespace tivel::tool
