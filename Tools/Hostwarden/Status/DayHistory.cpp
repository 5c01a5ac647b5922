// The last day's ring of minute samples and its restarts and crashes.
#include "Tools/Hostwarden/Status/DayHistory.h"

namespace hw {

namespace {

// The minute holding `unixSeconds` (rounded down for times before 1970 as well).
std::int64_t MinuteOf(std::int64_t unixSeconds) {
  std::int64_t minute = unixSeconds / DayHistory::kIntervalSeconds;
  if (unixSeconds % DayHistory::kIntervalSeconds < 0) --minute;
  return minute;
}

}  // namespace

bool DayHistory::WantsSample(std::int64_t unixSeconds) const {
  return m_Count == 0 || MinuteOf(unixSeconds) != m_LastMinute;
}

bool DayHistory::AddSample(std::int64_t unixSeconds, const DaySample& sample) {
  const std::int64_t minute = MinuteOf(unixSeconds);
  if (m_Count != 0) {
    if (minute == m_LastMinute) return false;
    if (minute < m_LastMinute) Clear();
  }
  if (m_Count == 0) {
    m_Newest = 0;
    m_Count = 1;
  } else if (minute - m_LastMinute >= static_cast<std::int64_t>(kSamples)) {
    // Away for a day or more: nothing of the ring is inside the day any more.
    m_Newest = 0;
    m_Count = 1;
  } else {
    // The minutes in between stay gaps.
    for (std::int64_t m = m_LastMinute; m < minute; ++m) {
      m_Newest = (m_Newest + 1) % kSamples;
      m_Slots[m_Newest] = Slot{};
      if (m_Count < kSamples) ++m_Count;
    }
  }
  m_Slots[m_Newest] = Slot{sample, true};
  m_LastMinute = minute;
  MoveEndTo(unixSeconds);
  return true;
}

void DayHistory::AddEvent(std::int64_t unixSeconds, DayEventKind kind) {
  if (m_EventCount != 0 || m_Count != 0) {
    if (unixSeconds <= m_End - kDaySeconds) return;
  }
  MoveEndTo(unixSeconds);
  // Kept in time order; a full list gives up its oldest.
  std::size_t at = m_EventCount;
  while (at > 0 && EventAt(at - 1).time > unixSeconds) --at;
  if (m_EventCount == kMostEvents) {
    if (at == 0) return;  // older than every kept one
    m_FirstEvent = (m_FirstEvent + 1) % kMostEvents;
    --m_EventCount;
    --at;
  }
  for (std::size_t i = m_EventCount; i > at; --i)
    m_Events[(m_FirstEvent + i) % kMostEvents] = m_Events[(m_FirstEvent + i - 1) % kMostEvents];
  m_Events[(m_FirstEvent + at) % kMostEvents] = DayEvent{unixSeconds, kind};
  ++m_EventCount;
}

void DayHistory::Clear() {
  m_Slots.fill(Slot{});
  m_Count = 0;
  m_Newest = 0;
  m_LastMinute = 0;
  m_End = 0;
  m_FirstEvent = 0;
  m_EventCount = 0;
}

std::int64_t DayHistory::MinuteTime(std::size_t index) const {
  return (m_LastMinute - static_cast<std::int64_t>(m_Count - 1 - index)) * kIntervalSeconds;
}

const DaySample* DayHistory::At(std::size_t index) const {
  if (index >= m_Count) return nullptr;
  const Slot& slot = m_Slots[(m_Newest + kSamples - (m_Count - 1) + index) % kSamples];
  return slot.taken ? &slot.sample : nullptr;
}

const DayEvent& DayHistory::EventAt(std::size_t index) const {
  return m_Events[(m_FirstEvent + index) % kMostEvents];
}

void DayHistory::MoveEndTo(std::int64_t unixSeconds) {
  if (unixSeconds <= m_End) return;
  m_End = unixSeconds;
  DropOldEvents();
}

void DayHistory::DropOldEvents() {
  while (m_EventCount != 0 && m_Events[m_FirstEvent].time <= m_End - kDaySeconds) {
    m_FirstEvent = (m_FirstEvent + 1) % kMostEvents;
    --m_EventCount;
  }
}

}  // namespace hw
