#pragma once
// The main window's controls by id. The program reads and writes its window only through this
// interface: the Win32 backend talks to the dialog's child windows, the memory backend is a
// table that unit tests inspect.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kv::win32 {

// One part of a status bar: its width in pixels, its icon (a resource id, shown 16 x 16; 0 for
// none), its text and its tooltip.
struct StatusBarPart {
  int width = 0;
  int icon = 0;
  std::string text;
  std::string tooltip;
  bool operator==(const StatusBarPart&) const = default;
};

class DialogControls {
 public:
  virtual ~DialogControls() = default;

  // A number that grows whenever a control's value may have changed: by the setters of this
  // interface and, in the window, by the controls' change notifications (typing, clicks,
  // selections, picked times). A reader that saw the same number before need not read the
  // controls again. Text appended to a view (AppendText: a log growing line by line) and what a
  // read-only edit reports are no values the operator gives, and do not count.
  std::uint64_t ChangeCount() const { return m_ChangeCount; }
  void NoteChange() { ++m_ChangeCount; }

  virtual std::string GetText(int id) const = 0;
  virtual void SetText(int id, std::string_view text) = 0;
  virtual bool IsChecked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual bool IsEnabled(int id) const = 0;
  virtual void Enable(int id, bool enabled) = 0;

  // Drop-downs.
  virtual void ClearItems(int id) = 0;
  virtual void AddItem(int id, std::string_view text) = 0;
  virtual int GetItemCount(int id) const = 0;
  virtual std::string GetItemText(int id, int index) const = 0;
  virtual int GetSelection(int id) const = 0;  // -1 when none
  virtual void SetSelection(int id, int index) = 0;

  // Time pickers: 100-ns units since 1601-01-01.
  virtual std::uint64_t GetTime(int id) const = 0;
  virtual void SetTime(int id, std::uint64_t time) = 0;
  // Display format of a time picker, e.g. "HH:mm:ss".
  virtual void SetTimeFormat(int id, std::string_view format) = 0;

  // Icon of a button or static by resource id (also shows the control); 0 = none.
  virtual void SetIcon(int id, int iconResource) = 0;
  virtual int GetIcon(int id) const = 0;
  virtual void SetCueBanner(int id, std::string_view text) = 0;

  // Menu check marks and the window caption.
  virtual bool IsMenuChecked(int id) const = 0;
  virtual void SetMenuChecked(int id, bool checked) = 0;
  virtual std::string GetCaption() const = 0;
  virtual void SetCaption(std::string_view text) = 0;

  // Tab strips: the image list (a bitmap resource of square images, `maskColour` a COLORREF for
  // the transparent parts), tabs with a caption and an image index, the selected tab.
  virtual void SetTabImages(int id, int bitmapResource, int imageSize, std::uint32_t maskColour) = 0;
  virtual void AddTab(int id, std::string_view caption, int image) = 0;
  virtual std::string GetTabCaption(int id, int index) const = 0;
  virtual void SetTabCaption(int id, int index, std::string_view caption) = 0;
  virtual int GetTabSelection(int id) const = 0;  // -1 when none
  virtual void SetTabSelection(int id, int index) = 0;

  // Multi-line edits: what is scrolled into view, scrolling, read-only state. Setting the text
  // shows its first line.
  virtual bool IsLastLineVisible(int id) const = 0;
  virtual int GetFirstVisibleLine(int id) const = 0;
  virtual void ScrollToLine(int id, int line) = 0;  // `line` becomes the first visible line
  virtual void ScrollToEnd(int id) = 0;
  virtual void SetReadOnly(int id, bool readOnly) = 0;
  // Adds `text` at the end of a multi-line edit's text (never cut at a length limit) and shows
  // the last line; the selection stays. Only the new text is laid out and drawn.
  virtual void AppendText(int id, std::string_view text) = 0;

  // A filter on pastes into an edit box. It gets the clipboard's text and returns true with the
  // text to insert at the caret (replacing the selection, as one undoable edit), or false to
  // swallow the paste. A paste while the clipboard holds no text is swallowed without calling
  // it. Typed text is not filtered. The filter goes with the edit box.
  using PasteFilter = std::function<bool(const std::string& clipboardText, std::string& insert)>;
  virtual void SetPasteFilter(int id, PasteFilter filter) = 0;

