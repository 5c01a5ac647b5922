#pragma once
// The last day on the status page: three small charts (connected players, the machine's
// processor load, the server's memory) drawn as inline SVG, with the day's restarts and crashes
// as marked vertical lines; and the same series for /status.json. Pure: a history in, text out.
//
// The charts need no script and no style sheet: sizes and colours are attributes (the page's
// content security policy allows no inline style), the width follows the page (100 % of it,
// scaled through the viewBox), so a phone shows them without scrolling sideways.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Tools/Hostwarden/Status/DayHistory.h"

namespace hw {

// "<div class='history'>...</div>": a heading, the three charts and the legend. Every chart is
// well-formed XML.
std::string BuildHistoryHtml(const DayHistory& history);

// One chart's <svg> element alone.
enum class HistorySeries { Players, CpuLoad, Memory };
std::string BuildHistorySvg(const DayHistory& history, HistorySeries series);

// {"intervalSeconds":60,"start":<Unix seconds of the oldest minute, or null>,"end":<of the
//  newest>,"players":[...],"cpu":[...],"memoryMB":[...],"events":[{"time":...,"kind":...}]}:
// one entry a minute, oldest first; null for a minute without a sample (and memory for a
// minute in which the server did not run). "kind" is "restart" or "crash".
nlohmann::json HistoryJson(const DayHistory& history);

}  // namespace hw
