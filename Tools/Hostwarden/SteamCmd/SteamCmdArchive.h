#pragma once
// A small reader for zip archives held in memory: finds one file by name through the central
// directory and returns its bytes, for entries that are stored or deflated. Used to unpack the
// downloaded SteamCMD archive.

#include <cstdint>
#include <string>
#include <string_view>

namespace hw {

// The CRC-32 of zip archives (reflected polynomial 0xEDB88320).
std::uint32_t Crc32(std::string_view bytes);

// Inflates a raw deflate stream (no zlib or gzip wrapper). Output beyond `maxOutput` bytes is a
// failure. False with a reason in `error` when the stream is damaged or ends early.
bool Inflate(std::string_view compressed, std::size_t maxOutput, std::string& output, std::string& error);

// Extracts the file `name` (compared without regard to case; a match of the last path
// component counts too, so "steamcmd.exe" finds "bin/steamcmd.exe" when no root entry matches)
// from a zip archive. Checks the sizes and the CRC. False with a reason in `error` when the
// archive is damaged, the entry is missing, encrypted or compressed by another method.
bool ExtractZipEntry(std::string_view archive, std::string_view name, std::string& content, std::string& error);

}  // namespace hw
