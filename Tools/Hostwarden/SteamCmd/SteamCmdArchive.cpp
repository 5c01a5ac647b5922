// Zip archive reading (central directory, stored and deflated entries); zlib inflates.
#include "Tools/Hostwarden/SteamCmd/SteamCmdArchive.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "Core/String/StringTools.h"

namespace hw {

namespace {

// The zlib stream of one Inflate call, ended on every way out.
class RawInflater {
 public:
  // Negative window bits make zlib expect raw deflate data, which is how zip entries hold it. With
  // positive bits zlib would look for a header and fail on good entries.
  RawInflater() { m_Ready = inflateInit2(&m_Stream, -MAX_WBITS) == Z_OK; }
  ~RawInflater() {
    if (m_Ready) inflateEnd(&m_Stream);
  }
  // A copy would share zlib's internal state, and both destructors would then end it.
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
  bool Ready() const { return m_Ready; }
  z_stream& Stream() { return m_Stream; }

 private:
  z_stream m_Stream{};
  bool m_Ready = false;
};

// zlib counts in 32-bit units: longer buffers are handed over in pieces.
constexpr std::size_t kMaxZlibPiece = 1u << 30;
// Output passes through a buffer of 65536 bytes, so a stream yields at most this much past its
// limit before Inflate stops it.
constexpr std::size_t kInflateChunk = 64u << 10;

// "33554432 bytes (32 MB)"; below a megabyte the bytes alone.
std::string SizeText(std::size_t bytes) {
  std::string text = std::to_string(bytes) + " bytes";
  // Adding half a megabyte before the shift rounds to the nearest one: 1572864 bytes (1.5 MB) are
  // shown as 2 MB.
  if (bytes >= (1u << 20)) text += " (" + std::to_string((bytes + (1u << 19)) >> 20) + " MB)";
  return text;
}

// ---- Zip ----

constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t kDirectoryEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
// The three sizes cover only the fixed parts of the records; names, extra fields and comments of
// varying length follow them.
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kFlagEncrypted = 1;

// Little-endian: the bytes 0x50 0x4B give 0x4B50. The casts to unsigned keep bytes from 0x80 up
// from being sign-extended. Nothing is checked here, so the caller must know that pos + 1 lies
// inside the data.
std::uint16_t Read16(std::string_view data, std::size_t pos) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(data[pos]) |
                                    (static_cast<std::uint8_t>(data[pos + 1]) << 8));
}

// The high half is widened before the shift; as a promoted int, a value from 0x8000 up would
// overflow the sign bit. The caller vouches for four readable bytes.
std::uint32_t Read32(std::string_view data, std::size_t pos) {
  return static_cast<std::uint32_t>(Read16(data, pos)) | (static_cast<std::uint32_t>(Read16(data, pos + 2)) << 16);
}

struct DirectoryEntry {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t size = 0;
  std::uint32_t localHeaderOffset = 0;
  std::string name;
};

bool NameMatches(std::string_view entryName, std::string_view wanted, bool anyFolder) {
  if (kv::EqualsNoCase(entryName, wanted)) return true;
  if (!anyFolder) return false;
  const std::size_t slash = entryName.find_last_of("/\\");
  return slash != std::string_view::npos && kv::EqualsNoCase(entryName.substr(slash + 1), wanted);
}

}  // namespace

// The running value carries over from piece to piece, so splitting does not alter the result.
// Empty input gives zlib's start value, 0.
std::uint32_t Crc32(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kMaxZlibPiece);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece));
    bytes.remove_prefix(piece);
  }
  return static_cast<std::uint32_t>(crc);
}

