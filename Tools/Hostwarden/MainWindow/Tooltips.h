#pragma once
// The tooltips of the main window: a text for every control that explains itself to the server's
// operator (the 64 processor boxes share one), and the log view's text, which follows the
// selected tab. Registered on the controls when tooltips are on, all removed when they are off.

#include <span>
#include <string_view>

#include "Win32Toolbox/DialogControls.h"

namespace hw {

struct ControlTooltip {
  int control;
  std::string_view text;
};

// Every control's tooltip except the log view's and the processor boxes', in window order.
std::span<const ControlTooltip> ControlTooltips();
// The text of processor boxes IDC_AFFINITY_FIRST to IDC_AFFINITY_LAST.
std::string_view AffinityTooltip();
// The log view's text while `tab` is selected; empty for a tab the view does not have.
std::string_view LogViewTooltip(int tab);

// Registers every control's text and the log view's text for `logTab` when `shown`, or removes
// every tooltip of the window.
void ApplyTooltipTexts(kv::win32::DialogControls& controls, bool shown, int logTab);
// The log view's tooltip for `logTab` when `shown`, else none.
void SetLogViewTooltipText(kv::win32::DialogControls& controls, bool shown, int logTab);

}  // namespace hw
