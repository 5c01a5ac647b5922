// The last day's charts (inline SVG, checked as strict XML) for an empty, a partial and a full
// day, the series in /status.json, and both on the page the server sends.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tools/Hostwarden/Status/DayHistory.h"
#include "Tools/Hostwarden/WebStatus/HistoryCharts.h"
#include "Tools/Hostwarden/WebStatus/StatusPage.h"
#include "WebTestSupport.h"

namespace {

using hw::DayEventKind;
using hw::DayHistory;
using hw::DaySample;
using hw::HistorySeries;

// Builds days of samples at fixed times, renders them as SVG, HTML and JSON, and reads the output
// back. Day and Sample make the input, XmlProblem judges the markup, and AllOf and Lines pull
// texts and coordinates out of it with regular expressions. The expected positions rest on a plot
// running from x 48 to 392 and from y 118 at zero up to y 10 at the axis top. The last test takes
// a day through the web server to the page and to /status.json.
constexpr std::int64_t kStart = 1'750'000'000;  // 2025-06-15 15:06:40 UTC
constexpr std::int64_t kMinute = 60;

// Why `xml` is not one well-formed XML element, or "" when it is: every tag closed in order,
// attribute values quoted and free of '<', '&' only as an entity, no text outside the element.
std::string XmlProblem(std::string_view xml) {
  // Names of the elements still open, innermost last; an end tag has to match the last one.
  std::vector<std::string> open;
  bool rootSeen = false;
  std::size_t i = 0;
  // Moves the caller's index past the name. The result is empty when no name character stands
  // there, which the callers treat as an error.
  const auto nameAt = [&](std::size_t& at) {
    const std::size_t from = at;
    while (at < xml.size() && (std::isalnum(static_cast<unsigned char>(xml[at])) || xml[at] == '-' ||
                               xml[at] == ':' || xml[at] == '_'))
      ++at;
    return std::string(xml.substr(from, at - from));
  };
  const auto entityAt = [&](std::size_t at) {
    static const std::regex entity("^&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);");
    // Twelve characters are enough for the named entities and for a hexadecimal reference with six
    // digits, which takes ten.
    const std::string rest(xml.substr(at, 12));
    return std::regex_search(rest, entity);
  };
  while (i < xml.size()) {
    const char c = xml[i];
    if (c == '&') {
      if (!entityAt(i)) return "bare '&' at " + std::to_string(i);
      // Steps over the '&' alone. The rest of the entity goes through the text branch below, which
      // also reports an entity standing outside the element.
      ++i;
      continue;
    }
    if (c != '<') {
      // White space is accepted before and after the root element, other text is not.
      if (open.empty() && !std::isspace(static_cast<unsigned char>(c))) return "text outside the element";
      ++i;
      continue;
    }
    if (xml.substr(i, 2) == "</") {
      i += 2;
      const std::string name = nameAt(i);
      if (i >= xml.size() || xml[i] != '>') return "bad end tag " + name;
      // With svg and then g open, an end tag for svg finds g on top and is reported. The test for
      // an empty stack comes first because back() needs an element.
      if (open.empty() || open.back() != name) return "</" + name + "> closes " + (open.empty() ? "" : open.back());
      open.pop_back();
      ++i;
      continue;
    }
    ++i;
    // The stack is empty again once the root has closed, so a further start tag here would be a
    // second root.
    if (open.empty() && rootSeen) return "a second root element";
    const std::string name = nameAt(i);
    // This catches a '<' used as text: in "a < b" a space follows it, so the name is empty.
    if (name.empty()) return "bare '<' at " + std::to_string(i);
    std::vector<std::string> attributes;
    for (;;) {
      while (i < xml.size() && xml[i] == ' ') ++i;
      if (i >= xml.size()) return "unterminated tag " + name;
      // A self-closed element is not pushed, since no end tag will follow for it.
      if (xml.substr(i, 2) == "/>") {
        i += 2;
        break;
      }
      if (xml[i] == '>') {
        open.push_back(name);
        ++i;
        break;
      }
      const std::string attribute = nameAt(i);
      // The bound on i + 1 also protects the read of the quote character a few lines below.
      if (attribute.empty() || i + 1 >= xml.size() || xml[i] != '=') return "bad attribute in " + name;
      for (const std::string& seen : attributes)
        if (seen == attribute) return "attribute " + attribute + " twice in " + name;
      attributes.push_back(attribute);
      const char quote = xml[++i];
      if (quote != '\'' && quote != '"') return "unquoted " + attribute;
      // The value ends at the same kind of quote that opened it, so the other kind may appear
      // inside.
      const std::size_t end = xml.find(quote, i + 1);
      if (end == std::string_view::npos) return "unterminated " + attribute;
      for (std::size_t k = i + 1; k < end; ++k) {
        if (xml[k] == '<') return "'<' in " + attribute;
        if (xml[k] == '&' && !entityAt(k)) return "bare '&' in " + attribute;
      }
      i = end + 1;
    }
    // Set for nested elements too, which does no harm: the check for a second root also needs an
    // empty stack.
    rootSeen = true;
  }
  if (!open.empty()) return "<" + open.back() + "> not closed";
  // Input that is empty or only white space gets this far without a tag and is reported.
  return rootSeen ? "" : "no element";
}

TEST(XmlProblemTest, FindsWhatABrowserWouldMisread) {
  struct Case {
    const char* xml;
    bool wellFormed;
  };
  const Case cases[] = {
      {"<svg a='1'><g><line x='1'/><title>A &amp; B</title></g></svg>", true},
      {"<svg><g></svg></g>", false},
      {"<svg><line></svg>", false},
      {"<svg a=1></svg>", false},
      {"<svg a='1' a='2'></svg>", false},
      {"<svg><text>A & B</text></svg>", false},
      {"<svg><text>a < b</text></svg>", false},
      {"<svg><title a='x<y'/></svg>", false},
      {"<svg></svg><svg></svg>", false},
      {"<svg></svg>tail", false},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlProblem(c.xml).empty(), c.wellFormed) << c.xml << ": " << XmlProblem(c.xml);
}

// A day of samples: `minutes` of them, ending now, with `make` giving each minute's sample (or
// nullopt for a gap).
template <typename Make>
DayHistory Day(std::size_t minutes, Make make) {
  // Minute i is stamped kStart + i * 60. A skipped minute leaves a hole and does not shift the
  // later ones: index 90 stays 5400 seconds after the start.
  DayHistory h;
  for (std::size_t i = 0; i < minutes; ++i) {
    const std::optional<DaySample> s = make(i);
    if (s) h.AddSample(kStart + static_cast<std::int64_t>(i) * kMinute, *s);
  }
  return h;
}

DaySample Sample(std::uint32_t players, float cpu, std::uint32_t memoryMB) {
  DaySample s;
  s.players = players;
  s.cpuLoad = cpu;
  // Zero memory stands for a server that is not running, so a test sets both with one argument.
  s.serverRunning = memoryMB != 0;
  s.memoryMB = memoryMB;
  return s;
}

// Returns the first capture group of each match, not the whole match, so a pattern needs
// parentheses around the part wanted.
std::vector<std::string> AllOf(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1].str());
  return found;
}

