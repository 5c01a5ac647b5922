// Win32 implementation of the framework's dialog window and of controls by id.
#include "Win32Toolbox/FriendlyDialog.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "Core/Application.h"
#include "Win32Toolbox/Wide.h"

namespace kv::win32 {

namespace {

// Runs a dialog window and gives access to its controls by id. CreateModeless makes the window,
// RunMessageLoop takes messages from the queue, and DialogProc turns them into calls of the
// dialog's virtual operations. Win32DialogControls finds the controls through the handle in
// m_Window, which is stored at WM_INITDIALOG, so the controls can be used from OnInitWindow on.
// DialogProc also consults it for tooltip texts, resizing and size limits. Text is narrow at the
// interface and converted to wide characters for the Windows calls.
std::string WindowText(HWND window) {
  if (!window) return {};
  const int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int n = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return Narrow(text);
}

// A time picker refuses dates before 1752-09-14 (it keeps its old value). The times of day and
// durations put into pickers count from 1601-01-01, so a value before 1800-01-01 is shown that
// many whole days later (the same time of day on the picker) and read back from there; a picker
// given a later date shows and returns it as it is.
constexpr std::uint64_t kPickerShift = 72'683ULL * 86'400 * 10'000'000;  // 1601-01-01 to 1800-01-01

// Compares the window class without regard to case. The buffer starts zeroed, so when the name
// cannot be read it stays empty and matches none of the class names asked for here.
bool IsClass(HWND window, const wchar_t* name) {
  wchar_t buffer[64] = {};
  ::GetClassNameW(window, buffer, 63);
  return ::lstrcmpiW(buffer, name) == 0;
}

// A faded grey copy of an icon (straight alpha), for the disabled state of a button that shows
// it; null when the icon's pixels cannot be read.
HICON FadedIcon(HICON icon, int size) {
  ICONINFO info{};
  if (!::GetIconInfo(icon, &info)) return nullptr;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = size;
  format.bmiHeader.biHeight = -size;  // top-down
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  const std::size_t count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  std::vector<std::uint32_t> colour(count), mask(count);
  HDC screen = ::GetDC(nullptr);
  const bool read = info.hbmColor && info.hbmMask &&
                    ::GetDIBits(screen, info.hbmColor, 0, size, colour.data(), &format, DIB_RGB_COLORS) == size &&
                    ::GetDIBits(screen, info.hbmMask, 0, size, mask.data(), &format, DIB_RGB_COLORS) == size;
  if (info.hbmColor) ::DeleteObject(info.hbmColor);
  if (info.hbmMask) ::DeleteObject(info.hbmMask);
  HICON faded = nullptr;
  void* bits = nullptr;
  HBITMAP image = read ? ::CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  HBITMAP none = image ? ::CreateBitmap(size, size, 1, 1, nullptr) : nullptr;  // transparency by alpha
  ::ReleaseDC(nullptr, screen);
  if (image && none) {
    // An icon without an alpha channel is transparent where its mask is set.
    const bool alpha = std::any_of(colour.begin(), colour.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
    auto* out = static_cast<std::uint32_t*>(bits);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t p = colour[i];
      const std::uint32_t a = alpha ? p >> 24 : (mask[i] & 0xffffff) ? 0 : 255;
      const std::uint32_t grey = (((p >> 16) & 0xff) * 30 + ((p >> 8) & 0xff) * 59 + (p & 0xff) * 11) / 100;
      out[i] = ((a * 2 / 5) << 24) | (grey << 16) | (grey << 8) | grey;
    }
    ICONINFO made{TRUE, 0, 0, none, image};
    faded = ::CreateIconIndirect(&made);
  }
  if (image) ::DeleteObject(image);
  if (none) ::DeleteObject(none);
  return faded;
}

bool IsReadOnlyEdit(HWND window) {
  return window && (::GetWindowLongPtrW(window, GWL_STYLE) & ES_READONLY) && IsClass(window, L"Edit");
}

// The paste filter of an edit box, kept as the data of its window subclass and, so that it can
// be replaced, as a property of the box.
struct PasteFilterData {
  // Called with the clipboard text; it fills in the text to insert and returns whether to insert
  // it.
  DialogControls::PasteFilter filter;
};
constexpr const wchar_t* kPasteFilterProperty = L"HostwardenPasteFilter";

// Returns false and leaves the text unchanged when the clipboard cannot be opened or holds no
// text. The data handle still belongs to the clipboard, so it is unlocked but not freed.
bool ReadClipboardText(HWND owner, std::string& text) {
  if (!::OpenClipboard(owner)) return false;
  bool ok = false;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
      text = Narrow(chars);
      ok = true;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return ok;
}

// Takes over pasting completely: WM_PASTE ends here whether or not anything is inserted, so the
// edit box never pastes the raw clipboard text itself. Other messages go on to the box.
LRESULT CALLBACK PasteFilterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR subclassId,
                                 DWORD_PTR data) {
  auto* filterData = reinterpret_cast<PasteFilterData*>(data);
  if (message == WM_PASTE) {
    std::string text;
    if (ReadClipboardText(window, text) && !text.empty()) {
      std::string insert;
      bool accepted = false;
      try {
        accepted = filterData->filter(text, insert);
      } catch (...) {
        accepted = false;  // nothing may cross the window procedure
      }
      // EM_REPLACESEL puts the text in place of the selection, or at the caret when nothing is
      // selected; TRUE lets the user undo it.
      if (accepted)
        ::SendMessageW(window, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(Widen(insert).c_str()));
    }
    return 0;
  }
  // The last message a window receives, hence the place to free the filter. The subclass is
  // removed first, so this procedure is not called again with the deleted data.
  if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(window, &PasteFilterProc, subclassId);
    ::RemovePropW(window, kPasteFilterProperty);
    delete filterData;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

// The Ctrl key filter of a control, kept as the data of its window subclass and as a property of
// the control. A handled key's character (Ctrl+A types 0x01) is swallowed too.
struct KeyFilterData {
  DialogControls::ControlKeyFilter filter;
  // The control character still expected from a handled key; 0 when none is.
  wchar_t swallowChar = 0;
};
constexpr const wchar_t* kKeyFilterProperty = L"HostwardenKeyFilter";
// The paste filter uses id 1. An edit box can carry both filters at once, and each is removed by
// its own procedure and id.
constexpr UINT_PTR kKeyFilterSubclass = 2;

// Offers Ctrl with a letter to the filter before the control sees it. Combinations with Alt are
// left alone, because AltGr is reported as Ctrl and Alt together and types ordinary characters on
// many keyboards.
LRESULT CALLBACK KeyFilterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR subclassId,
                               DWORD_PTR data) {
  auto* filterData = reinterpret_cast<KeyFilterData*>(data);
  if (message == WM_KEYDOWN && wParam >= 'A' && wParam <= 'Z' && ::GetKeyState(VK_CONTROL) < 0 &&
      ::GetKeyState(VK_MENU) >= 0) {
    bool handled = false;
    try {
      handled = filterData->filter(static_cast<char>(wParam));
    } catch (...) {
      handled = false;  // nothing may cross the window procedure
    }
    if (handled) {
      // Swallowing the key press alone is not enough: its character message is already queued by
      // the time the press is dispatched. Ctrl with a letter types the letter's place in the
      // alphabet, so for V this is 0x56 - 0x41 + 1 = 0x16.
      filterData->swallowChar = static_cast<wchar_t>(wParam - 'A' + 1);
      return 0;
    }
  }
  // The mark is cleared by the next character whether it matches or not, so an old mark cannot
  // swallow something typed later.
  if (message == WM_CHAR && filterData->swallowChar != 0) {
    const bool swallow = static_cast<wchar_t>(wParam) == filterData->swallowChar;
    filterData->swallowChar = 0;
    if (swallow) return 0;
  }
  if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(window, &KeyFilterProc, subclassId);
    ::RemovePropW(window, kKeyFilterProperty);
    delete filterData;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

// Tooltips are wrapped at this width and stay up this long.
constexpr int kTooltipWidth = 350;
// The delay message carries the time in a 16-bit word, so this cannot simply be raised to a
// minute.
constexpr int kTooltipShowMs = 30000;

// The registration of one control with the tooltip window: the text is asked for when needed.
TOOLINFOW ToolOf(HWND dialog, HWND control) {
  // TTF_IDISHWND makes uId a window handle, and TTF_SUBCLASS lets the tooltip window watch the
  // mouse over it without relayed messages. The text callback sends its request to the dialog,
  // where AnswerTooltipRequest replies. Dialog and uId together identify the tool, so the same
  // structure serves for adding and for deleting.
  TOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  return tool;
}

// The windows the mouse can be over for a control: the control itself and, for a drop-down with
// an edit field, that field (it covers most of the control).
std::vector<HWND> ToolWindowsOf(HWND control) {
  std::vector<HWND> windows{control};
  if (IsClass(control, L"ComboBox")) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    // A drop-down without an edit field can report itself as the item; the comparison keeps it
    // from being registered twice.
    if (::GetComboBoxInfo(control, &info) && info.hwndItem && info.hwndItem != control) windows.push_back(info.hwndItem);
  }
  return windows;
}

// Lines of text a multi-line edit shows at once, from its client height and its font.
int VisibleLineCount(HWND edit) {
  RECT r{};
  ::GetClientRect(edit, &r);
  HDC dc = ::GetDC(edit);
  if (!dc) return 1;
  // Text metrics describe the font selected into the device context, so the control's own font has
  // to be selected first and the old one put back before the release.
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(edit, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  const bool known = ::GetTextMetricsW(dc, &metrics) != 0;
  ::SelectObject(dc, old);
  ::ReleaseDC(edit, dc);
  // With a client height of 200 and a font height of 16 the result is 200 / 16 = 12; the partly
  // shown line is not counted. 16 also stands in when the metrics cannot be read, and the result
  // is never below 1.
  const int height = known && metrics.tmHeight > 0 ? metrics.tmHeight : 16;
  return std::max(1, static_cast<int>(r.bottom - r.top) / height);
}

class Win32DialogControls final : public DialogControls {
 public:
  explicit Win32DialogControls(const FriendlyDialog& dialog) : m_Dialog(dialog) {}
  // The dialog's window, and so every button that showed one of the lists, is gone by now.
  ~Win32DialogControls() override {
    for (const auto& [look, images] : m_ButtonImages) ::ImageList_Destroy(images.list);
  }
  Win32DialogControls(const Win32DialogControls&) = delete;
  Win32DialogControls& operator=(const Win32DialogControls&) = delete;

  // The control's window. Looking a child up asks the window manager every time, and the window
  // reads its values every second: the handles are kept (a dialog's children stay).
  HWND Item(int id) const {
    HWND dialog = static_cast<HWND>(m_Dialog.GetWindow());
    // Handles belong to one dialog window. When that window changes or goes away, the kept ones
    // are dropped before any is used.
    if (dialog != m_ItemsOf) {
      m_Items.clear();
      m_ItemsOf = dialog;
    }
    if (!dialog) return nullptr;
    const auto it = m_Items.find(id);
    // A child destroyed in the meantime is looked up again.
    if (it != m_Items.end() && ::IsWindow(it->second)) return it->second;
    HWND item = ::GetDlgItem(dialog, id);
    // A failed lookup is not kept, so a control created later is still found.
    if (item) m_Items[id] = item;
    return item;
  }

  std::string GetText(int id) const override { return WindowText(Item(id)); }
  void SetText(int id, std::string_view text) override {
    if (HWND w = Item(id)) {
      if (WindowText(w) != text) {
        NoteChange();
        ::SetWindowTextW(w, Widen(text).c_str());
      }
    }
  }
  bool IsChecked(int id) const override {
    return ::SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  void SetChecked(int id, bool checked) override {
    NoteChange();
    ::SendMessageW(Item(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  bool IsEnabled(int id) const override { return ::IsWindowEnabled(Item(id)) != FALSE; }
  void Enable(int id, bool enabled) override {
    HWND w = Item(id);
    if (w && (::IsWindowEnabled(w) != FALSE) != enabled) {
      NoteChange();
      ::EnableWindow(w, enabled);
      const auto look = m_ButtonLooks.find(id);
      if (look != m_ButtonLooks.end()) ShowButtonImage(w, id, look->second.resource, look->second.size);
    }
  }
  void ClearItems(int id) override {
    NoteChange();
    ::SendMessageW(Item(id), CB_RESETCONTENT, 0, 0);
  }
  void AddItem(int id, std::string_view text) override {
    NoteChange();
    ::SendMessageW(Item(id), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
  }
  int GetItemCount(int id) const override {
    const LRESULT n = ::SendMessageW(Item(id), CB_GETCOUNT, 0, 0);
    return n == CB_ERR ? 0 : static_cast<int>(n);
  }
  std::string GetItemText(int id, int index) const override {
    HWND w = Item(id);
    const LRESULT length = ::SendMessageW(w, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR || length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(w, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return Narrow(text);
  }
  int GetSelection(int id) const override {
    const LRESULT n = ::SendMessageW(Item(id), CB_GETCURSEL, 0, 0);
    return n == CB_ERR ? -1 : static_cast<int>(n);
  }
  void SetSelection(int id, int index) override {
    NoteChange();
    ::SendMessageW(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  std::uint64_t GetTime(int id) const override {
    SYSTEMTIME st{};
    if (::SendMessageW(Item(id), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) != GDT_VALID) return 0;
    FILETIME ft{};
    if (!::SystemTimeToFileTime(&st, &ft)) return 0;
    const std::uint64_t time = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return m_ShiftedPickers.count(id) && time >= kPickerShift ? time - kPickerShift : time;
  }
  void SetTime(int id, std::uint64_t time) override {
    const bool shifted = time < kPickerShift;
    if (shifted) time += kPickerShift;
    FILETIME ft{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    SYSTEMTIME st{};
    NoteChange();
    if (!::FileTimeToSystemTime(&ft, &st) ||
        !::SendMessageW(Item(id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)))
      return;
    if (shifted)
      m_ShiftedPickers.insert(id);
    else
      m_ShiftedPickers.erase(id);
  }
  void SetTimeFormat(int id, std::string_view format) override {
    ::SendMessageW(Item(id), DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(Widen(format).c_str()));
  }
  void SetIcon(int id, int iconResource) override {
    HWND w = Item(id);
    if (!w) return;
    RECT r{};
    ::GetClientRect(w, &r);
    const int side = std::min(r.right - r.left, r.bottom - r.top);
    const int size = side >= 60 ? 48 : side >= 36 ? 32 : 16;
    HICON icon = Icon(iconResource, size);
    // Setting the shown image again would only repaint the control (the window sets the start
    // button's icon every second); what this control was given last is known here, so the
    // control is not asked (a control with a tooltip is subclassed, and every message to it
    // costs a round trip to the window server under Wine).
    const auto shown = m_ShownIcons.find(id);
    if (shown == m_ShownIcons.end() || shown->second != icon) {
      if (IsClass(w, L"Button")) {
        ShowButtonImage(w, id, iconResource, size);
      } else if (reinterpret_cast<HICON>(::SendMessageW(w, STM_GETICON, 0, 0)) != icon) {
        ::SendMessageW(w, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      }
      m_ShownIcons[id] = icon;
    }
    m_Icons[id] = iconResource;
    if (!(::GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE)) ::ShowWindow(w, SW_SHOWNA);
  }
  int GetIcon(int id) const override {
    const auto it = m_Icons.find(id);
    return it == m_Icons.end() ? 0 : it->second;
  }
  void SetCueBanner(int id, std::string_view text) override {
    HWND w = Item(id);
    const std::wstring wide = Widen(text);
    if (IsClass(w, L"ComboBox"))
      ::SendMessageW(w, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    else
      ::SendMessageW(w, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  bool IsMenuChecked(int id) const override {
    HMENU menu = ::GetMenu(static_cast<HWND>(m_Dialog.GetWindow()));
    if (!menu) return false;
    const UINT state = ::GetMenuState(menu, static_cast<UINT>(id), MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;  // -1: no such item
  }
  void SetMenuChecked(int id, bool checked) override {
    HMENU menu = ::GetMenu(static_cast<HWND>(m_Dialog.GetWindow()));
    if (menu) ::CheckMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
  }
  std::string GetCaption() const override { return WindowText(static_cast<HWND>(m_Dialog.GetWindow())); }
  void SetCaption(std::string_view text) override {
    ::SetWindowTextW(static_cast<HWND>(m_Dialog.GetWindow()), Widen(text).c_str());
  }
  void SetTabImages(int id, int bitmapResource, int imageSize, std::uint32_t maskColour) override {
    HWND w = Item(id);
    if (!w) return;
    HIMAGELIST images = ::ImageList_LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmapResource),
                                               imageSize, 0, static_cast<COLORREF>(maskColour), IMAGE_BITMAP,
                                               LR_CREATEDIBSECTION);
    if (!images) return;
    const LRESULT old = ::SendMessageW(w, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    if (old) ::ImageList_Destroy(reinterpret_cast<HIMAGELIST>(old));
  }
  void AddTab(int id, std::string_view caption, int image) override {
    HWND w = Item(id);
    std::wstring text = Widen(caption);
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = text.data();
    item.iImage = image;
    const LRESULT count = ::SendMessageW(w, TCM_GETITEMCOUNT, 0, 0);
    ::SendMessageW(w, TCM_INSERTITEMW, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&item));
  }
  std::string GetTabCaption(int id, int index) const override {
    wchar_t buffer[256] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    item.cchTextMax = 255;
    if (!::SendMessageW(Item(id), TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item))) return {};
    return Narrow(item.pszText ? item.pszText : L"");
  }
  void SetTabCaption(int id, int index, std::string_view caption) override {
    std::wstring text = Widen(caption);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    ::SendMessageW(Item(id), TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  }
  int GetTabSelection(int id) const override {
    return static_cast<int>(::SendMessageW(Item(id), TCM_GETCURSEL, 0, 0));
  }
  void SetTabSelection(int id, int index) override {
    ::SendMessageW(Item(id), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  bool IsLastLineVisible(int id) const override {
    HWND w = Item(id);
    const LRESULT first = ::SendMessageW(w, EM_GETFIRSTVISIBLELINE, 0, 0);
    const LRESULT count = ::SendMessageW(w, EM_GETLINECOUNT, 0, 0);
    return first + VisibleLineCount(w) >= count;
  }
  int GetFirstVisibleLine(int id) const override {
    return static_cast<int>(::SendMessageW(Item(id), EM_GETFIRSTVISIBLELINE, 0, 0));
  }
  void ScrollToLine(int id, int line) override {
    HWND w = Item(id);
    const LRESULT first = ::SendMessageW(w, EM_GETFIRSTVISIBLELINE, 0, 0);
    ::SendMessageW(w, EM_LINESCROLL, 0, static_cast<LPARAM>(line - first));
  }
  void ScrollToEnd(int id) override { ::SendMessageW(Item(id), WM_VSCROLL, SB_BOTTOM, 0); }
  void SetReadOnly(int id, bool readOnly) override { ::SendMessageW(Item(id), EM_SETREADONLY, readOnly, 0); }
  void AppendText(int id, std::string_view text) override {
    HWND w = Item(id);
    if (!w || text.empty()) return;
    // A replacement honours the edit's length limit (30000 characters by default); setting the
    // whole text does not. A log view must take every line.
    ::SendMessageW(w, EM_SETLIMITTEXT, 0, 0);
    DWORD start = 0, end = 0;
    ::SendMessageW(w, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const int length = ::GetWindowTextLengthW(w);
    ::SendMessageW(w, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    ::SendMessageW(w, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Widen(text).c_str()));
    // A selection is put back; a bare caret stays at the end (putting it back where it was
    // would scroll the view there and back: each scroll redraws the whole view).
    if (start != end) ::SendMessageW(w, EM_SETSEL, start, end);
    if (!IsLastLineVisible(id)) ::SendMessageW(w, WM_VSCROLL, SB_BOTTOM, 0);
  }
  void SetPasteFilter(int id, PasteFilter filter) override {
    HWND w = Item(id);
    if (!w) return;
    if (auto* old = static_cast<PasteFilterData*>(::GetPropW(w, kPasteFilterProperty))) {
      ::RemoveWindowSubclass(w, &PasteFilterProc, 1);
      ::RemovePropW(w, kPasteFilterProperty);
      delete old;
    }
    if (!filter) return;
    auto* data = new PasteFilterData{std::move(filter)};
    if (::SetWindowSubclass(w, &PasteFilterProc, 1, reinterpret_cast<DWORD_PTR>(data)))
      ::SetPropW(w, kPasteFilterProperty, data);
    else
      delete data;
  }
  void SetControlKeyFilter(int id, ControlKeyFilter filter) override {
    HWND w = Item(id);
    if (!w) return;
    if (auto* old = static_cast<KeyFilterData*>(::GetPropW(w, kKeyFilterProperty))) {
      ::RemoveWindowSubclass(w, &KeyFilterProc, kKeyFilterSubclass);
      ::RemovePropW(w, kKeyFilterProperty);
      delete old;
    }
    if (!filter) return;
    auto* data = new KeyFilterData{std::move(filter)};
    if (::SetWindowSubclass(w, &KeyFilterProc, kKeyFilterSubclass, reinterpret_cast<DWORD_PTR>(data)))
      ::SetPropW(w, kKeyFilterProperty, data);
    else
      delete data;
  }
  void SelectAllText(int id) override { ::SendMessageW(Item(id), EM_SETSEL, 0, -1); }

  // Registers the control with the tooltip window once. Later calls just replace the stored text,
  // which takes effect the next time the tooltip asks for it. An empty text removes the tooltip.
  void SetTooltip(int id, std::string_view text) override {
    if (text.empty()) {
      RemoveTooltip(id);
      return;
    }
    HWND control = Item(id);
    if (!control || !EnsureTooltipWindow()) return;
    auto it = m_Tooltips.find(id);
    if (it == m_Tooltips.end()) {
      for (HWND w : ToolWindowsOf(control)) {
        TOOLINFOW tool = ToolOf(Dialog(), w);
        ::SendMessageW(m_TooltipWindow, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
      }
      it = m_Tooltips.emplace(id, TooltipText{}).first;
    }
    it->second.utf8 = text;
    it->second.wide = Widen(text);
    // The tooltip window may ask for wide or ANSI text, so both forms are prepared here and stay
    // alive with the entry.
    it->second.ansi = ToAnsi(it->second.wide);
  }
  void RemoveTooltip(int id) override {
    const auto it = m_Tooltips.find(id);
    if (it == m_Tooltips.end()) return;
    // If the control or the tooltip window is gone there is nothing to unregister, but the stored
    // text is still dropped.
    if (HWND control = Item(id); control && m_TooltipWindow) {
      for (HWND w : ToolWindowsOf(control)) {
        TOOLINFOW tool = ToolOf(Dialog(), w);
        ::SendMessageW(m_TooltipWindow, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
      }
    }
    m_Tooltips.erase(it);
  }
  void RemoveAllTooltips() override {
    while (!m_Tooltips.empty()) RemoveTooltip(m_Tooltips.begin()->first);
  }
  std::string GetTooltip(int id) const override {
    const auto it = m_Tooltips.find(id);
    return it == m_Tooltips.end() ? std::string() : it->second.utf8;
  }

  // Remembers where the control is now as its base position. The base client size is taken at the
  // first call, so all anchors have to be set while the window still has that size; otherwise
  // position and size would not belong together.
  void SetAnchor(int id, unsigned anchors) override {
    HWND control = Item(id);
    if (!control) return;
    if (!m_LayoutBase) {
      RECT client{};
      ::GetClientRect(Dialog(), &client);
      m_LayoutBase = SIZE{client.right - client.left, client.bottom - client.top};
    }
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(HWND_DESKTOP, Dialog(), reinterpret_cast<POINT*>(&r), 2);
    m_Anchors[id] = AnchoredControl{r, anchors};
  }
  // Takes the window's present size as the limit that LimitSize reports, so it is to be called
  // once the window has its intended size.
  void FixWidthAndMinimumHeight() override {
    RECT r{};
    if (::GetWindowRect(Dialog(), &r)) m_FixedSize = SIZE{r.right - r.left, r.bottom - r.top};
  }

  // The tooltip window's request for a control's text; true when it was one.
  bool AnswerTooltipRequest(const NMHDR* header) {
    // Notifications from other windows, or with other codes, are refused here and go on to
    // OnNotify.
    if (!m_TooltipWindow || header->hwndFrom != m_TooltipWindow ||
        (header->code != TTN_GETDISPINFOW && header->code != TTN_GETDISPINFOA))
      return false;
    // The tool is a control of the dialog or the edit field inside a drop-down.
    HWND tool = reinterpret_cast<HWND>(header->idFrom);
    // The edit field's parent is the drop-down, and it is the drop-down's id that m_Tooltips
    // knows.
    if (HWND parent = ::GetParent(tool); parent && parent != Dialog()) tool = parent;
    const auto it = m_Tooltips.find(::GetDlgCtrlID(tool));
    ::SendMessageW(m_TooltipWindow, TTM_SETMAXTIPWIDTH, 0, kTooltipWidth);
    if (header->code == TTN_GETDISPINFOW) {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(const_cast<NMHDR*>(header));
      // A null hinst marks lpszText as a pointer to text rather than a string resource.
      info->hinst = nullptr;
      info->szText[0] = L'\0';
      // The tooltip window reads the text after this function has returned, so the pointer leads
      // into the map entry, not to a local copy. Without an entry the empty buffer is given, and
      // no tooltip appears.
      info->lpszText = it == m_Tooltips.end() ? info->szText : it->second.wide.data();
    } else {
      auto* info = reinterpret_cast<NMTTDISPINFOA*>(const_cast<NMHDR*>(header));
      info->hinst = nullptr;
      info->szText[0] = '\0';
      info->lpszText = it == m_Tooltips.end() ? info->szText : it->second.ansi.data();
    }
    return true;
  }

  // The window's client area changed size: the anchored controls follow.
  void FollowClientSize(WPARAM kind, int width, int height) {
    // A minimized window reports an empty client area; following it would squash the controls for
    // nothing.
    if (kind == SIZE_MINIMIZED || !m_LayoutBase) return;
    // Growth is measured from the base size and applied to the base positions, so repeated
    // resizing adds up no errors. From a base of 400 by 300 to 500 by 350 the growth is 100 and
    // 50: a control spanning 300 to 380 moves to 400 to 480 with kAnchorMoveRight, or widens to
    // 300 to 480 with kAnchorGrowWidth.
    const int grownWidth = width - m_LayoutBase->cx;
    const int grownHeight = height - m_LayoutBase->cy;
    for (const auto& [id, anchored] : m_Anchors) {
      HWND control = Item(id);
      if (!control) continue;
      RECT r = anchored.base;
      if (anchored.anchors & kAnchorMoveRight) ::OffsetRect(&r, grownWidth, 0);
      if (anchored.anchors & kAnchorMoveDown) ::OffsetRect(&r, 0, grownHeight);
      if (anchored.anchors & kAnchorGrowWidth) r.right += grownWidth;
      if (anchored.anchors & kAnchorGrowHeight) r.bottom += grownHeight;
      ::SetWindowPos(control, nullptr, r.left, r.top, std::max(0L, r.right - r.left), std::max(0L, r.bottom - r.top),
                     SWP_NOZORDER | SWP_NOACTIVATE);
      ::InvalidateRect(control, nullptr, TRUE);
    }
  }

  // The size limits of the window; true when it has them.
  bool LimitSize(MINMAXINFO* limits) const {
    if (!m_FixedSize) return false;
    // Equal least and greatest widths stop the user from changing the width, also when maximizing.
    // The height gets a lower limit only.
    limits->ptMinTrackSize.x = m_FixedSize->cx;
    limits->ptMaxTrackSize.x = m_FixedSize->cx;
    limits->ptMaxSize.x = m_FixedSize->cx;
    limits->ptMinTrackSize.y = m_FixedSize->cy;
    return true;
  }

  void SetStatusBarParts(int id, const std::vector<StatusBarPart>& parts) override {
    HWND bar = Item(id);
    if (!bar) return;
    // The boundaries: running sums of the widths, the last part to the right edge.
    std::vector<int> edges;
    int sum = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      sum += parts[i].width;
      edges.push_back(i + 1 == parts.size() ? -1 : sum);
    }
    // What the bar was given last is kept here: each second only the parts whose text changed
    // are set, and nothing is read back from the bar (each read is a message, and under Wine a
    // part's tip is read from the bar's tooltip window).
    StatusBarShown& shown = m_StatusBars[id];
    if (!shown.valid || shown.edges != edges) {
      // A bar needs one part at least; an empty list leaves one empty part.
      const std::vector<int> set = edges.empty() ? std::vector<int>{-1} : edges;
      ::SendMessageW(bar, SB_SETPARTS, static_cast<WPARAM>(set.size()), reinterpret_cast<LPARAM>(set.data()));
      if (edges.empty()) {
        ::SendMessageW(bar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L""));
        ::SendMessageW(bar, SB_SETICON, 0, 0);
        ::SendMessageW(bar, SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(L""));
      }
      shown = StatusBarShown{true, edges, {}};  // new parts: each is set in full below
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const WPARAM index = static_cast<WPARAM>(i);
      const StatusBarPart& part = parts[i];
      const StatusBarPart* before = i < shown.parts.size() ? &shown.parts[i] : nullptr;
      if (!before || before->text != part.text)
        ::SendMessageW(bar, SB_SETTEXTW, index, reinterpret_cast<LPARAM>(Widen(part.text).c_str()));
      if (!before || before->icon != part.icon)
        ::SendMessageW(bar, SB_SETICON, index, reinterpret_cast<LPARAM>(SmallIcon(part.icon)));
      if (!before || before->tooltip != part.tooltip)
        ::SendMessageW(bar, SB_SETTIPTEXTW, index, reinterpret_cast<LPARAM>(Widen(part.tooltip).c_str()));
    }
    shown.parts = parts;
    if (!(::GetWindowLongW(bar, GWL_STYLE) & WS_VISIBLE)) ::ShowWindow(bar, SW_SHOWNA);
  }
  std::vector<StatusBarPart> GetStatusBarParts(int id) const override {
    std::vector<StatusBarPart> parts;
    HWND bar = Item(id);
    if (!bar) return parts;
    const std::vector<int> edges = StatusBarEdges(bar);
    int left = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      StatusBarPart part;
      part.width = edges[i] < 0 ? kStatusBarRestOfWidth : edges[i] - left;
      left = edges[i];
      part.text = StatusBarText(bar, static_cast<int>(i));
      part.tooltip = StatusBarTip(bar, static_cast<int>(i));
      const HICON icon = reinterpret_cast<HICON>(::SendMessageW(bar, SB_GETICON, static_cast<WPARAM>(i), 0));
      for (const auto& [key, handle] : m_LoadedIcons)
        if (handle && handle == icon && key.second == 16) part.icon = key.first;
      parts.push_back(std::move(part));
    }
    // A bar always has a part: one empty part is no part.
    if (parts.size() == 1 && parts[0] == StatusBarPart{kStatusBarRestOfWidth, 0, {}, {}}) parts.clear();
    return parts;
  }

 private:
  struct TooltipText {
    std::string utf8;
    std::wstring wide;  // handed to the tooltip window, so kept as long as the entry
    std::string ansi;
  };
  struct AnchoredControl {
    RECT base;  // in client coordinates, when the window had its base size
    unsigned anchors;
  };

  HWND Dialog() const { return static_cast<HWND>(m_Dialog.GetWindow()); }

  // Asks for the needed size first, then converts. Passing the length explicitly leaves the
  // terminator out of the count. A failed conversion gives an empty text, and characters the
  // system code page lacks are replaced.
  static std::string ToAnsi(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
      ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
  }

  // Creates the tooltip window at its first use, since it needs the dialog as owner. Returns false
  // while there is no dialog. Setting a greatest width is what makes the tooltip wrap and honour
  // line breaks; TTS_NOPREFIX keeps ampersands in the text.
  bool EnsureTooltipWindow() {
    if (m_TooltipWindow) return true;
    HWND dialog = Dialog();
    if (!dialog) return false;
    m_TooltipWindow = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
    if (!m_TooltipWindow) return false;
    ::SendMessageW(m_TooltipWindow, TTM_SETMAXTIPWIDTH, 0, kTooltipWidth);
    ::SendMessageW(m_TooltipWindow, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(kTooltipShowMs, 0));
    return true;
  }

  static std::vector<int> StatusBarEdges(HWND bar) {
    // With a count of 0 the message only reports how many parts there are; the second call fills
    // in their edges.
    const int count = static_cast<int>(::SendMessageW(bar, SB_GETPARTS, 0, 0));
    std::vector<int> edges(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) ::SendMessageW(bar, SB_GETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(edges.data()));
    return edges;
  }
  static std::string StatusBarText(HWND bar, int index) {
    // The low word is the length; the high word tells how the text is drawn and must not be
    // counted.
    const LRESULT length = LOWORD(::SendMessageW(bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(index), 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return Narrow(text.c_str());
  }
  // Reads at most 511 characters with the terminator, so a longer tooltip comes back cut short.
  static std::string StatusBarTip(HWND bar, int index) {
    wchar_t text[512] = {};
    ::SendMessageW(bar, SB_GETTIPTEXTW, MAKEWPARAM(index, 511), reinterpret_cast<LPARAM>(text));
    return Narrow(text);
  }
  // An image of an icon resource at a size, loaded once (shared: never destroyed); null for 0.
  HICON Icon(int resource, int size) {
    if (resource == 0) return nullptr;
    // A first request creates a null entry that is filled below. If loading fails it stays null,
    // and the next request tries again.
    HICON& icon = m_LoadedIcons[{resource, size}];
    if (!icon)
      icon = static_cast<HICON>(
          ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_ICON, size, size, LR_SHARED));
    return icon;
  }
  HICON SmallIcon(int resource) { return Icon(resource, 16); }

  // A button shows its icon through an image list of one image, the icon as the button's state
  // wants it: as it is, or faded grey while the button is disabled. A button given the icon
  // itself would keep a copy of it, and under Wine the copy made for every earlier icon stays
  // behind (22 KB each at 48 pixels, every second while the start button shows the busy
  // animation). A list is shared by the buttons that show the same look and destroyed when the
  // last of them shows another.
  struct ButtonLook {
    int resource = 0;
    int size = 0;
    bool faded = false;
    bool operator<(const ButtonLook& other) const {
      return std::tie(resource, size, faded) < std::tie(other.resource, other.size, other.faded);
    }
    bool operator==(const ButtonLook& other) const {
      return resource == other.resource && size == other.size && faded == other.faded;
    }
  };
  struct SharedImages {
    HIMAGELIST list = nullptr;
    int users = 0;
  };
  void ShowButtonImage(HWND button, int id, int resource, int size) {
    const ButtonLook look{resource, size, !::IsWindowEnabled(button)};
    const auto shown = m_ButtonLooks.find(id);
    if (shown != m_ButtonLooks.end() && shown->second == look) return;
    HIMAGELIST list = ButtonImages(look);
    BUTTON_IMAGELIST images{list, {0, 0, 0, 0}, BUTTON_IMAGELIST_ALIGN_CENTER};
    ::SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
    ::InvalidateRect(button, nullptr, FALSE);
    if (shown != m_ButtonLooks.end()) {
      const auto last = m_ButtonImages.find(shown->second);
      if (last != m_ButtonImages.end() && --last->second.users == 0) {
        ::ImageList_Destroy(last->second.list);
        m_ButtonImages.erase(last);
      }
      m_ButtonLooks.erase(shown);
    }
    if (list) {
      ++m_ButtonImages[look].users;
      m_ButtonLooks[id] = look;
    }
  }
  // The list of a look, made when no button shows it yet; null for no icon.
  HIMAGELIST ButtonImages(const ButtonLook& look) {
    const auto made = m_ButtonImages.find(look);
    if (made != m_ButtonImages.end()) return made->second.list;
    HICON icon = Icon(look.resource, look.size);
    if (!icon) return nullptr;
    HIMAGELIST list = ::ImageList_Create(look.size, look.size, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (!list) return nullptr;
    HICON faded = look.faded ? FadedIcon(icon, look.size) : nullptr;
    ::ImageList_AddIcon(list, faded ? faded : icon);
    if (faded) ::DestroyIcon(faded);
    m_ButtonImages[look].list = list;
    return list;
  }

  struct StatusBarShown {
    bool valid = false;  // false until the bar's parts were set from here
    std::vector<int> edges;
    std::vector<StatusBarPart> parts;
  };

  const FriendlyDialog& m_Dialog;
  std::map<int, int> m_Icons;
  std::map<int, HICON> m_ShownIcons;  // the image each icon control was last given
  std::map<int, StatusBarShown> m_StatusBars;
  std::set<int> m_ShiftedPickers;  // pickers showing a time put in before 1800 (see kPickerShift)
  HWND m_TooltipWindow = nullptr;  // owned by the dialog: it goes with it
  std::map<int, TooltipText> m_Tooltips;
  std::optional<SIZE> m_LayoutBase;  // the client size the anchored controls were placed for
  std::map<int, AnchoredControl> m_Anchors;
  std::optional<SIZE> m_FixedSize;  // the window's width and least height
  std::map<std::pair<int, int>, HICON> m_LoadedIcons;  // by resource and size
  std::map<int, ButtonLook> m_ButtonLooks;  // what each button with an icon shows
  std::map<ButtonLook, SharedImages> m_ButtonImages;
  mutable std::map<int, HWND> m_Items;
  mutable HWND m_ItemsOf = nullptr;
};

}  // namespace

struct FriendlyDialogAccess {
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FriendlyDialog* self = nullptr;
    if (message == WM_INITDIALOG) {
      self = reinterpret_cast<FriendlyDialog*>(lParam);
      ::SetWindowLongPtrW(window, DWLP_USER, lParam);
      self->m_Window = window;
    } else {
      self = reinterpret_cast<FriendlyDialog*>(::GetWindowLongPtrW(window, DWLP_USER));
    }
    if (!self) return FALSE;
    try {
      switch (message) {
        case WM_INITDIALOG:
          self->OnInitWindow();
          return TRUE;
        case WM_COMMAND:
          // A control's notification (or a command) may come with a changed value; a read-only
          // edit's (a log view taking lines) does not.
          if (!IsReadOnlyEdit(reinterpret_cast<HWND>(lParam))) self->Controls().NoteChange();
          self->OnCommand(LOWORD(wParam), HIWORD(wParam));
          return TRUE;
        case WM_NOTIFY: {
          const auto* header = reinterpret_cast<const NMHDR*>(lParam);
          if (header->code == DTN_DATETIMECHANGE) self->Controls().NoteChange();
          if (auto* controls = dynamic_cast<Win32DialogControls*>(self->m_Controls.get());
              controls && controls->AnswerTooltipRequest(header))
            return TRUE;
          self->OnNotify(static_cast<int>(header->idFrom), static_cast<int>(header->code), header);
          return TRUE;
        }
        case WM_SIZE:
          if (auto* controls = dynamic_cast<Win32DialogControls*>(self->m_Controls.get()))
            controls->FollowClientSize(wParam, LOWORD(lParam), HIWORD(lParam));
          return FALSE;
        case WM_GETMINMAXINFO: {
          const auto* controls = dynamic_cast<const Win32DialogControls*>(self->m_Controls.get());
          return controls && controls->LimitSize(reinterpret_cast<MINMAXINFO*>(lParam)) ? TRUE : FALSE;
        }
        case WM_TIMER:
          self->OnTimer(static_cast<unsigned>(wParam));
          return TRUE;
        case WM_DROPFILES: {
          HDROP drop = reinterpret_cast<HDROP>(wParam);
          std::vector<std::string> paths;
          const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
          for (UINT i = 0; i < count; ++i) {
            const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(length + 1, L'\0');
            ::DragQueryFileW(drop, i, path.data(), length + 1);
            path.resize(length);
            paths.push_back(Narrow(path));
          }
          ::DragFinish(drop);
          self->OnDropFiles(paths);
          return TRUE;
        }
        case WM_CLOSE:
          self->OnClose();
          return TRUE;
        case WM_DESTROY:
          ::PostQuitMessage(0);
          return FALSE;
        default:
          if (message >= WM_APP)
            return self->OnAppMessage(message, static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam)) ? TRUE : FALSE;
          return FALSE;
      }
    } catch (...) {
      // Nothing may cross the window procedure.
      return FALSE;
    }
  }
};

// The controls keep a reference to this object and look up its window at each use, so they can be
// made before the window exists.
FriendlyDialog::FriendlyDialog() : m_Controls(std::make_unique<Win32DialogControls>(*this)) {}

FriendlyDialog::~FriendlyDialog() {
  // DestroyWindow calls DialogProc again while it runs. Doing it in the destructor body means that
  // m_Controls still exists then, though operations overridden in derived classes are no longer
  // reached.
  if (m_Window) ::DestroyWindow(static_cast<HWND>(m_Window.load()));
  if (m_Accelerators) ::DestroyAcceleratorTable(static_cast<HACCEL>(m_Accelerators));
}

void FriendlyDialog::Close() {
  if (m_Window) {
    HWND window = static_cast<HWND>(m_Window.load());
    // The handle is cleared first, so other threads stop posting to the window and code called
    // during its destruction finds no window. Calling Close again then does nothing.
    m_Window = nullptr;
    ::DestroyWindow(window);
  }
}

bool FriendlyDialog::CreateModeless(int resourceId) {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_DATE_CLASSES | ICC_TAB_CLASSES |
                                            ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&icc);
  HWND window = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId), nullptr,
                                     &FriendlyDialogAccess::DialogProc, reinterpret_cast<LPARAM>(this));
  if (!window) return false;
  m_Window = window;
  // Files may be dropped on the window (what DragAcceptFiles does, without loading the shell).
  ::SetWindowLongPtrW(window, GWL_EXSTYLE, ::GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_ACCEPTFILES);
  return true;
}

void FriendlyDialog::Show() {
  if (m_Window) {
    ::ShowWindow(static_cast<HWND>(m_Window.load()), SW_SHOW);
    ::UpdateWindow(static_cast<HWND>(m_Window.load()));
  }
}

// Offers each message in turn to the refresh key, the control key commands, the accelerators and
// the dialog's keyboard handling, and dispatches it only if none of the last three took it.
void FriendlyDialog::RunMessageLoop() {
  MSG msg;
  for (;;) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;  // the quit message (or a broken queue)
    // The key press is not used up: it goes on through the steps below.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_F5) OnRefreshKey();
    // Read after OnRefreshKey, which may have closed the window.
    HWND dialog = static_cast<HWND>(m_Window.load());
    bool taken = false;
    if (dialog && msg.message == WM_KEYDOWN && (::GetKeyState(VK_CONTROL) & 0x8000) != 0) {
      for (const KeyCommand& command : m_KeyCommands) {
        // Key messages go to the window with the focus, so comparing handles tells whether that
        // control has it. The command is posted and arrives at OnCommand with code 0, while the
        // control never sees the key.
        if (msg.wParam == command.key && msg.hwnd == ::GetDlgItem(dialog, command.controlId)) {
          ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(command.commandId, 0), 0);
          taken = true;
          break;
        }
      }
    }
    // Accelerators come before IsDialogMessageW, which would otherwise use keys such as Tab, Enter
    // and Escape itself. When either returns true the message has been dealt with and must not be
    // dispatched again.
    taken = taken ||
            (dialog && ((m_Accelerators && ::TranslateAcceleratorW(dialog, static_cast<HACCEL>(m_Accelerators), &msg)) ||
                        ::IsDialogMessageW(dialog, &msg)));
    if (!taken) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // Runs after every message, not just when the queue is empty, so lengthy work here would hold
    // up the window.
    if (Application* app = GetCurrentApplication()) app->OnIdle();
  }
}

// Returns without waiting for the message to be handled; false when there is no window or posting
// fails.
bool FriendlyDialog::PostPrivateMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) const {
  return m_Window && ::PostMessageW(static_cast<HWND>(m_Window.load()), message, wParam, lParam);
}

// Posts the same command a real click would send, so it arrives at OnCommand with the button's id
// and BN_CLICKED. It does not check whether the button is enabled.
bool FriendlyDialog::PostButtonClick(int id) const {
  if (!m_Window) return false;
  HWND button = ::GetDlgItem(static_cast<HWND>(m_Window.load()), id);
  return ::PostMessageW(static_cast<HWND>(m_Window.load()), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button));
}

void FriendlyDialog::SetWindowIcon(int iconResource) {
  if (!m_Window) return;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // The large icon is for places such as the task switcher, the small one for the title bar. Both
  // are shared, so they are not destroyed here.
  HANDLE big = ::LoadImageW(instance, MAKEINTRESOURCEW(iconResource), IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                            ::GetSystemMetrics(SM_CYICON), LR_SHARED);
  HANDLE small = ::LoadImageW(instance, MAKEINTRESOURCEW(iconResource), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                              ::GetSystemMetrics(SM_CYSMICON), LR_SHARED);
  ::SendMessageW(static_cast<HWND>(m_Window.load()), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  ::SendMessageW(static_cast<HWND>(m_Window.load()), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// Without a callback the timer arrives as WM_TIMER and so at OnTimer. Starting an id that is
// already running replaces its interval.
bool FriendlyDialog::StartTimer(unsigned id, unsigned milliseconds) {
  return m_Window && ::SetTimer(static_cast<HWND>(m_Window.load()), id, milliseconds, nullptr) != 0;
}

void FriendlyDialog::StopTimer(unsigned id) {
  if (m_Window) ::KillTimer(static_cast<HWND>(m_Window.load()), id);
}

}  // namespace kv::win32
