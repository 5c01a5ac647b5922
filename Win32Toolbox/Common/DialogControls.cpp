/*
 * Keeps the state of a dialog's controls in maps keyed by control id, with no window behind them.
 * Writing to an id creates its control on first use, and the list methods keep the selection
 * either -1 or a valid item index.
 */
#include "Win32Toolbox/Common/DialogControls.h"

namespace kv::win32 {

void MemoryDialogControls::SetText(int id, std::string_view text) {
  Control& c = m_Controls[id];
  // Setting the same text again is not counted as a change.
  if (c.text != text) ++c.textChanges;
  c.text = text;
  // A drop-down's edit part: selecting an item shows its text.
}

void MemoryDialogControls::ClearItems(int id) {
  Control& c = m_Controls[id];
  c.items.clear();
  c.selection = -1;
}

std::string MemoryDialogControls::GetItemText(int id, int index) const {
  const Control& c = Get(id);
  if (index < 0 || index >= static_cast<int>(c.items.size())) return {};
  return c.items[static_cast<std::size_t>(index)];
}

void MemoryDialogControls::SetSelection(int id, int index) {
  Control& c = m_Controls[id];
  // An index outside the list clears the selection but leaves the text as it was.
  c.selection = (index >= 0 && index < static_cast<int>(c.items.size())) ? index : -1;
  if (c.selection >= 0) c.text = c.items[static_cast<std::size_t>(c.selection)];
}

bool MemoryDialogControls::IsMenuChecked(int id) const {
  const auto it = m_Menu.find(id);
  return it != m_Menu.end() && it->second;
}

// Looking up an unknown id adds an empty control, so the reference is valid for any id.
const MemoryDialogControls::Control& MemoryDialogControls::Get(int id) const { return m_Controls[id]; }

}  // namespace kv::win32