// Feeds the input in pieces and drains the output through one fixed chunk until zlib reports the
// end of the stream. Bytes after that end are ignored, and output shorter than maxOutput still
// succeeds, so a caller that knows the exact size has to compare it.
bool Inflate(std::string_view compressed, std::size_t maxOutput, std::string& output, std::string& error) {
  output.clear();
  const auto fail = [&](std::string reason) {
    error = std::move(reason);
    output.clear();
    output.shrink_to_fit();
    return false;
  };
  try {
    RawInflater inflater;
    if (!inflater.Ready()) return fail("the inflater could not be set up");
    z_stream& z = inflater.Stream();
    std::string chunk(kInflateChunk, '\0');
    std::size_t fed = 0;
    for (;;) {
      // Refill only when zlib has used up the last piece, or its unread rest would be skipped. fed
      // counts bytes handed over, not bytes consumed.
      if (z.avail_in == 0 && fed < compressed.size()) {
        const std::size_t piece = std::min(compressed.size() - fed, kMaxZlibPiece);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + fed));
        z.avail_in = static_cast<uInt>(piece);
        fed += piece;
      }
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      const int result = inflate(&z, Z_NO_FLUSH);
      const std::size_t produced = chunk.size() - z.avail_out;
      // Tested before the append, so output never exceeds maxOutput and the subtraction cannot
      // wrap. With a limit of 100 and 90 bytes held, 11 more are refused.
      if (produced > maxOutput - output.size()) return fail("more data than the archive states");
      output.append(chunk.data(), produced);
      if (result == Z_STREAM_END) return true;
      if (result == Z_DATA_ERROR) return fail(std::string("compressed data damaged: ") + (z.msg ? z.msg : "unknown"));
      if (result == Z_MEM_ERROR) return fail("not enough memory to inflate");
      // The chunk was empty before the call, so a lack of progress can only mean missing input.
      // Empty input ends here too.
      if (result == Z_BUF_ERROR || (result == Z_OK && produced == 0 && z.avail_in == 0 && fed == compressed.size()))
        return fail("compressed data ends early");
      if (result != Z_OK) return fail("the inflater failed (" + std::to_string(result) + ")");
    }
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to inflate");
  } catch (const std::length_error&) {
    return fail("not enough memory to inflate");
  }
}