// The points of every polyline: x and y pairs.
std::vector<std::vector<std::pair<double, double>>> Lines(const std::string& svg) {
  // One inner vector for each polyline, in document order. The pattern needs points to be the
  // first attribute, in single quotes.
  std::vector<std::vector<std::pair<double, double>>> lines;
  for (const std::string& points : AllOf(svg, "<polyline points='([^']*)'")) {
    std::vector<std::pair<double, double>> line;
    const std::regex pair("([0-9.]+),([0-9.]+)");
    for (auto it = std::sregex_iterator(points.begin(), points.end(), pair); it != std::sregex_iterator(); ++it)
      line.emplace_back(std::stod((*it)[1].str()), std::stod((*it)[2].str()));
    lines.push_back(line);
  }
  return lines;
}

constexpr HistorySeries kAllSeries[] = {HistorySeries::Players, HistorySeries::CpuLoad, HistorySeries::Memory};

TEST(HistoryChartsTest, EveryChartIsWellFormedAndSizedByItsAttributes) {
  const DayHistory empty;
  DayHistory partial = Day(90, [](std::size_t i) { return Sample(static_cast<std::uint32_t>(i % 7), 30, 2000); });
  partial.AddEvent(kStart + 600, DayEventKind::Crash);
  const DayHistory full = Day(1440, [](std::size_t i) { return Sample(3, static_cast<float>(i % 100), 4000); });
  for (const DayHistory* h : std::initializer_list<const DayHistory*>{&empty, &partial, &full}) {
    for (HistorySeries series : kAllSeries) {
      const std::string svg = hw::BuildHistorySvg(*h, series);
      SCOPED_TRACE(svg.substr(0, 200));
      EXPECT_EQ(XmlProblem(svg), "");
      // Readable without the style sheet, as wide as the page on a phone.
      EXPECT_EQ(svg.rfind("<svg xmlns='http://www.w3.org/2000/svg' class='history-chart' width='100%' "
                          "height='150' viewBox='0 0 400 150' ",
                          0),
                0u);
      EXPECT_EQ(svg.find("style="), std::string::npos) << "the page's policy allows no inline style";
      EXPECT_EQ(svg.find("<script"), std::string::npos);
      // Every coordinate inside the drawing.
      for (const auto& line : Lines(svg))
        for (const auto& [x, y] : line) {
          EXPECT_GE(x, 0);
          EXPECT_LE(x, 400);
          EXPECT_GE(y, 0);
          EXPECT_LE(y, 150);
        }
    }
  }
  const std::string html = hw::BuildHistoryHtml(partial);
  // XmlProblem refuses a second root, so the headings and charts must share one enclosing element.
  EXPECT_EQ(XmlProblem(html), "") << html;
  EXPECT_EQ(AllOf(html, "<h3>([^<]*)</h3>"),
            (std::vector<std::string>{"Connected players", "Processor load of the machine",
                                      "Memory of the game server"}));
}

