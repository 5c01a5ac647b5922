#include "Win32Toolbox/DialogControls.h"

#include <algorithm>

namespace kv::win32 {

void MemoryDialogControls::SetText(int id, std::string_view text) {
  Control& c = Changed(id);
  if (c.text != text) {
    ++c.textChanges;
    c.firstVisibleLine = 0;  // as an edit control: new text shows its first line
    c.allSelected = false;
  }
  c.text = text;
}

void MemoryDialogControls::ClearItems(int id) {
  // As a drop-down: emptying the list empties its edit part too.
  Control& c = Changed(id);
  c.items.clear();
  c.selection = -1;
  c.text.clear();
}

std::string MemoryDialogControls::GetItemText(int id, int index) const {
  const Control& c = Get(id);
  if (index < 0 || index >= static_cast<int>(c.items.size())) return {};
  return c.items[static_cast<std::size_t>(index)];
}

void MemoryDialogControls::SetSelection(int id, int index) {
  // As a drop-down: the selected item shows in the edit part; no selection (-1, or an index
  // beyond the list) shows nothing.
  Control& c = Changed(id);
  c.selection = (index >= 0 && index < static_cast<int>(c.items.size())) ? index : -1;
  c.text = c.selection >= 0 ? c.items[static_cast<std::size_t>(c.selection)] : std::string();
}

bool MemoryDialogControls::IsMenuChecked(int id) const {
  const auto it = m_Menu.find(id);
  return it != m_Menu.end() && it->second;
}

void MemoryDialogControls::AddTab(int id, std::string_view caption, int image) {
  // As a tab strip: the first tab added is the selected one.
  Control& c = m_Controls[id];
  c.items.emplace_back(caption);
  c.itemImages.push_back(image);
  if (c.selection < 0) c.selection = 0;
}

void MemoryDialogControls::SetTabCaption(int id, int index, std::string_view caption) {
  Control& c = m_Controls[id];
  if (index >= 0 && index < static_cast<int>(c.items.size())) c.items[static_cast<std::size_t>(index)] = caption;
}

void MemoryDialogControls::SetTabSelection(int id, int index) {
  Control& c = m_Controls[id];
  c.selection = (index >= 0 && index < static_cast<int>(c.items.size())) ? index : -1;
}

int MemoryDialogControls::LineCount(int id) const {
  const std::string& text = Get(id).text;
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

bool MemoryDialogControls::IsLastLineVisible(int id) const {
  const Control& c = Get(id);
  return c.firstVisibleLine + c.visibleLines >= LineCount(id);
}

void MemoryDialogControls::ScrollToLine(int id, int line) {
  // As an edit control: it scrolls no further than to show the last line at the bottom.
  Control& c = m_Controls[id];
  c.firstVisibleLine = std::clamp(line, 0, std::max(0, LineCount(id) - c.visibleLines));
}

void MemoryDialogControls::ScrollToEnd(int id) {
  Control& c = m_Controls[id];
  c.firstVisibleLine = std::max(0, LineCount(id) - c.visibleLines);
}

void MemoryDialogControls::AppendText(int id, std::string_view text) {
  if (text.empty()) return;
  Control& c = m_Controls[id];  // a view growing: no value changed
  c.text += text;
  ++c.appends;
  ScrollToEnd(id);
}

bool MemoryDialogControls::Paste(int id, const std::string& clipboardText) {
  Control& c = m_Controls[id];
  std::string insert = clipboardText;
  if (clipboardText.empty() || (c.pasteFilter && !c.pasteFilter(clipboardText, insert))) return false;
  SetText(id, c.text + insert);
  return true;
}

bool MemoryDialogControls::PressControlKey(int id, char letter) {
  const Control& c = Get(id);
  return c.keyFilter && c.keyFilter(letter);
}

void MemoryDialogControls::RemoveAllTooltips() {
  for (auto& [id, control] : m_Controls) control.tooltip.clear();
}

std::vector<int> MemoryDialogControls::ControlsWithTooltips() const {
  std::vector<int> ids;
  for (const auto& [id, control] : m_Controls)
    if (!control.tooltip.empty()) ids.push_back(id);
  return ids;
}

void MemoryDialogControls::SetStatusBarParts(int id, const std::vector<StatusBarPart>& parts) {
  std::vector<StatusBarPart> shown = parts;
  if (!shown.empty()) shown.back().width = kStatusBarRestOfWidth;
  Control& c = m_Controls[id];
  if (c.statusBarParts == shown) return;
  c.statusBarParts = std::move(shown);
  ++c.statusBarUpdates;
  // As the real bar, its window text is the first part's text.
  c.text = c.statusBarParts.empty() ? std::string() : c.statusBarParts.front().text;
}

const MemoryDialogControls::Control& MemoryDialogControls::Get(int id) const { return m_Controls[id]; }

}  // namespace kv::win32
