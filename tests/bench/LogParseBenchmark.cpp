// Following a large server log: a synthetic log is written to a temporary file, then read back
// in the log monitor's chunks in the same run, twice only counting lines (the baseline) and
// twice feeding the parser (classification, player set, bounded texts; new, then reset); the
// faster pass of each counts. Prints MB/s of both, by
// the clock and by the processor time the process was given, their ratio, and the peak resident
// memory.
//
//   hw_log_bench [megabytes]     (default 400)
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Core/System.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogParser.h"

namespace {

constexpr std::size_t kChunk = 4u << 20;  // as the monitor reads

std::string PeakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  return " unknown";
}

// Lines in the style of the game server's log: mostly engine chatter, some errors, player
// events, chat, mod lines, and now and then a map and a ready line.
void WriteLog(const std::string& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937 random(1);
  const char* plain[] = {
      "LogNet: NotifyAcceptingConnection accepted from: 10.0.0.%u:7777",
      "LogTemp: Warning: Actor %u had no movement component, skipping replication of its location",
      "LogWorld: UWorld::ServerTravel took %u ms while streaming in sublevels of the persistent level",
      "LogGameState: Match state changed to InProgress at tick %u",
      "LogStreaming: Display: Flushing async loaders for package /Game/Maps/TarvokSandbox/Sub%u",
  };
  std::string buffer;
  std::uint64_t written = 0;
  char line[512];
  for (unsigned n = 0; written < bytes; ++n) {
    const unsigned pick = random() % 1000;
    int length = std::snprintf(line, sizeof line, "[2024.03.09-21.%02u.%02u:%03u][%3u]", (n / 60000) % 60,
                               (n / 1000) % 60, n % 1000, n % 1000);
    const char* body;
    char text[300];
    if (pick < 10) {
      std::snprintf(text, sizeof text, "LogScript:Error: Script call stack failed in object %u", n);
    } else if (pick < 15) {
      std::snprintf(text, sizeof text, "LogNet: Join succeeded: Player%u", n % 50);
    } else if (pick < 20) {
      std::snprintf(text, sizeof text, "LogNet: Player disconnected: Player%u", n % 50);
    } else if (pick < 40) {
      std::snprintf(text, sizeof text, "ChatWindow: Player%u: anyone up for the caves tonight?", n % 50);
    } else if (pick < 45) {
      std::snprintf(text, sizeof text, "LogModManager: Mounting pak for mod %u", n);
    } else if (pick == 46) {
      std::snprintf(text, sizeof text, "LogLoad: Init map with unique name 'Ashreach' (%u)", n);
    } else if (pick == 47) {
      std::snprintf(text, sizeof text, "LogInit: (Engine Initialization) Total time: %u ms", n % 9000);
    } else {
      std::snprintf(text, sizeof text, plain[pick % 5], n);
    }
    body = text;
    length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), "%s\r\n", body);
    buffer.append(line, static_cast<std::size_t>(length));
    if (buffer.size() >= (1u << 20)) {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      written += buffer.size();
      buffer.clear();
    }
  }
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

// Seconds of one pass: on the clock, and of the processor's time given to this process (which
// a busy machine does not inflate).
struct PassTime {
  double wall = 0;
  double cpu = 0;
  PassTime Faster(const PassTime& other) const {
    return {std::min(wall, other.wall), std::min(cpu, other.cpu)};
  }
};

// Reads the file in the monitor's chunks, hands each to `action`, then calls `finish` once (as
// the monitor shows the texts after reading).
template <typename Action, typename Finish>
PassTime ReadInChunks(const std::string& path, std::uint64_t size, Action&& action, Finish&& finish) {
  kv::sys::ReadOnlyFile file;
  if (!file.Open(path)) std::exit(2);
  std::string bytes;
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  for (std::uint64_t offset = 0; offset < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, kChunk));
    if (!file.Read(want, bytes)) std::exit(3);
    action(std::string_view(bytes));
    offset += want;
  }
  finish();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("hw-log-bench-" + std::to_string(kv::sys::GetCurrentProcessId()) + ".log"))
          .string();
  WriteLog(path, megabytes << 20);
  std::uint64_t size = 0;
  if (!kv::sys::GetFileSizeAt(path, size)) return 4;
  const double mb = static_cast<double>(size) / (1 << 20);
  std::printf("synthetic log: %.1f MB\n", mb);

  // Baseline: the same reads, only counting line feeds. Run before and after the parser; the
  // faster of the two counts, so the file cache favours the baseline rather than the parser.
  std::uint64_t lines = 0;
  auto countLines = [&](std::string_view chunk) {
    for (const char* p = chunk.data(); (p = static_cast<const char*>(std::memchr(p, '\n', chunk.data() + chunk.size() - p)));
         ++p)
      ++lines;
  };
  PassTime baseline = ReadInChunks(path, size, countLines, [] {});
  const std::uint64_t counted = lines;

  // The parser twice, as the baseline: a new one, then the same one after a reset (as the
  // monitor's parser when the server begins a new log). The first pass also pays for the first
  // touch of the memory the texts take, which costs several microseconds a page in some virtual
  // machines; it is shown too.
  std::uint64_t classified = 0, events = 0;
  std::size_t shownBytes = 0, connected = 0, errorBytes = 0, playerBytes = 0, chatBytes = 0, modBytes = 0;
  hw::ServerLogParser parser;
  const auto parsePass = [&] {
    parser.Reset();
    classified = events = 0;
    std::uint64_t fed = 0;
    const PassTime time = ReadInChunks(path, size, [&](std::string_view chunk) {
      fed += chunk.size();
      const hw::ServerLogNews news = parser.Feed(chunk, static_cast<std::size_t>(size - fed));  // as the monitor
      classified += news.completeLines;
      events += news.playerEventLines.size();
    }, [&] { shownBytes = parser.ServerLogText().size(); });
    connected = parser.ConnectedPlayers().size();
    errorBytes = parser.ErrorLogText().size();
    playerBytes = parser.PlayerLogText().size();
    chatBytes = parser.ChatLogText().size();
    modBytes = parser.ModLogText().size();
    return time;
  };
  const PassTime firstParse = parsePass();
  const PassTime parse = firstParse.Faster(parsePass());
  lines = 0;
  baseline = baseline.Faster(ReadInChunks(path, size, countLines, [] {}));

  std::printf("                          MB/s (clock)  MB/s (CPU)\n");
  std::printf("baseline (count lines):   %8.1f      %8.1f     %llu lines\n", mb / baseline.wall, mb / baseline.cpu,
              static_cast<unsigned long long>(counted));
  std::printf("parser (classify, texts): %8.1f      %8.1f     %llu lines, %llu player events, %zu connected\n",
              mb / parse.wall, mb / parse.cpu, static_cast<unsigned long long>(classified),
              static_cast<unsigned long long>(events), connected);
  std::printf("parser, first pass:       %8.1f      %8.1f\n", mb / firstParse.wall, mb / firstParse.cpu);
  std::printf("parser / baseline:        %8.2fx     %8.2fx\n", baseline.wall / parse.wall, baseline.cpu / parse.cpu);
  std::printf("kept texts: server %zu, errors %zu, players %zu, chat %zu, mods %zu bytes\n", shownBytes, errorBytes,
              playerBytes, chatBytes, modBytes);
  std::printf("peak memory (VmHWM):%s\n", PeakMemory().c_str());
  std::filesystem::remove(path);
  return classified == counted ? 0 : 1;
}