TEST(HistoryChartsTest, AnEmptyDaySaysSoWithAxes) {
  const std::string svg = hw::BuildHistorySvg(DayHistory{}, HistorySeries::Players);
  EXPECT_NE(svg.find(">No samples yet</text>"), std::string::npos);
  EXPECT_EQ(svg.find("<polyline"), std::string::npos);
  // Document order matters here: the value axis, the time axis, then the message. Without samples
  // the player axis still runs to 10.
  EXPECT_EQ(AllOf(svg, "<text[^>]*>([^<]*)</text>"),
            (std::vector<std::string>{"0", "5", "10", "-24 h", "-18 h", "-12 h", "-6 h", "now", "No samples yet"}));
}

TEST(HistoryChartsTest, APartialDaySitsAtTheRightWithItsGapsAndEvents) {
  // Two hours: an hour of samples, half an hour without, half an hour with; the server down
  // (no memory) for the last ten minutes.
  DayHistory h = Day(120, [](std::size_t i) -> std::optional<DaySample> {
    // Minutes 60 to 89 are missing. Players are 12 before the gap and 30 after it, and memory
    // drops to 0 from minute 110.
    if (i >= 60 && i < 90) return std::nullopt;
    return Sample(i < 60 ? 12 : 30, 50, i < 110 ? 3000 : 0);
  });
  h.AddEvent(kStart + 30 * kMinute, DayEventKind::Restart);
  h.AddEvent(kStart + 110 * kMinute + 5, DayEventKind::Crash);

  const std::string players = hw::BuildHistorySvg(h, HistorySeries::Players);
  const auto lines = Lines(players);
  ASSERT_EQ(lines.size(), 2u) << "the gap breaks the line";
  // 344 units stand for 24 hours, so the last two hours begin at 48 + 344 * 22 / 24, about 363.3;
  // the check below allows one unit of slack.
  const double width = 392 - 48;
  for (const auto& line : lines)
    for (const auto& [x, y] : line) EXPECT_GT(x, 48 + width * (22.0 / 24) - 1) << "in the last two hours";
  // One five-minute column is 344 / 288, about 1.2 units wide, and the newest point must lie
  // within that distance of the right edge.
  EXPECT_NEAR(lines[1].back().first, 392, width / 288);
  // Peak 30 players: the axis tops at 50 and the points stand at their share of it.
  EXPECT_EQ(AllOf(players, "x='44.0' y='[0-9.]+' text-anchor='end'>([^<]*)<"), (std::vector<std::string>{"0", "25", "50"}));
  // 30 of 50 gives 118 - 64.8 = 53.2, and 12 of 50 gives 92.08. The tolerance of 0.06 leaves room
  // for rounding to one decimal.
  EXPECT_NEAR(lines[1].back().second, 118 - 108 * 30.0 / 50, 0.06);
  EXPECT_NEAR(lines[0].front().second, 118 - 108 * 12.0 / 50, 0.06);

  // Restarts and crashes are lines with their time as a tooltip.
  EXPECT_EQ(AllOf(players, "<line class='(event-[a-z]+)'"), (std::vector<std::string>{"event-restart", "event-crash"}));
  // Seconds are cut, not rounded: the restart falls at 15:36:40 and shows as 15:36.
  EXPECT_EQ(AllOf(players, "<title>([^<]*)</title></line>"),
            (std::vector<std::string>{"Restart at 2025-06-15 15:36 UTC", "Crash at 2025-06-15 16:56 UTC"}));

  // Memory in gigabytes; the minutes the server did not run break its line too.
  const std::string memory = hw::BuildHistorySvg(h, HistorySeries::Memory);
  EXPECT_EQ(AllOf(memory, "x='44.0' y='[0-9.]+' text-anchor='end'>([^<]*)<"), (std::vector<std::string>{"0 GB", "2.5 GB", "5 GB"}));
  const auto memoryLines = Lines(memory);
  // Minutes 0 to 59 and 90 to 109 remain. The second line therefore stops more than one column
  // short of the right edge.
  ASSERT_EQ(memoryLines.size(), 2u);
  EXPECT_LT(memoryLines[1].back().first, 392 - width / 288);
  EXPECT_EQ(AllOf(hw::BuildHistorySvg(h, HistorySeries::CpuLoad), "x='44.0' y='[0-9.]+' text-anchor='end'>([^<]*)<"),
            (std::vector<std::string>{"0%", "50%", "100%"}));
}