  // Keys pressed in a control while Ctrl is held (and Alt is not): the filter gets the key's
  // upper-case letter and returns true when it handled it; the control then sees neither the key
  // nor the character it would type. One filter per control; an empty one removes it.
  using ControlKeyFilter = std::function<bool(char letter)>;
  virtual void SetControlKeyFilter(int id, ControlKeyFilter filter) = 0;
  // Selects the whole text of an edit box.
  virtual void SelectAllText(int id) = 0;

  // Tooltips. One tooltip window serves the dialog; it is made on the first registration, shows
  // tips even while the window is not active, keeps a tip up for 30 seconds and wraps texts at
  // 350 pixels (line breaks start new lines). The text of a control is looked up in this table
  // when the tip is about to show. Registering a text for a control that has one replaces it;
  // an empty text removes it.
  virtual void SetTooltip(int id, std::string_view text) = 0;
  virtual void RemoveTooltip(int id) = 0;
  virtual void RemoveAllTooltips() = 0;
  // The registered text; empty when the control has none.
  virtual std::string GetTooltip(int id) const = 0;

  // Resizing. An anchored control follows the window's client area as it changes from its size
  // when the control was anchored: it grows with the width or the height, or moves right or down
  // by as much as the area grew.
  enum Anchor : unsigned {
    kAnchorNone = 0,
    kAnchorGrowWidth = 1,
    kAnchorGrowHeight = 2,
    kAnchorMoveRight = 4,
    kAnchorMoveDown = 8,
  };
  virtual void SetAnchor(int id, unsigned anchors) = 0;
  // The window keeps its present width and cannot be made lower than it is now; it may grow
  // taller.
  virtual void FixWidthAndMinimumHeight() = 0;

  // Status bars: the parts from left to right. Their boundaries are the running sums of the
  // widths, the last part reaching the bar's right edge; then each part gets its text, icon and
  // tooltip, and the bar is shown. Only what differs from what the bar shows is changed. Read
  // back, the last part's width is kStatusBarRestOfWidth.
  static constexpr int kStatusBarRestOfWidth = -1;
  virtual void SetStatusBarParts(int id, const std::vector<StatusBarPart>& parts) = 0;
  virtual std::vector<StatusBarPart> GetStatusBarParts(int id) const = 0;

 private:
  std::uint64_t m_ChangeCount = 0;
};

// In-memory controls for tests. Every control exists on first use, enabled and empty.
class MemoryDialogControls : public DialogControls {
 public:
  struct Control {
    std::string text;
    bool checked = false;
    bool enabled = true;
    std::vector<std::string> items;
    int selection = -1;
    std::uint64_t time = 0;
    std::string timeFormat;
    int icon = 0;
    std::string cueBanner;
    int textChanges = 0;
    std::vector<int> itemImages;  // tab strips: image of each tab (the captions are `items`)
    int tabImages = 0;            // tab strips: bitmap resource of the image list
    bool readOnly = false;
    std::vector<StatusBarPart> statusBarParts;  // status bars: the parts as shown
    int statusBarUpdates = 0;                   // status bars: part changes applied
    int appends = 0;                            // multi-line edits: AppendText calls that added text
    int firstVisibleLine = 0;  // multi-line edits
    int visibleLines = 10;     // lines the edit shows at once
    PasteFilter pasteFilter;
    ControlKeyFilter keyFilter;
    bool allSelected = false;  // edits: SelectAllText was the last selection (a new text clears it)
    std::string tooltip;
    unsigned anchors = kAnchorNone;
  };

