#pragma once
// A small reader for zip archives held in memory: finds one file by name through the central
// directory and returns its bytes, for entries that are stored or deflated (inflated by zlib).
// Used to unpack the downloaded SteamCMD archive.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hw {

// The most bytes the program takes for the SteamCMD archive: the download is stopped past it,
// and an entry that states or yields more is refused. The real archive and program are a few MB.
inline constexpr std::size_t kSteamCmdArchiveCeiling = 32u << 20;

// The CRC-32 of zip archives.
std::uint32_t Crc32(std::string_view bytes);

// Inflates a raw deflate stream (no zlib or gzip wrapper). Output beyond `maxOutput` bytes is a
// failure, found as soon as it is produced. False with a reason in `error` (and `output` empty)
// when the stream is damaged or ends early, or memory runs out.
bool Inflate(std::string_view compressed, std::size_t maxOutput, std::string& output, std::string& error);

// Extracts the file `name` (compared without regard to case; a match of the last path
// component counts too, so "steamcmd.exe" finds "bin/steamcmd.exe" when no root entry matches)
// from a zip archive. The entry may state and hold at most `ceiling` bytes; it must hold
// exactly what it states, with the stated CRC. False with a reason in `error` (and `content`
// empty) when the archive is damaged, the entry is missing, too large, encrypted or compressed
// by another method, or memory runs out.
bool ExtractZipEntry(std::string_view archive, std::string_view name, std::string& content, std::string& error,
                     std::size_t ceiling = kSteamCmdArchiveCeiling);

}  // namespace hw
