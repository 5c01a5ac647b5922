// The last day's charts as inline SVG and its series as JSON.
#include "Tools/Hostwarden/WebStatus/HistoryCharts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Core/Time/Clock.h"
#include "HttpServer/HttpText.h"

namespace hw {

namespace {

// The drawing's own units: the plot area inside a 400 x 150 box, room for the value labels on
// the left and the time labels below.
constexpr double kBoxWidth = 400;
constexpr double kBoxHeight = 150;
// The four edges leave a plot of 344 x 108 units. SVG's y grows downwards, so kBottom, the larger
// number, stands for the value 0 and kTop for the top of the scale.
constexpr double kLeft = 48;
constexpr double kRight = 392;
constexpr double kTop = 10;
constexpr double kBottom = 118;

// Five minutes make one point: 288 points across the day, finer than a phone can show.
constexpr std::size_t kMinutesPerPoint = 5;
// kMinutesPerPoint must divide kSamples without a remainder. Otherwise the newest minutes would
// get the index kPoints in Points(), one past the end of its vectors.
constexpr std::size_t kPoints = DayHistory::kSamples / kMinutesPerPoint;

// The legend in BuildHistoryHtml names these two colours in words, so a change here needs one
// there.
constexpr const char* kCrashColour = "#c62828";
constexpr const char* kRestartColour = "#ef6c00";

struct SeriesStyle {
  const char* title;
  const char* colour;
};

SeriesStyle StyleOf(HistorySeries series) {
  switch (series) {
    case HistorySeries::Players: return {"Connected players", "#1565c0"};
    case HistorySeries::CpuLoad: return {"Processor load of the machine", "#2e7d32"};
    case HistorySeries::Memory: return {"Memory of the game server", "#6a1b9a"};
  }
  return {"", "#000"};
}

// The series' value of a sample, or none (the server's memory while it did not run).
std::optional<double> ValueOf(const DaySample& s, HistorySeries series) {
  switch (series) {
    case HistorySeries::Players: return static_cast<double>(s.players);
    case HistorySeries::CpuLoad: return static_cast<double>(s.cpuLoad);
    case HistorySeries::Memory:
      // A stopped server gives no value instead of 0, so the memory line breaks off rather than
      // dropping to the bottom of the chart.
      if (!s.serverRunning) return std::nullopt;
      return static_cast<double>(s.memoryMB);
  }
  return std::nullopt;
}

// A point summarises its minutes: the peak of players and memory (a short rush or a leak
// shows), the mean of the processor load.
struct Point {
  bool present = false;
  double value = 0;
};

// Sorts the ring's minutes into kPoints slots. The peak is kept while reading; sums and counts run
// along for the processor load, whose peaks are replaced by means at the end. A slot that got no
// value stays not present, and BuildHistorySvg leaves a gap there.
std::vector<Point> Points(const DayHistory& history, HistorySeries series) {
  std::vector<Point> points(kPoints);
  std::vector<double> sums(kPoints, 0.0);
  std::vector<unsigned> counts(kPoints, 0);
  // The newest minute is the day's last: the ring's minutes sit at the right end.
  const std::size_t offset = DayHistory::kSamples - history.Size();
  for (std::size_t i = 0; i < history.Size(); ++i) {
    const DaySample* sample = history.At(i);
    // A minute without a sample still has its place in the ring, so i counts minutes, not samples.
    if (!sample) continue;
    const std::optional<double> value = ValueOf(*sample, series);
    if (!value) continue;
    // With 1440 minutes in a day and 10 in the ring, offset is 1430: the oldest minute goes to
    // slot 1430 / 5 = 286 and the newest to 1439 / 5 = 287, the last one.
    const std::size_t p = (offset + i) / kMinutesPerPoint;
    sums[p] += *value;
    ++counts[p];
    points[p].value = points[p].present ? std::max(points[p].value, *value) : *value;
    points[p].present = true;
  }
  if (series == HistorySeries::CpuLoad) {
    // The mean is taken over the minutes that have a sample: 20, 40 and 60 with two minutes
    // missing give 40, not 24.
    for (std::size_t p = 0; p < kPoints; ++p)
      if (counts[p] != 0) points[p].value = sums[p] / counts[p];
  }
  return points;
}

// 1, 2 or 5 times a power of ten, at least `value`.
double NiceCeiling(double value) {
  // Stops at the first power of ten whose tenfold reaches the value. For 37 that is 10, and the
  // steps 10, 20, 50 below then give 50. Values under 1 give 1.
  double power = 1;
  while (power * 10 < value) power *= 10;
  // The factor 10 serves values above five times the power: 70 becomes 100. A value of exactly 10
  // leaves the power at 1 and stays 10.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= value) return m * power;
  return 10 * power;
}

// The middle grid line can carry a fraction, which {:g} prints without trailing zeros: a memory
// scale of 5120 MB is labelled 0 GB, 2.5 GB and 5 GB.
std::string ValueLabel(double value, HistorySeries series) {
  switch (series) {
    case HistorySeries::Players: return fmt::format("{:g}", value);
    case HistorySeries::CpuLoad: return fmt::format("{:g}%", value);
    case HistorySeries::Memory: return fmt::format("{:g} GB", value / 1024);
  }
  return {};
}

// fmt ignores the locale here, so the decimal sign is a point. SVG needs that, as the comma
// separates x from y in the polyline's points.
std::string Num(double v) { return fmt::format("{:.1f}", v); }

std::string UtcText(std::int64_t unixSeconds) {
  const kv::CalendarTime c = kv::ToUtcCalendar(kv::FromUnixSeconds(unixSeconds));
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", c.year, c.month, c.day, c.hour, c.minute);
}

std::string Escape(std::string_view text) { return kv::HtmlEscape(text); }

}  // namespace

// Later SVG elements cover earlier ones, so the order is grid, ticks, frame, value lines, then
// events on top. Values are placed by slot number and events by time; both scales have the newest
// minute at the right end.
std::string BuildHistorySvg(const DayHistory& history, HistorySeries series) {
  const SeriesStyle style = StyleOf(series);
  const std::vector<Point> points = Points(history, series);
  double peak = 0;
  for (const Point& p : points)
    if (p.present) peak = std::max(peak, p.value);
  // The processor load keeps a fixed scale of 100. The other two fit theirs to the peak, with a
  // floor of 10 players or 1 GB, which also keeps the divisor in yOf above zero when there are no
  // points.
  double top = 100;
  if (series == HistorySeries::Players) top = NiceCeiling(std::max(peak, 10.0));
  // Memory in whole steps of gigabytes.
  if (series == HistorySeries::Memory) top = NiceCeiling(std::max(peak / 1024, 1.0)) * 1024;

  const double width = kRight - kLeft;
  const double height = kBottom - kTop;
  // With a top of 50, the value 25 lies at 118 - 0.5 * 108 = 64. The clamp keeps the line inside
  // the frame.
  const auto yOf = [&](double value) { return kBottom - std::clamp(value / top, 0.0, 1.0) * height; };
  // The day spans from the oldest minute the ring can hold to the newest.
  const std::int64_t dayEnd = history.LastMinute();
  // Between kSamples minutes lie kSamples - 1 intervals. Leaving out the -1 would move the oldest
  // minute off the left edge.
  const std::int64_t dayStart =
      dayEnd - static_cast<std::int64_t>(DayHistory::kSamples - 1) * DayHistory::kIntervalSeconds;
  // A time outside the day is drawn at the nearer edge, not outside the plot.
  const auto xOfTime = [&](std::int64_t t) {
    const double f = static_cast<double>(t - dayStart) / static_cast<double>(dayEnd - dayStart);
    return kLeft + std::clamp(f, 0.0, 1.0) * width;
  };

  std::string svg;
  svg.reserve(8192);
  svg += fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' class='history-chart' width='100%' height='{:g}' viewBox='0 0 {:g} "
      "{:g}' role='img' aria-label='{} over the last 24 hours' font-family='sans-serif' font-size='11' "
      "fill='#333'>",
      kBoxHeight, kBoxWidth, kBoxHeight, Escape(style.title));
  svg += fmt::format("<title>{} over the last 24 hours</title>", Escape(style.title));