TEST(HistoryChartsTest, AFullDayIsOneLineOfFiveMinutePoints) {
  // Players peak at one minute of each five; the processor load alternates between 10 and 50.
  const DayHistory h = Day(1440 + 30, [](std::size_t i) {
    return Sample(i % 5 == 2 ? 8 : 1, i % 2 ? 50.0f : 10.0f, 1500);
  });
  const auto players = Lines(hw::BuildHistorySvg(h, HistorySeries::Players));
  ASSERT_EQ(players.size(), 1u);
  ASSERT_EQ(players[0].size(), 288u);
  // A peak of 8 on an axis to 10 gives 118 - 86.4 = 31.6.
  const double peakY = 118 - 108 * 8.0 / 10;
  for (const auto& point : players[0]) EXPECT_NEAR(point.second, peakY, 0.06) << "each point shows its peak";
  // A point stands in the middle of its column, so the first is half a column right of the plot's
  // left edge, at about 48.6.
  EXPECT_NEAR(players[0].front().first, 48 + (392 - 48) / 288.0 / 2, 0.06);

  const auto cpu = Lines(hw::BuildHistorySvg(h, HistorySeries::CpuLoad));
  ASSERT_EQ(cpu.size(), 1u);
  for (const auto& point : cpu[0]) {
    // The mean of five minutes: 26 or 34 %.
    const double load = (118 - point.second) / 108 * 100;
    EXPECT_TRUE(std::abs(load - 26) < 0.1 || std::abs(load - 34) < 0.1) << load;
  }
}

