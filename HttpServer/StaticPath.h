#pragma once
// Request paths of static files: which are refused, how the rest are spelled on disk, and the
// seasonal sub-folder that is searched first.

#include <string>
#include <string_view>

#include "Core/Time/Clock.h"

namespace kv {

// False for a path (the request path without its leading slash) that could name a file
// outside the root folders or something other than a plain file there: "..", a colon (drive
// letter, stream name), a backslash, a leading slash (absolute or network path), a percent
// escape other than %20, %3C and %3E (encoded dots, slashes and the like, also encoded twice),
// control bytes, any byte of a non-ASCII character, wildcard or quoting characters, path parts
// that the system would shorten (trailing dots or blanks) and device names such as "CON" or
// "nul.txt".
bool IsAllowedStaticPath(std::string_view path);

// The file's path below a root folder: slashes become backslashes, doubled backslashes one,
// "%20" a blank, "%3C" and "%3E" an underscore; a ".png" path containing "users" asks for the
// ".jpg" of the same name.
std::string NormalizeStaticPath(std::string_view path);

// "christmas\" from 6 to 31 December, "newyear\" from 1 to 14 January (UTC dates), else "".
std::string SeasonalFolder(DateTime utc);

}  // namespace kv