namespace {

// Finds the end record, scans the directory, then follows the chosen entry to its data and
// verifies it. It may throw on lack of memory and may leave partial content behind;
// ExtractZipEntry deals with both.
bool ExtractZipEntryUnguarded(std::string_view archive, std::string_view name, std::string& content,
                              std::string& error, std::size_t ceiling) {
  // The end-of-directory record: the last signature within the comment's reach of the end.
  if (archive.size() < kEndOfDirectorySize) {
    error = "not a zip archive (too short)";
    return false;
  }
  std::size_t end = std::string_view::npos;
  // An archive of 100000 bytes is searched down to offset 34443 (100000 - 22 - 65535); one of up
  // to 65557 bytes is searched down to 0.
  const std::size_t lowest = archive.size() > kEndOfDirectorySize + kMaxCommentSize
                                 ? archive.size() - kEndOfDirectorySize - kMaxCommentSize
                                 : 0;
  // The condition lowers pos before the body uses it, hence the start one too high. A 22-byte
  // archive starts at 1 and tests just offset 0.
  for (std::size_t pos = archive.size() - kEndOfDirectorySize + 1; pos-- > lowest;) {
    if (Read32(archive, pos) == kEndOfDirectorySignature) {
      end = pos;
      break;
    }
  }
  if (end == std::string_view::npos) {
    error = "not a zip archive (no end of central directory)";
    return false;
  }
  const std::uint16_t entryCount = Read16(archive, end + 10);
  const std::uint32_t directorySize = Read32(archive, end + 12);
  const std::uint32_t directoryOffset = Read32(archive, end + 16);
  // The first test keeps the subtraction in the second from wrapping, and no sum of two untrusted
  // numbers is formed. With end 1000 and offset 900, a size of 200 exceeds the remaining 100. The
  // later range checks follow the same pattern.
  if (directoryOffset > end || directorySize > end - directoryOffset) {
    error = "damaged zip archive (central directory out of range)";
    return false;
  }

  // Read the directory; prefer an exact name, else the first entry whose last component matches.
  DirectoryEntry found;
  bool haveExact = false, haveAny = false;
  std::size_t pos = directoryOffset;
  const std::size_t directoryEnd = directoryOffset + directorySize;
  for (unsigned i = 0; i < entryCount; ++i) {
    // pos never passes directoryEnd, because each step is checked against the bytes left. The scan
    // goes on after a match, so a damaged later entry still fails the archive.
    if (directoryEnd - pos < kDirectoryEntrySize || Read32(archive, pos) != kDirectoryEntrySignature) {
      error = "damaged zip archive (bad central directory entry)";
      return false;
    }
    DirectoryEntry entry;
    entry.flags = Read16(archive, pos + 8);
    entry.method = Read16(archive, pos + 10);
    entry.crc = Read32(archive, pos + 16);
    entry.compressedSize = Read32(archive, pos + 20);
    entry.size = Read32(archive, pos + 24);
    const std::size_t nameLength = Read16(archive, pos + 28);
    const std::size_t extraLength = Read16(archive, pos + 30);
    const std::size_t commentLength = Read16(archive, pos + 32);
    entry.localHeaderOffset = Read32(archive, pos + 42);
    const std::size_t total = kDirectoryEntrySize + nameLength + extraLength + commentLength;
    if (directoryEnd - pos < total) {
      error = "damaged zip archive (bad central directory entry)";
      return false;
    }
    entry.name.assign(archive.substr(pos + kDirectoryEntrySize, nameLength));
    pos += total;
    // An exact match replaces an earlier folder match: with "bin/steamcmd.exe" listed before
    // "steamcmd.exe", the second wins. Setting both flags then shuts out later candidates.
    if (!haveExact && NameMatches(entry.name, name, false)) {
      found = std::move(entry);
      haveExact = haveAny = true;
    } else if (!haveAny && NameMatches(entry.name, name, true)) {
      found = std::move(entry);
      haveAny = true;
    }
  }
  if (!haveAny) {
    error = "the archive holds no file named " + std::string(name);
    return false;
  }
  if (found.flags & kFlagEncrypted) {
    error = "the archive's entry is encrypted";
    return false;
  }
  if (found.method != kMethodStored && found.method != kMethodDeflated) {
    error = "the archive's entry uses an unsupported compression method " + std::to_string(found.method);
    return false;
  }
  // Must come before the reserve below, which allocates whatever size the entry states.
  if (found.size > ceiling) {
    error = "the archive's entry " + found.name + " states " + SizeText(found.size) + ", more than the " +
            SizeText(ceiling) + " accepted";
    return false;
  }

  // The local header gives where the data begins; sizes and CRC come from the directory.
  const std::size_t local = found.localHeaderOffset;
  if (local > directoryOffset || directoryOffset - local < kLocalHeaderSize ||
      Read32(archive, local) != kLocalHeaderSignature) {
    error = "damaged zip archive (bad local header)";
    return false;
  }
  // The lengths are read again from the local header because its extra field may differ from the
  // directory's. A header at 0 with a 12-byte name and no extra field puts the data at 42.
  const std::size_t dataStart = local + kLocalHeaderSize + Read16(archive, local + 26) + Read16(archive, local + 28);
  if (dataStart > directoryOffset || directoryOffset - dataStart < found.compressedSize) {
    error = "damaged zip archive (entry data out of range)";
    return false;
  }
  const std::string_view data = archive.substr(dataStart, found.compressedSize);
  if (found.method == kMethodStored) {
    // Equal sizes also bring the copy below under the ceiling, which was tested on the
    // uncompressed size alone.
    if (found.compressedSize != found.size) {
      error = "damaged zip archive (stored entry sizes differ)";
      return false;
    }
    content.assign(data);
  } else {
    // At most the stated size (itself within the ceiling) is ever inflated.
    content.reserve(found.size);
    std::string reason;
    if (!Inflate(data, found.size, content, reason)) {
      error = "damaged zip archive (" + reason + ")";
      return false;
    }
    // Inflate refuses surplus output but accepts too little, so the shortfall is caught here.
    if (content.size() != found.size) {
      error = "damaged zip archive (less data than the archive states)";
      return false;
    }
  }
  if (Crc32(content) != found.crc) {
    error = "damaged zip archive (CRC mismatch)";
    return false;
  }
  return true;
}

}  // namespace

// Turns exceptions from the extraction into a false return with a reason. The archive and name
// must not view into content, which is cleared before they are read; error is written only on
// failure.
bool ExtractZipEntry(std::string_view archive, std::string_view name, std::string& content, std::string& error,
                     std::size_t ceiling) {
  content.clear();
  bool extracted = false;
  try {
    extracted = ExtractZipEntryUnguarded(archive, name, content, error, ceiling);
  } catch (const std::bad_alloc&) {
    error = "not enough memory to unpack the archive";
  } catch (const std::length_error&) {
    error = "not enough memory to unpack the archive";
  }
  // After a CRC mismatch, for one, content still holds the rejected bytes; they are dropped and
  // their memory given back.
  if (!extracted) {
    content.clear();
    content.shrink_to_fit();
  }
  return extracted;
}

}  // namespace hw
