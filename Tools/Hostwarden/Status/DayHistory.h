#pragma once
// The last day of the server in figures, kept in memory only: one sample a minute (connected
// players, the machine's processor load, the server's memory) for the last 1440 minutes, and the
// restarts and crashes of those 24 hours. Fixed size: the ring and the event list are arrays of
// the object itself, so recording never allocates and the day never grows. A minute without a
// sample (the program was busy or not yet running) stays a gap.
//
// Times are Unix seconds (UTC). The day ends at the newest time recorded; samples and events
// further back than 24 hours from it fall out.

#include <array>
#include <cstddef>
#include <cstdint>

namespace hw {

struct DaySample {
  std::uint32_t players = 0;
  float cpuLoad = 0.0f;           // percent of all processors
  bool serverRunning = false;     // memoryMB counts only while it runs
  std::uint32_t memoryMB = 0;     // the server's working set in MiB
};

enum class DayEventKind : std::uint8_t { Restart, Crash };

struct DayEvent {
  std::int64_t time = 0;  // Unix seconds
  DayEventKind kind = DayEventKind::Restart;
};

class DayHistory {
 public:
  static constexpr std::int64_t kIntervalSeconds = 60;
  static constexpr std::size_t kSamples = 1440;  // 24 hours of minutes
  static constexpr std::int64_t kDaySeconds = kIntervalSeconds * static_cast<std::int64_t>(kSamples);
  // More restarts and crashes than this in one day keep only the newest.
  static constexpr std::size_t kMostEvents = 64;

  // Whether the minute of `unixSeconds` still wants its sample.
  bool WantsSample(std::int64_t unixSeconds) const;
  // The sample of the minute holding `unixSeconds`. False when that minute has one already.
  // A clock set back before the newest sample starts the day afresh: the samples and events
  // could not be placed on the time line any more.
  bool AddSample(std::int64_t unixSeconds, const DaySample& sample);
  // A restart or crash at `unixSeconds`; one older than the day is not kept.
  void AddEvent(std::int64_t unixSeconds, DayEventKind kind);
  void Clear();

  // The minutes the ring covers, gaps included: at most kSamples.
  std::size_t Size() const { return m_Count; }
  bool Empty() const { return m_Count == 0; }
  // Unix seconds of the start of the newest minute (0 while empty) and of minute `index`
  // (0 = the oldest).
  std::int64_t LastMinute() const { return m_LastMinute * kIntervalSeconds; }
  std::int64_t MinuteTime(std::size_t index) const;
  // The sample of minute `index` (0 = the oldest), or nullptr for a minute without one.
  const DaySample* At(std::size_t index) const;

  // The restarts and crashes of the day, oldest first.
  std::size_t EventCount() const { return m_EventCount; }
  const DayEvent& EventAt(std::size_t index) const;

 private:
  struct Slot {
    DaySample sample;
    bool taken = false;
  };
  // The newest time recorded; the day reaches 24 hours back from it.
  void MoveEndTo(std::int64_t unixSeconds);
  void DropOldEvents();

  std::array<Slot, kSamples> m_Slots{};
  std::size_t m_Count = 0;      // minutes covered
  std::size_t m_Newest = 0;     // slot of the newest minute
  std::int64_t m_LastMinute = 0;  // Unix minute number of the newest slot
  std::int64_t m_End = 0;       // the newest time recorded (samples and events)
  std::array<DayEvent, kMostEvents> m_Events{};
  std::size_t m_FirstEvent = 0;
  std::size_t m_EventCount = 0;
};

}  // namespace hw
