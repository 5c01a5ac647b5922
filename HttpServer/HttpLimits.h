#pragma once
// The bounds of the embedded HTTP server. A server is given one set at construction; tests
// shorten the time-outs so that they do not wait for seconds.

#include <cstddef>

namespace kv {

struct HttpLimits {
  // Request line, header lines and the blank line that ends them.
  std::size_t maxHeaderBytes = 16 * 1024;
  // A request body (form fields of a POST).
  std::size_t maxBodyBytes = 64 * 1024;
  // A connection that sends nothing for this long is closed without an answer.
  unsigned idleTimeoutMs = 10'000;
  // The request line and the header lines must have arrived within this time of the
  // connection, however slowly they trickle in; otherwise it is closed without an answer.
  unsigned headerTimeoutMs = 10'000;
  // The whole request, body included, must have arrived within this time of the connection.
  unsigned requestTimeoutMs = 30'000;
  // A client that does not take the answer within this time loses it.
  unsigned sendTimeoutMs = 10'000;
  // Live connections overall and from one IPv4 address; past either the client gets a short
  // 503 answer. With a few slots per address, one client cannot take the slots of the others.
  std::size_t maxConnections = 64;
  std::size_t maxConnectionsPerAddress = 4;
  // A page larger than this is not sent; the client gets an error page instead.
  std::size_t maxPageBytes = 1024 * 1024;
  // The static file cache: at most this many files and bytes; files past either are still
  // served, read from disk each time.
  std::size_t maxCachedFiles = 256;
  std::size_t maxCachedBytes = 16 * 1024 * 1024;
  // Lines about refused requests (refused paths, oversized requests, foreign hosts, ...): at most
  // one per kind in this time; the next one tells how many were left out.
  unsigned logIntervalMs = 10'000;
};

}  // namespace kv