TEST(HistoryChartsTest, JsonCarriesEveryMinuteWithGapsAsNull) {
  DayHistory h = Day(4, [](std::size_t i) -> std::optional<DaySample> {
    if (i == 1) return std::nullopt;
    // Minute 3 has players but no memory, so only its memory becomes null, while the gap at minute
    // 1 is null in all three series.
    return Sample(static_cast<std::uint32_t>(i), 12.345f, i == 3 ? 0 : 2048);
  });
  h.AddEvent(kStart + 70, DayEventKind::Crash);
  h.AddEvent(kStart + 100, DayEventKind::Restart);
  const nlohmann::json j = hw::HistoryJson(h);
  EXPECT_EQ(j["intervalSeconds"], 60);
  // The start is cut to the full minute: kStart lies 40 seconds past one. The end is the last
  // sample's minute, three intervals on for four samples.
  EXPECT_EQ(j["start"], 1'749'999'960);
  EXPECT_EQ(j["end"], 1'749'999'960 + 3 * 60);
  EXPECT_EQ(j["players"], nlohmann::json::parse("[0,null,2,3]"));
  EXPECT_EQ(j["cpu"], nlohmann::json::parse("[12.3,null,12.3,12.3]"));
  EXPECT_EQ(j["memoryMB"], nlohmann::json::parse("[2048,null,2048,null]"));
  // Events keep their exact second, unlike the samples.
  EXPECT_EQ(j["events"], nlohmann::json::parse(R"([{"time":1750000070,"kind":"crash"},
                                                   {"time":1750000100,"kind":"restart"}])"));

  const nlohmann::json none = hw::HistoryJson(DayHistory{});
  EXPECT_TRUE(none["start"].is_null());
  EXPECT_EQ(none["players"], nlohmann::json::array());
  EXPECT_EQ(none["events"], nlohmann::json::array());
}

// ---- On the page the server sends ----

class HistoryPageTest : public webtest::WebServerTest {};

TEST_F(HistoryPageTest, ThePageAndTheJsonShowTheSnapshotsDay) {
  StartServer("pw");
  auto day = std::make_shared<DayHistory>(Day(30, [](std::size_t) { return Sample(5, 20, 1000); }));
  // 300 seconds after 15:06:40 is 15:11:40, shown as 15:11 in the tooltip.
  day->AddEvent(kStart + 300, DayEventKind::Crash);
  Publish([&](hw::StatusSnapshot& s) { s.history = day; });

  const std::string page = Get("/").body;
  const std::size_t charts = page.find("<div class='history'><h2>The last 24 hours</h2>");
  ASSERT_NE(charts, std::string::npos);
  // Compares offsets in the page text, so this is about the order in the markup.
  EXPECT_LT(page.find("<div class='server-status'>"), charts) << "after the status blocks";
  EXPECT_LT(charts, page.find("<p class='plain-http'>"));
  EXPECT_EQ(AllOf(page, "(<svg )").size(), 3u);
  EXPECT_NE(page.find("<title>Crash at 2025-06-15 15:11 UTC</title>"), std::string::npos);

  const nlohmann::json j = nlohmann::json::parse(Get("/status.json").body);
  EXPECT_EQ(j["history"]["players"].size(), 30u);
  EXPECT_EQ(j["history"]["events"][0]["kind"], "crash");

  // A snapshot without a day shows no charts and says null.
  Publish([](hw::StatusSnapshot&) {});
  EXPECT_EQ(Get("/").body.find("class='history'"), std::string::npos);
  EXPECT_TRUE(nlohmann::json::parse(Get("/status.json").body)["history"].is_null());
}

}  // namespace