  // Value grid and labels: zero, half and the top.
  for (double value : {0.0, top / 2, top}) {
    const double y = yOf(value);
    svg += fmt::format("<line x1='{}' y1='{}' x2='{}' y2='{}' stroke='#ccc' stroke-width='1'/>", Num(kLeft),
                       Num(y), Num(kRight), Num(y));
    // The text's y is its baseline; 4 units further down centre the 11-unit type on the grid line.
    svg += fmt::format("<text x='{}' y='{}' text-anchor='end'>{}</text>", Num(kLeft - 4), Num(y + 4),
                       Escape(ValueLabel(value, series)));
  }
  // Time ticks every six hours, counted back from the newest minute.
  for (int hoursAgo : {24, 18, 12, 6, 0}) {
    // Six hours ago, for example, lies at 48 + 344 * 18 / 24 = 306.
    const double x = kLeft + width * (24 - hoursAgo) / 24.0;
    svg += fmt::format("<line x1='{}' y1='{}' x2='{}' y2='{}' stroke='#999' stroke-width='1'/>", Num(x),
                       Num(kBottom), Num(x), Num(kBottom + 4));
    // The outer labels are anchored at their ends so that they grow inwards and stay within the
    // box.
    const char* anchor = hoursAgo == 24 ? "start" : hoursAgo == 0 ? "end" : "middle";
    const std::string label = hoursAgo == 0 ? std::string("now") : fmt::format("-{} h", hoursAgo);
    svg += fmt::format("<text x='{}' y='{}' text-anchor='{}'>{}</text>", Num(x), Num(kBottom + 16), anchor,
                       Escape(label));
  }
  svg += fmt::format("<rect x='{}' y='{}' width='{}' height='{}' fill='none' stroke='#999' stroke-width='1'/>",
                     Num(kLeft), Num(kTop), Num(width), Num(height));

