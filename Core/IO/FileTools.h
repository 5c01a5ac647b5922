#pragma once
// Whole-file reads and writes and folder-chain creation. Paths are UTF-8 and may use slashes
// or backslashes.

#include <string>
#include <string_view>

namespace kv {

// Longest path (in bytes, exclusive) that CreateFolderChain accepts.
inline constexpr std::size_t kMaxFolderPathBytes = 1000;

// Creates `path` and every missing folder above it. Drive roots ("C:"), the "\\server\share"
// prefix of a network path and the root of an absolute path count as existing. True when the
// folder exists afterwards; a path of kMaxFolderPathBytes bytes or more fails.
[[nodiscard]] bool CreateFolderChain(std::string_view path);

// Writes `bytes` as the whole content of the file at `path`, creating its folder chain first.
// The new content is written to a temporary file beside the target and moved over it in one
// step, so a crash or a full disk never leaves a half-written file: readers see either the old
// or the new content, under the same name. False when the file could not be written.
[[nodiscard]] bool WriteWholeFile(std::string_view path, std::string_view bytes);

// Reads the whole file; false (and `bytes` empty) when it cannot be read.
[[nodiscard]] bool ReadWholeFile(std::string_view path, std::string& bytes);

// The folder part of a path: everything before its last separator ("" when there is none).
std::string GetParentFolder(std::string_view path);

}  // namespace kv