  std::string GetText(int id) const override { return Get(id).text; }
  void SetText(int id, std::string_view text) override;
  bool IsChecked(int id) const override { return Get(id).checked; }
  void SetChecked(int id, bool checked) override { Changed(id).checked = checked; }
  bool IsEnabled(int id) const override { return Get(id).enabled; }
  void Enable(int id, bool enabled) override { Changed(id).enabled = enabled; }
  void ClearItems(int id) override;
  void AddItem(int id, std::string_view text) override { Changed(id).items.emplace_back(text); }
  int GetItemCount(int id) const override { return static_cast<int>(Get(id).items.size()); }
  std::string GetItemText(int id, int index) const override;
  int GetSelection(int id) const override { return Get(id).selection; }
  void SetSelection(int id, int index) override;
  std::uint64_t GetTime(int id) const override { return Get(id).time; }
  void SetTime(int id, std::uint64_t time) override { Changed(id).time = time; }
  void SetTimeFormat(int id, std::string_view format) override { m_Controls[id].timeFormat = format; }
  void SetIcon(int id, int iconResource) override { m_Controls[id].icon = iconResource; }
  int GetIcon(int id) const override { return Get(id).icon; }
  void SetCueBanner(int id, std::string_view text) override { m_Controls[id].cueBanner = text; }
  bool IsMenuChecked(int id) const override;
  void SetMenuChecked(int id, bool checked) override { m_Menu[id] = checked; }
  std::string GetCaption() const override { return m_Caption; }
  void SetCaption(std::string_view text) override { m_Caption = text; }
  void SetTabImages(int id, int bitmapResource, int, std::uint32_t) override { m_Controls[id].tabImages = bitmapResource; }
  void AddTab(int id, std::string_view caption, int image) override;
  std::string GetTabCaption(int id, int index) const override { return GetItemText(id, index); }
  void SetTabCaption(int id, int index, std::string_view caption) override;
  int GetTabSelection(int id) const override { return Get(id).selection; }
  void SetTabSelection(int id, int index) override;
  bool IsLastLineVisible(int id) const override;
  int GetFirstVisibleLine(int id) const override { return Get(id).firstVisibleLine; }
  void ScrollToLine(int id, int line) override;
  void ScrollToEnd(int id) override;
  void AppendText(int id, std::string_view text) override;
  void SetReadOnly(int id, bool readOnly) override { m_Controls[id].readOnly = readOnly; }
  void SetPasteFilter(int id, PasteFilter filter) override { m_Controls[id].pasteFilter = std::move(filter); }
  void SetControlKeyFilter(int id, ControlKeyFilter filter) override { m_Controls[id].keyFilter = std::move(filter); }
  void SelectAllText(int id) override { m_Controls[id].allSelected = true; }
  void SetTooltip(int id, std::string_view text) override { m_Controls[id].tooltip = text; }
  void RemoveTooltip(int id) override { m_Controls[id].tooltip.clear(); }
  void RemoveAllTooltips() override;
  std::string GetTooltip(int id) const override { return Get(id).tooltip; }
  void SetAnchor(int id, unsigned anchors) override { m_Controls[id].anchors = anchors; }
  void FixWidthAndMinimumHeight() override { m_SizeFixed = true; }
  void SetStatusBarParts(int id, const std::vector<StatusBarPart>& parts) override;
  std::vector<StatusBarPart> GetStatusBarParts(int id) const override { return Get(id).statusBarParts; }

  // A paste of `clipboardText` through the control's filter; the accepted text is appended.
  // True when something was inserted.
  bool Paste(int id, const std::string& clipboardText);
  // Lines of a multi-line edit's text (line feeds plus one).
  int LineCount(int id) const;
  // Ctrl and a letter pressed in the control: true when its key filter handled it.
  bool PressControlKey(int id, char letter);
  // The controls that have a tooltip, in id order.
  std::vector<int> ControlsWithTooltips() const;
  bool IsSizeFixed() const { return m_SizeFixed; }

  const Control& Get(int id) const;
  // A control to change directly (counts as a change).
  Control& At(int id) { return Changed(id); }

 private:
  Control& Changed(int id) {
    NoteChange();
    return m_Controls[id];
  }

  mutable std::map<int, Control> m_Controls;
  std::map<int, bool> m_Menu;
  std::string m_Caption;
  bool m_SizeFixed = false;
};

}  // namespace kv::win32