  if (history.Empty()) {
    svg += fmt::format("<text x='{}' y='{}' text-anchor='middle'>No samples yet</text>",
                       Num(kLeft + width / 2), Num(kTop + height / 2 + 4));
  } else {
    // One line per run of points without a gap; a lone point is a short dash.
    const double step = width / static_cast<double>(kPoints);
    std::size_t p = 0;
    while (p < kPoints) {
      if (!points[p].present) {
        ++p;
        continue;
      }
      std::string line;
      const std::size_t first = p;
      // Leaves p at the first missing point or at kPoints, so the outer loop goes on behind this
      // run.
      for (; p < kPoints && points[p].present; ++p) {
        if (!line.empty()) line += ' ';
        line += Num(kLeft + step * (p + 0.5)) + "," + Num(yOf(points[p].value));
      }
      // A polyline with a single vertex has no segment to stroke. The point is widened by half a
      // step to each side, about 1.2 units in all.
      if (p - first == 1) {
        const double x = kLeft + step * (first + 0.5);
        const std::string y = Num(yOf(points[first].value));
        line = Num(x - step / 2) + "," + y + " " + Num(x + step / 2) + "," + y;
      }
      // fill='none' is needed because the root element sets a fill, which would otherwise paint
      // the area under the line.
      svg += fmt::format(
          "<polyline points='{}' fill='none' stroke='{}' stroke-width='1.5' stroke-linejoin='round'/>", line,
          style.colour);
    }
  }

  // The day's restarts and crashes.
  for (std::size_t i = 0; i < history.EventCount(); ++i) {
    const DayEvent& event = history.EventAt(i);
    const bool crash = event.kind == DayEventKind::Crash;
    const double x = xOfTime(event.time);
    svg += fmt::format("<line class='{}' x1='{}' y1='{}' x2='{}' y2='{}' stroke='{}' stroke-width='2'>",
                       crash ? "event-crash" : "event-restart", Num(x), Num(kTop), Num(x), Num(kBottom),
                       crash ? kCrashColour : kRestartColour);
    // Browsers show a title inside a shape as its tooltip, so the line element is closed only
    // after it.
    svg += fmt::format("<title>{} at {}</title></line>", crash ? "Crash" : "Restart", Escape(UtcText(event.time)));
  }
  svg += "</svg>";
  return svg;
}

// Every call walks the whole history once for each chart. HttpServer::CurrentStatus therefore
// keeps the text and calls this again only when the history object changes.
std::string BuildHistoryHtml(const DayHistory& history) {
  std::string html = "<div class='history'><h2>The last 24 hours</h2>";
  for (HistorySeries series : {HistorySeries::Players, HistorySeries::CpuLoad, HistorySeries::Memory}) {
    html += "<div class='history-chart'><h3>";
    html += Escape(StyleOf(series).title);
    html += "</h3>";
    html += BuildHistorySvg(history, series);
    html += "</div>";
  }
  html +=
      "<p class='history-legend'>One point for every five minutes. Restarts are marked in orange, crashes in "
      "red.</p></div>";
  return html;
}

// Unlike the charts, the arrays are not padded to a full day: they hold history.Size() entries,
// and entry i belongs to the time start + i * intervalSeconds.
nlohmann::json HistoryJson(const DayHistory& history) {
  nlohmann::json players = nlohmann::json::array();
  nlohmann::json cpu = nlohmann::json::array();
  nlohmann::json memory = nlohmann::json::array();
  for (std::size_t i = 0; i < history.Size(); ++i) {
    const DaySample* s = history.At(i);
    // Each array gets its null, so all three keep the same length and an index means the same
    // minute in each.
    if (!s) {
      players.push_back(nullptr);
      cpu.push_back(nullptr);
      memory.push_back(nullptr);
      continue;
    }
    players.push_back(s->players);
    // Rounds to one decimal: 12.34 becomes 123.4, then 123, then 12.3.
    cpu.push_back(std::round(static_cast<double>(s->cpuLoad) * 10) / 10);
    // A default-constructed json value is null; both branches must be json for the conditional to
    // compile.
    memory.push_back(s->serverRunning ? nlohmann::json(s->memoryMB) : nlohmann::json());
  }
  nlohmann::json events = nlohmann::json::array();
  for (std::size_t i = 0; i < history.EventCount(); ++i) {
    const DayEvent& e = history.EventAt(i);
    events.push_back({{"time", e.time}, {"kind", e.kind == DayEventKind::Crash ? "crash" : "restart"}});
  }
  nlohmann::json j;
  j["intervalSeconds"] = DayHistory::kIntervalSeconds;
  j["start"] = history.Empty() ? nlohmann::json() : nlohmann::json(history.MinuteTime(0));
  j["end"] = history.Empty() ? nlohmann::json() : nlohmann::json(history.LastMinute());
  j["players"] = std::move(players);
  j["cpu"] = std::move(cpu);
  j["memoryMB"] = std::move(memory);
  j["events"] = std::move(events);
  return j;
}

}  // namespace hw
