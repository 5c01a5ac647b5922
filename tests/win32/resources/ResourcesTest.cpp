// Checks the main window's resources as the program uses them: the dialog is created modeless
// from the linked .rc and every control, group, menu item, icon and bitmap is looked up by id.
//
// With the argument --show the program instead shows the dialog filled the way the program
// fills it at start-up and waits until it is closed (for screenshots, see scripts/screenshot.sh).

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Resource.h"
#include "Win32Toolbox/FriendlyDialog.h"

namespace {

// The program's own module, where the linked .rc puts the dialog, icons, bitmaps and raw data; the
// resource lookups below go through it. GetModuleHandleW adds no reference, so there is nothing to
// release.
HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// Reads at most 511 characters and cuts longer texts there. The buffer starts zeroed, so a window
// without text, or a call that fails, gives an empty string.
std::wstring WindowText(HWND window) {
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return buffer;
}

// Gives the class name in the spelling it was registered with. The control test compares it
// without regard to case, but GroupBoxes and the label search compare it exactly, with "Button"
// and "Static".
std::wstring ClassOf(HWND window) {
  wchar_t buffer[128] = {};
  GetClassNameW(window, buffer, 128);
  return buffer;
}

// For test messages, which take narrow text. Characters from 128 up become '?', so two different
// texts can come out equal: compare the wide strings and use this just for printing.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Leaves the dialog as the template made it: it fills and changes nothing, so the tests see the
// resource itself. TRUE for WM_INITDIALOG lets the dialog manager set the default focus; FALSE for
// the rest asks for its default handling.
INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Registers the window classes of the date pickers, the tab strip and the status bar. It has to
// run before a dialog is made from the template, because creating a dialog fails when one of its
// controls has an unknown class. Calling it again does no harm, so each place that creates a
// dialog can call it.
void InitControls() {
  INITCOMMONCONTROLSEX controls{sizeof(controls),
                                ICC_DATE_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

// A control's rectangle in the dialog's client coordinates.
RECT ClientRectOf(HWND dialog, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  // The rectangle is passed as two points, its top-left and bottom-right corners, and both move
  // from screen to client coordinates in one call.
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Converted as the dialog manager places controls: position and size each on their own.
RECT DialogUnits(HWND dialog, int x, int y, int w, int h) {
  // The width and height travel in the right and bottom fields, so MapDialogRect scales and rounds
  // them as lengths; the corner is added afterwards. Scaling x + w in one go can be a pixel off:
  // with a horizontal base unit of 6, x = 3 and w = 3 give 5 + 5 = 10, but 6 units alone give 9.
  RECT r{x, y, w, h};
  MapDialogRect(dialog, &r);
  return {r.left, r.top, r.left + r.right, r.top + r.bottom};
}

// ------------------------------------------------------------------------------------------
// What the window is made of.

enum class Kind {
  Label,        // static text
  CentredLabel, // centred static text that reports clicks
  Button,       // push button with a caption
  IconButton,   // push button showing an icon only
  CheckBox,
  DropList,     // drop-down list, not editable
  DropEdit,     // drop-down with an edit field
  Edit,
  ReadOnlyEdit,
  LogView,      // multi-line read-only edit with scroll bars
  TimePicker,
  StatusIcon,   // static showing an icon
  TabStrip,
  StatusBar,
};

// One expected control with an id. Its kind leads through TraitsOf to the window class and style
// bits it is checked for.
struct Control {
  int id;
  Kind kind;
  const wchar_t* caption;  // nullptr: the program sets the text
};

// Each id may stand here once; the test fails on a repeated one. The processor boxes are left out,
// since they have consecutive ids and a test of their own. A new control needs a row here and, if
// it sits in a group box, its id in Groups too.
const Control kControls[] = {
    {IDC_VERSION_LINE, Kind::CentredLabel, L"Version:"},
    // Branch and Deployment
    {IDC_UPDATE_STRATEGY, Kind::DropList, nullptr},
    {IDC_BACKGROUND_CHECK_PERIOD, Kind::TimePicker, nullptr},
    {IDC_CHECK_FOR_UPDATES, Kind::Button, L"?"},
    {IDC_VALIDATE_FILES, Kind::CheckBox, L"Validate Files"},
    {IDC_START_IF_NOT_RUNNING, Kind::CheckBox, L"Start server if not running"},
    // Server Settings
    {IDC_COPY_SERVER_NAME, Kind::IconButton, nullptr},
    {IDC_COPY_SERVER_PASSWORD, Kind::IconButton, nullptr},
    {IDC_COPY_ADMIN_PASSWORD, Kind::IconButton, nullptr},
    {IDC_COPY_MOD_LIST, Kind::IconButton, nullptr},
    {IDC_SERVER_NAME, Kind::Edit, nullptr},
    {IDC_SERVER_PASSWORD, Kind::Edit, nullptr},
    {IDC_ADMIN_PASSWORD, Kind::Edit, nullptr},
    {IDC_MOD_LIST, Kind::Edit, nullptr},
    {IDC_SERVER_NAME_STATUS, Kind::StatusIcon, nullptr},
    {IDC_SERVER_PASSWORD_STATUS, Kind::StatusIcon, nullptr},
    {IDC_ADMIN_PASSWORD_STATUS, Kind::StatusIcon, nullptr},
    {IDC_MOD_LIST_STATUS, Kind::StatusIcon, nullptr},
    {IDC_SERVER_REGION, Kind::DropList, nullptr},
    {IDC_MAX_PLAYERS, Kind::Edit, nullptr},
    {IDC_MAX_PLAYERS_STATUS, Kind::StatusIcon, nullptr},
    {IDC_MAX_TICK_RATE, Kind::Edit, nullptr},
    {IDC_MAX_TICK_RATE_STATUS, Kind::StatusIcon, nullptr},
    // RCon
    {IDC_RCON_ENABLE, Kind::CheckBox, L"Enable"},
    {IDC_RCON_MESSAGE_METHOD, Kind::DropList, nullptr},
    {IDC_RCON_KARMA, Kind::Edit, nullptr},
    {IDC_COPY_RCON_PASSWORD, Kind::IconButton, nullptr},
    {IDC_RCON_PASSWORD, Kind::Edit, nullptr},
    // Discord
    {IDC_DISCORD_ENABLE, Kind::CheckBox, L"Enable"},
    {IDC_DISCORD_TIME_STAMPS, Kind::CheckBox, L"Time"},
    {IDC_DISCORD_NAME, Kind::Edit, nullptr},
    {IDC_DISCORD_WEB_HOOKS, Kind::Edit, nullptr},
    // Anti-Cheat
    {IDC_BATTLEYE, Kind::CheckBox, L"BattlEye"},
    {IDC_VAC, Kind::CheckBox, L"VAC"},
    // Backup and Automation
    {IDC_BACKUP_ON_SHUTDOWN, Kind::CheckBox, L"On Shutdown Backup To"},
    {IDC_BACKUP_PATH, Kind::Edit, nullptr},
    {IDC_BROWSE_BACKUP_PATH, Kind::Button, L"..."},
    {IDC_BACKUP_TRIMMING, Kind::CheckBox, L"Limit to"},
    {IDC_BACKUP_DAYS, Kind::Edit, nullptr},
    {IDC_SCRIPT_EXECUTE, Kind::DropList, nullptr},
    {IDC_SCRIPT_PATH, Kind::Edit, nullptr},
    {IDC_BROWSE_SCRIPT_PATH, Kind::Button, L"..."},
    // Network Configuration
    {IDC_COPY_LOCAL_IP, Kind::IconButton, nullptr},
    {IDC_ADAPTER_LIST, Kind::DropList, nullptr},
    {IDC_SELECT_ADAPTER, Kind::Button, L"Select"},
    {IDC_GAME_PORT, Kind::Edit, nullptr},
    {IDC_RAW_UDP_PORT, Kind::ReadOnlyEdit, nullptr},
    {IDC_QUERY_PORT, Kind::Edit, nullptr},
    {IDC_RCON_PORT, Kind::Edit, nullptr},
    {IDC_WEB_PAGE_PORT, Kind::Edit, nullptr},
    {IDC_GAME_PORT_STATUS, Kind::StatusIcon, nullptr},
    {IDC_RAW_UDP_PORT_STATUS, Kind::StatusIcon, nullptr},
    {IDC_QUERY_PORT_STATUS, Kind::StatusIcon, nullptr},
    {IDC_RCON_PORT_STATUS, Kind::StatusIcon, nullptr},
    {IDC_WEB_PAGE_PORT_STATUS, Kind::StatusIcon, nullptr},
    {IDC_MULTIHOME, Kind::CheckBox, L"Multihome"},
    {IDC_MULTIHOME_IP, Kind::Edit, nullptr},
    {IDC_MULTIHOME_STATUS, Kind::StatusIcon, nullptr},
    {IDC_COPY_EXTERNAL_IP, Kind::IconButton, nullptr},
    {IDC_EXTERNAL_IP, Kind::Label, L"External IP:"},
    {IDC_COPY_MAC_ADDRESS, Kind::IconButton, nullptr},
    {IDC_MAC_ADDRESS, Kind::Label, L"MAC/Hardware address:"},
    {IDC_TEST_PORTS, Kind::Button, L"Test Port Accessibility"},
    {IDC_REFRESH_ADAPTERS, Kind::Button, L"Refresh Information"},
    // Automatic Restart
    {IDC_RESTART_DAILY, Kind::CheckBox, L"Restart daily at"},
    {IDC_RESTART_TIME, Kind::TimePicker, nullptr},
    {IDC_MINIMUM_UPTIME_LABEL, Kind::Label, L"Minimum uptime"},
    {IDC_MINIMUM_UPTIME, Kind::TimePicker, nullptr},
    {IDC_RESTARTS_PER_DAY, Kind::Edit, nullptr},
    {IDC_ZOMBIE_CHECK, Kind::CheckBox, L"Zombie Check"},
    {IDC_ZOMBIE_CHECK_DELAY, Kind::TimePicker, nullptr},
    // Warning Messages
    {IDC_WARNING_DELAY_1, Kind::TimePicker, nullptr},
    {IDC_WARNING_DELAY_2, Kind::TimePicker, nullptr},
    {IDC_WARNING_DELAY_3, Kind::TimePicker, nullptr},
    {IDC_WARNING_MESSAGE_1, Kind::Edit, nullptr},
    {IDC_WARNING_MESSAGE_2, Kind::Edit, nullptr},
    {IDC_WARNING_MESSAGE_3, Kind::Edit, nullptr},
    {IDC_READY_MESSAGE, Kind::Edit, nullptr},
    {IDC_RESTARTED_MESSAGE, Kind::Edit, nullptr},
    {IDC_SHUTDOWN_MESSAGE, Kind::Edit, nullptr},
    {IDC_SEND_MESSAGE, Kind::Button, L"Send"},
    {IDC_USER_MESSAGE, Kind::DropEdit, nullptr},
    // Performance
    {IDC_PROCESS_PRIORITY, Kind::DropList, nullptr},
    {IDC_USE_ALL_CORES, Kind::CheckBox, L"-useallavailablecores"},
    // Startup Map, Additional Command Line Parameters, Web Page
    {IDC_STARTUP_MAP, Kind::DropEdit, nullptr},
    {IDC_REMOVE_MAP, Kind::Button, L"X"},
    {IDC_EXTRA_PARAMETERS, Kind::Edit, nullptr},
    {IDC_WEB_PAGE_ENABLE, Kind::CheckBox, L"Enable"},
    {IDC_COPY_WEB_PAGE_PASSWORD, Kind::IconButton, nullptr},
    {IDC_WEB_PAGE_PASSWORD, Kind::Edit, nullptr},
    // Bottom
    {IDC_LOG_TABS, Kind::TabStrip, nullptr},
    {IDC_LOG_VIEW, Kind::LogView, nullptr},
    {IDC_COPY_SERVER_INFO, Kind::IconButton, nullptr},
    {IDC_OPEN_CONFIG_FOLDER, Kind::IconButton, nullptr},
    {IDC_OPEN_LOG_FOLDER, Kind::IconButton, nullptr},
    {IDC_SAVE_CHANGES, Kind::Button, L"Save Changes"},
    {IDC_START_STOP, Kind::IconButton, nullptr},
    {IDC_RESTART, Kind::Button, L"Restart"},
    {IDC_DELAYED_RESTART, Kind::IconButton, nullptr},
    {IDC_STATUS_BAR, Kind::StatusBar, nullptr},
};

// The window class each kind is made of, and style bits it must have.
struct KindTraits {
  // Compared without regard to case.
  const wchar_t* windowClass;
  DWORD styleMask;   // bits compared
  // Must not have bits outside styleMask, or the comparison could not succeed. A bit in the mask
  // but not here must be absent from the control; a mask of 0 with a style of 0 checks nothing, as
  // for the tab strip.
  DWORD style;       // their expected value
};

// Turns a kind into what can be read back from the window. Types of statics and buttons are
// numbers within a mask and not single flags, so the whole type field is compared.
KindTraits TraitsOf(Kind kind) {
  switch (kind) {
    case Kind::Label: return {L"Static", SS_TYPEMASK, SS_LEFT};
    case Kind::CentredLabel: return {L"Static", SS_TYPEMASK | SS_NOTIFY, SS_CENTER | SS_NOTIFY};
    // BS_ICON lies outside BS_TYPEMASK and is added to the mask so that captioned and icon buttons
    // can be told apart. BS_PUSHBUTTON is 0, so a default push button, whose type is 1, would not
    // pass as either.
    case Kind::Button: return {L"Button", BS_TYPEMASK | BS_ICON, BS_PUSHBUTTON};
    case Kind::IconButton: return {L"Button", BS_TYPEMASK | BS_ICON, BS_PUSHBUTTON | BS_ICON};
    case Kind::CheckBox: return {L"Button", BS_TYPEMASK, BS_AUTOCHECKBOX};
    // The low two bits hold the combo box type: 1 is simple, 2 is CBS_DROPDOWN and 3 is
    // CBS_DROPDOWNLIST. Testing for the CBS_DROPDOWN bit alone would accept both drop-down types.
    case Kind::DropList: return {L"ComboBox", 0x3, CBS_DROPDOWNLIST};
    case Kind::DropEdit: return {L"ComboBox", 0x3, CBS_DROPDOWN};
    // Both bits must be clear: a single-line field that can be typed in.
    case Kind::Edit: return {L"Edit", ES_READONLY | ES_MULTILINE, 0};
    case Kind::ReadOnlyEdit: return {L"Edit", ES_READONLY | ES_MULTILINE, ES_READONLY};
    case Kind::LogView:  // long lines wrap: no sideways scrolling
      return {L"Edit", ES_READONLY | ES_MULTILINE | WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL,
              ES_READONLY | ES_MULTILINE | WS_VSCROLL};
    // DTS_TIMEFORMAT is 9 and already contains DTS_UPDOWN, which is 1, so mask and value both come
    // to 9.
    case Kind::TimePicker: return {L"SysDateTimePick32", DTS_TIMEFORMAT | DTS_UPDOWN, DTS_TIMEFORMAT | DTS_UPDOWN};
    case Kind::StatusIcon: return {L"Static", SS_TYPEMASK, SS_ICON};
    case Kind::TabStrip: return {L"SysTabControl32", 0, 0};
    case Kind::StatusBar: return {L"msctls_statusbar32", SBARS_TOOLTIPS, SBARS_TOOLTIPS};  // tips per part
  }
  // Reached just by a value without a case above. The empty class name matches no window, so a
  // kind added to the enum and forgotten here fails its control's test.
  return {L"", 0, 0};
}

// A group box with its exact frame and the controls that must lie inside it. The caption is the
// key by which both the box in the dialog and the entry in GroupLabels are found.
struct Group {
  const wchar_t* caption;
  int x, y, w, h;  // dialog units
  // Controls with an id; labels without one are listed in GroupLabels.
  std::vector<int> members;
};

// Builds the ids by counting up from IDC_AFFINITY_FIRST, so the resource ids of the boxes must
// have no gaps.
std::vector<int> AffinityIds() {
  std::vector<int> ids;
  for (int i = 0; i < IDC_AFFINITY_COUNT; ++i) ids.push_back(IDC_AFFINITY_FIRST + i);
  return ids;
}

// Built on the first call and shared by reference afterwards. The captions must differ from each
// other, and the list must be complete, because the number of group boxes in the dialog is
// compared with its size. Frames may overlap a little: "Backup and Automation" ends at 192 + 45 =
// 237 while "Startup Map" starts at 236.
const std::vector<Group>& Groups() {
  static const std::vector<Group> groups = {
      {L"Branch and Deployment", 6, 12, 354, 38,
       {IDC_UPDATE_STRATEGY, IDC_BACKGROUND_CHECK_PERIOD, IDC_CHECK_FOR_UPDATES, IDC_VALIDATE_FILES,
        IDC_START_IF_NOT_RUNNING}},
      {L"Server Settings", 6, 50, 354, 100,
       {IDC_COPY_SERVER_NAME, IDC_COPY_SERVER_PASSWORD, IDC_COPY_ADMIN_PASSWORD, IDC_COPY_MOD_LIST,
        IDC_SERVER_NAME, IDC_SERVER_PASSWORD, IDC_ADMIN_PASSWORD, IDC_MOD_LIST, IDC_SERVER_NAME_STATUS,
        IDC_SERVER_PASSWORD_STATUS, IDC_ADMIN_PASSWORD_STATUS, IDC_MOD_LIST_STATUS, IDC_SERVER_REGION,
        IDC_MAX_PLAYERS, IDC_MAX_PLAYERS_STATUS, IDC_MAX_TICK_RATE, IDC_MAX_TICK_RATE_STATUS}},
      {L"RCon", 6, 150, 158, 42,
       {IDC_RCON_ENABLE, IDC_RCON_MESSAGE_METHOD, IDC_RCON_KARMA, IDC_COPY_RCON_PASSWORD, IDC_RCON_PASSWORD}},
      {L"Discord", 168, 150, 192, 42,
       {IDC_DISCORD_ENABLE, IDC_DISCORD_TIME_STAMPS, IDC_DISCORD_NAME, IDC_DISCORD_WEB_HOOKS}},
      {L"Anti-Cheat", 6, 192, 54, 45, {IDC_BATTLEYE, IDC_VAC}},
      {L"Backup and Automation", 66, 192, 426, 45,
       {IDC_BACKUP_ON_SHUTDOWN, IDC_BACKUP_PATH, IDC_BROWSE_BACKUP_PATH, IDC_BACKUP_TRIMMING, IDC_BACKUP_DAYS,
        IDC_SCRIPT_EXECUTE, IDC_SCRIPT_PATH, IDC_BROWSE_SCRIPT_PATH}},
      {L"Network Configuration", 366, 12, 330, 102,
       {IDC_COPY_LOCAL_IP, IDC_ADAPTER_LIST, IDC_SELECT_ADAPTER, IDC_GAME_PORT, IDC_RAW_UDP_PORT, IDC_QUERY_PORT,
        IDC_RCON_PORT, IDC_WEB_PAGE_PORT, IDC_GAME_PORT_STATUS, IDC_RAW_UDP_PORT_STATUS, IDC_QUERY_PORT_STATUS,
        IDC_RCON_PORT_STATUS, IDC_WEB_PAGE_PORT_STATUS, IDC_MULTIHOME, IDC_MULTIHOME_IP, IDC_MULTIHOME_STATUS,
        IDC_COPY_EXTERNAL_IP, IDC_EXTERNAL_IP, IDC_COPY_MAC_ADDRESS, IDC_MAC_ADDRESS, IDC_TEST_PORTS,
        IDC_REFRESH_ADAPTERS}},
      {L"Automatic Restart", 366, 114, 126, 78,
       {IDC_RESTART_DAILY, IDC_RESTART_TIME, IDC_MINIMUM_UPTIME_LABEL, IDC_MINIMUM_UPTIME, IDC_RESTARTS_PER_DAY,
        IDC_ZOMBIE_CHECK, IDC_ZOMBIE_CHECK_DELAY}},
      {L"Warning Messages", 498, 114, 198, 123,
       {IDC_WARNING_DELAY_1, IDC_WARNING_DELAY_2, IDC_WARNING_DELAY_3, IDC_WARNING_MESSAGE_1, IDC_WARNING_MESSAGE_2,
        IDC_WARNING_MESSAGE_3, IDC_READY_MESSAGE, IDC_RESTARTED_MESSAGE, IDC_SHUTDOWN_MESSAGE, IDC_SEND_MESSAGE,
        IDC_USER_MESSAGE}},
      {L"Performance", 702, 12, 96, 46, {IDC_PROCESS_PRIORITY, IDC_USE_ALL_CORES}},
      {L"CPU Core/Thread Affinity", 702, 60, 96, 210, AffinityIds()},
      {L"Startup Map", 6, 236, 154, 30, {IDC_STARTUP_MAP, IDC_REMOVE_MAP}},
      {L"Additional Command Line Parameters", 164, 236, 328, 30, {IDC_EXTRA_PARAMETERS}},
      {L"Web Page", 498, 236, 198, 30, {IDC_WEB_PAGE_ENABLE, IDC_COPY_WEB_PAGE_PASSWORD, IDC_WEB_PAGE_PASSWORD}},
  };
  return groups;
}

// Labels without an id, by the group that holds them.
const std::map<std::wstring, std::vector<std::wstring>>& GroupLabels() {
  // The keys must match the captions in Groups letter for letter, because an entry under another
  // key is not looked up. A group without an entry has no labels checked. "Password" stands under
  // two groups, so a label's text alone does not identify it and its position decides.
  static const std::map<std::wstring, std::vector<std::wstring>> labels = {
      {L"Branch and Deployment", {L"The branch selection options have been moved to the menu above"}},
      {L"Server Settings",
       {L"Server Name", L"Server Password", L"Admin Password", L"Mod List", L"Maximum Player Count",
        L"Maximum Tick Rate"}},
      {L"RCon", {L"Karma", L"Password"}},
      {L"Discord", {L"Name", L"URLs"}},
      {L"Backup and Automation", {L"days"}},
      {L"Network Configuration",
       {L"Game Client Port", L"Raw UDP Port", L"Source Query Port", L"Rcon Port", L"Web Page Port"}},
      {L"Automatic Restart", {L"Restarts per day"}},
      {L"Warning Messages", {L"Ready", L"Restarted", L"Shutdown"}},
      {L"Web Page", {L"Password"}},
  };
  return labels;
}

// Controls placed where the window's code expects them (dialog units).
struct Placement {
  int id;
  int x, y, w, h;  // w or h 0: not fixed
};

// A row with w and h of 0 fixes just the top-left corner. The tab strip ends at 269 + 15 = 284 and
// the log view starts at 283, so the two overlap by one unit; NoTwoControlsOverlap lets this pair
// through.
const Placement kPlacements[] = {
    {IDC_VERSION_LINE, 6, 3, 792, 8},
    {IDC_LOG_TABS, 34, 269, 702, 15},
    {IDC_LOG_VIEW, 34, 283, 701, 74},
    {IDC_COPY_SERVER_INFO, 7, 273, 23, 24},
    {IDC_OPEN_CONFIG_FOLDER, 7, 303, 23, 24},
    {IDC_OPEN_LOG_FOLDER, 7, 327, 23, 24},
    {IDC_SAVE_CHANGES, 741, 273, 0, 0},
    {IDC_START_STOP, 741, 292, 55, 48},
    {IDC_RESTART, 741, 343, 0, 0},
    {IDC_DELAYED_RESTART, 782, 343, 0, 0},
};

// A separator's text is nullptr and is not read, so the id has to be looked at first.
struct MenuEntry {
  int id;  // 0: separator
  const wchar_t* text;
};

// A top-level menu with its items in the order they appear; the test compares them by position,
// separators included.
struct Popup {
  const wchar_t* caption;
  std::vector<MenuEntry> items;
};

// Adding, removing or moving an item in the .rc needs the same change here, because both the
// counts and the positions are compared.
const std::vector<Popup>& MainMenu() {
  static const std::vector<Popup> menu = {
      {L"File", {{IDM_FILE_EXIT, L"Exit"}}},
      {L"Preferences",
       {{IDM_USE_PUBLIC_BETA, L"Use \"Public Beta\" version"},
        {IDM_LIVE_MODS_ON_PUBLIC_BETA, L"Use \"Live\" mods for \"Public Beta\" version"},
        {IDM_REPLICATE_SETTINGS, L"Replicate settings..."},
        {0, nullptr},
        {IDM_LAUNCH_ON_LOGIN, L"Launch program on login"},
        {IDM_SHOW_TOOLTIPS, L"Show Tooltips"}}},
      {L"Help",
       {{IDM_HELP_SUPPORT, L"Documentation and Support forum thread"}, {0, nullptr}, {IDM_HELP_ABOUT, L"About Hostwarden"}}},
  };
  return menu;
}

// Each icon stands here once. A repeated id would load the same pixels twice and fail as "same
// image".
const int kIconIds[] = {
    IDI_APP, IDI_START_STOP_NEUTRAL, IDI_START_STOP_START, IDI_START_STOP_STOP, IDI_STATUS_BAR_SYSTEM,
    IDI_STATUS_BAR_CLOCK, IDI_STATUS_BAR_INFO, IDI_LIGHT_GREEN, IDI_LIGHT_RED, IDI_LIGHT_AMBER,
    IDI_FOLDER_DOCUMENT, IDI_SWITCH_OFF, IDI_SWITCH_ON, IDI_CLIPBOARD, IDI_FOLDER_GEAR,
    IDI_BUSY_1, IDI_BUSY_2, IDI_BUSY_3, IDI_BUSY_4, IDI_INSTALL, IDI_LIGHT_GREY,
    IDI_CLIPBOARD_CHECKLIST, IDI_HOURGLASS, IDI_HOURGLASS_PENDING,
};

// ------------------------------------------------------------------------------------------
// Pixel access.

// The 32-bit BGRA pixels of an icon's colour image, rows from the top.
std::vector<DWORD> IconPixels(HICON icon, int size) {
  // Gives an empty vector when the icon cannot be read, which the caller notices by comparing the
  // number of pixels. Each value is 0xAARRGGBB, with the opacity in the top byte.
  ICONINFO info{};
  std::vector<DWORD> pixels;
  if (!GetIconInfo(icon, &info)) return pixels;
  BITMAPINFO bmi{};
  // The negative height asks for rows from the top; a positive one would deliver them from the
  // bottom.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  pixels.resize(static_cast<size_t>(size) * size);
  HDC dc = GetDC(nullptr);
  // GetDIBits returns the number of rows it copied. Fewer than asked for would leave zeros that
  // look like transparent pixels, so the result is dropped instead.
  if (GetDIBits(dc, info.hbmColor, 0, size, pixels.data(), &bmi, DIB_RGB_COLORS) != size) pixels.clear();
  ReleaseDC(nullptr, dc);
  // GetIconInfo makes new copies of both bitmaps and hands them to the caller. With 24 icons in
  // three sizes, 72 calls would otherwise leave 144 bitmaps behind.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return pixels;
}

// The same for a plain bitmap, which stays the caller's. An empty result means that not all rows
// could be read. The top byte need not hold an opacity here, so the caller masks it off before
// comparing colours.
std::vector<DWORD> BitmapPixels(HBITMAP bitmap, int width, int height) {
  BITMAPINFO bmi{};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
  HDC dc = GetDC(nullptr);
  if (GetDIBits(dc, bitmap, 0, height, pixels.data(), &bmi, DIB_RGB_COLORS) != height) pixels.clear();
  ReleaseDC(nullptr, dc);
  return pixels;
}

// Gives a pointer straight into the loaded program and the length in bytes, or {nullptr, 0} when
// the resource is missing. The memory stays valid as long as the program runs and must not be
// freed or written to.
std::pair<const BYTE*, DWORD> RawResource(LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(Instance(), name, type);
  if (!found) return {nullptr, 0};
  return {static_cast<const BYTE*>(LockResource(LoadResource(Instance(), found))), SizeofResource(Instance(), found)};
}

// ------------------------------------------------------------------------------------------

class MainDialog : public ::testing::Test {
 protected:
  // Creates one dialog for all tests of the fixture. They share it, so a test must not change a
  // text, style or position that another one reads. The classes are registered first because the
  // template needs them.
  static void SetUpTestSuite() {
    InitControls();
    dialog_ = CreateDialogParamW(Instance(), MAKEINTRESOURCEW(IDD_MAIN), nullptr, QuietDialogProc, 0);
  }
  static void TearDownTestSuite() {
    if (dialog_) DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
  // A failed assertion here keeps the test body from running, so the tests can use dialog_ without
  // checking it.
  void SetUp() override { ASSERT_NE(dialog_, nullptr) << "CreateDialogParam failed: " << GetLastError(); }

  // Group boxes by caption.
  static std::map<std::wstring, HWND> GroupBoxes() {
    // Walks the dialog's direct children. Of two boxes with the same caption the map keeps the
    // later one, which then shows as a wrong count in the group test.
    std::map<std::wstring, HWND> boxes;
    for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      // BS_GROUPBOX is 7 and shares bits with other button types, such as BS_AUTOCHECKBOX, which
      // is 3. The type field must therefore be equal, not merely have bits in common.
      if (ClassOf(child) == L"Button" && (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX) {
        boxes[WindowText(child)] = child;
      }
    }
    return boxes;
  }

  // Null before the suite starts, after it ends and when creation failed.
  static HWND dialog_;
};

HWND MainDialog::dialog_ = nullptr;

TEST_F(MainDialog, IsAHiddenResizablePopupOfTheGivenSize) {
  const LONG style = GetWindowLongW(dialog_, GWL_STYLE);
  for (DWORD bit : {DWORD{WS_POPUP}, DWORD{WS_CAPTION}, DWORD{WS_SYSMENU}, DWORD{WS_MINIMIZEBOX}, DWORD{WS_THICKFRAME},
                    DWORD{WS_CLIPCHILDREN}}) {
    // Compared with the whole value and not with zero, because WS_CAPTION consists of two bits and
    // one of them alone is just a border.
    EXPECT_EQ(static_cast<DWORD>(style) & bit, bit) << std::hex << bit;
  }
  EXPECT_EQ(style & WS_VISIBLE, 0) << "the program shows the window itself";
  EXPECT_NE(GetWindowLongW(dialog_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0) << "mod lists are dropped on it";

  // A dialog template gives the size of the client area, without caption and frame. A client
  // rectangle starts at 0,0, so its right and bottom are the width and height.
  RECT client;
  GetClientRect(dialog_, &client);
  const RECT expected = DialogUnits(dialog_, 0, 0, 803, 376);
  EXPECT_EQ(client.right, expected.right);
  EXPECT_EQ(client.bottom, expected.bottom);
}

// Goes from the list to the dialog: each listed control must exist with its class, style and
// caption. A control that is in the dialog but not in the list is not noticed here.
TEST_F(MainDialog, EveryControlHasItsClassStyleAndCaption) {
  std::set<int> seen;
  for (const Control& c : kControls) {
    SCOPED_TRACE("control " + std::to_string(c.id));
    EXPECT_TRUE(seen.insert(c.id).second) << "listed twice";
    HWND control = GetDlgItem(dialog_, c.id);
    // Ends the whole test at the first missing control, since the checks below need its window.
    ASSERT_NE(control, nullptr);
    const KindTraits traits = TraitsOf(c.kind);
    EXPECT_EQ(_wcsicmp(ClassOf(control).c_str(), traits.windowClass), 0) << Narrow(ClassOf(control));
    const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
    EXPECT_EQ(style & traits.styleMask, traits.style) << std::hex << style;
    // Looks at the control's own style bit. IsWindowVisible would say no for all of them, because
    // the dialog around them is hidden.
    EXPECT_NE(style & WS_VISIBLE, 0u);
    if (c.caption) {
      EXPECT_EQ(WindowText(control), c.caption);
    }
  }
}

// Collects the boxes in processor order and then checks them as a grid. The numbers run down a
// column first, so the index is column * 16 + row.
TEST_F(MainDialog, AffinityBoxesAreNumberedInFourColumnsOfSixteen) {
  std::vector<RECT> boxes;
  for (int i = 0; i < IDC_AFFINITY_COUNT; ++i) {
    SCOPED_TRACE("processor " + std::to_string(i));
    HWND box = GetDlgItem(dialog_, IDC_AFFINITY_FIRST + i);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(WindowText(box), std::to_wstring(i));
    EXPECT_EQ(GetWindowLongW(box, GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    boxes.push_back(ClientRectOf(dialog_, box));
  }
  // Ties the three constants together: the last id must be the first plus the count less one.
  EXPECT_EQ(GetDlgItem(dialog_, IDC_AFFINITY_LAST), GetDlgItem(dialog_, IDC_AFFINITY_FIRST + IDC_AFFINITY_COUNT - 1));
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 16; ++row) {
      // Processor 18, for example, is column 1, row 2. It must share its left edge with 16 and its
      // top edge with 2, lie below 17 and to the right of 2.
      const RECT& box = boxes[column * 16 + row];
      const RECT& top = boxes[column * 16];
      const RECT& left = boxes[row];
      SCOPED_TRACE("column " + std::to_string(column) + " row " + std::to_string(row));
      EXPECT_EQ(box.left, top.left) << "a column is aligned";
      EXPECT_EQ(box.top, left.top) << "a row is aligned";
      if (row > 0) {
        EXPECT_GT(box.top, boxes[column * 16 + row - 1].top);
      }
      if (column > 0) {
        EXPECT_GT(box.left, boxes[(column - 1) * 16 + row].left);
      }
    }
  }
}

// Finds each group box by caption, compares its frame to the pixel, then gathers its controls and
// labels and checks that they lie inside. The count is compared first, so a box that nobody listed
// is noticed as well.
TEST_F(MainDialog, GroupsSitWhereGivenAndHoldTheirControlsAndLabels) {
  const auto boxes = GroupBoxes();
  EXPECT_EQ(boxes.size(), Groups().size()) << "no group box besides the listed ones";
  // Labels already assigned. Without it one label could answer for two entries, since texts repeat
  // between groups and frames may overlap.
  std::set<HWND> labelled;
  for (const Group& group : Groups()) {
    SCOPED_TRACE(Narrow(group.caption));
    auto found = boxes.find(group.caption);
    ASSERT_NE(found, boxes.end()) << "group box missing";
    const RECT frame = ClientRectOf(dialog_, found->second);
    const RECT expected = DialogUnits(dialog_, group.x, group.y, group.w, group.h);
    EXPECT_TRUE(EqualRect(&frame, &expected));
    EXPECT_NE(GetWindowLongW(found->second, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0)
        << "an opaque group box is clipped out of the window's background: its inside stays unpainted";

    std::vector<HWND> inside;
    // A missing control comes back as null and is skipped below; the tests that look up the
    // controls by id report it.
    for (int id : group.members) inside.push_back(GetDlgItem(dialog_, id));
    auto labels = GroupLabels().find(group.caption);
    if (labels != GroupLabels().end()) {
      for (const std::wstring& text : labels->second) {
        HWND label = nullptr;
        for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
          // Labels without an id can be found just by their class, their exact text and their
          // place.
          if (ClassOf(child) != L"Static" || WindowText(child) != text || labelled.count(child)) continue;
          const RECT r = ClientRectOf(dialog_, child);
          // The centre decides which group a label belongs to. A label that sticks out of its
          // frame a little is thus still found, and is then reported as leaving its group rather
          // than as missing.
          POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
          if (PtInRect(&frame, centre)) {
            label = child;
            break;
          }
        }
        EXPECT_NE(label, nullptr) << "label \"" << Narrow(text) << "\" missing";
        labelled.insert(label);
        inside.push_back(label);
      }
    }
    // Members lie within the frame, below the caption line.
    const RECT client = DialogUnits(dialog_, group.x + 2, group.y + 8, group.w - 4, group.h - 9);
    // For "Anti-Cheat" at 6, 192 with 54 by 45 units, the inner area runs from 6 + 2 = 8 to 8 + 50
    // = 58 across and from 192 + 8 = 200 to 200 + 36 = 236 down. A control may touch these edges
    // but not cross them.
    for (HWND control : inside) {
      if (!control) continue;
      const RECT r = ClientRectOf(dialog_, control);
      EXPECT_TRUE(r.left >= client.left && r.top >= client.top && r.right <= client.right && r.bottom <= client.bottom)
          << "control " << GetDlgCtrlID(control) << " \"" << Narrow(WindowText(control)) << "\" leaves its group";
    }
  }
}

TEST_F(MainDialog, BottomControlsSitWhereTheWindowCodeExpectsThem) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE("control " + std::to_string(p.id));
    const RECT r = ClientRectOf(dialog_, GetDlgItem(dialog_, p.id));
    const RECT expected = DialogUnits(dialog_, p.x, p.y, p.w, p.h);
    EXPECT_EQ(r.left, expected.left);
    EXPECT_EQ(r.top, expected.top);
    // A size of 0 in the table means not fixed. Without this check such a control would be
    // expected to have no width at all.
    if (p.w) {
      EXPECT_EQ(r.right, expected.right);
    }
    if (p.h) {
      EXPECT_EQ(r.bottom, expected.bottom);
    }
  }
}

// Compares each pair of child windows once, labels included.
TEST_F(MainDialog, NoTwoControlsOverlap) {
  std::vector<HWND> controls;
  for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // Group boxes are left out because they surround their controls and would overlap all of them.
    const bool groupBox = ClassOf(child) == L"Button" && (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
    if (!groupBox) controls.push_back(child);
  }
  // The log view covers the bottom edge of its tab strip, as tab pages do.
  const std::set<std::pair<int, int>> allowed = {{IDC_LOG_VIEW, IDC_LOG_TABS}};
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const int a = GetDlgCtrlID(controls[i]), b = GetDlgCtrlID(controls[j]);
      // The pair is looked up with the smaller id first, so the order in which the windows were
      // created does not matter. An entry in the allowed set has to be written the same way round.
      if (allowed.count({std::min(a, b), std::max(a, b)})) continue;
      // A closed drop-down's window is its edit part only, whatever height its list has.
      const RECT ra = ClientRectOf(dialog_, controls[i]), rb = ClientRectOf(dialog_, controls[j]);
      RECT common;
      // Right and bottom edges do not belong to a rectangle, so controls that merely touch have no
      // common area and pass.
      EXPECT_FALSE(IntersectRect(&common, &ra, &rb))
          << a << " \"" << Narrow(WindowText(controls[i])) << "\" overlaps " << b << " \""
          << Narrow(WindowText(controls[j])) << "\"";
    }
  }
}

TEST_F(MainDialog, MenuHasItsItemsAndSeparators) {
  HMENU bar = GetMenu(dialog_);
  ASSERT_NE(bar, nullptr);
  // Stops here when the counts differ, because the loop below reads the expected list and the menu
  // by the same index.
  ASSERT_EQ(GetMenuItemCount(bar), static_cast<int>(MainMenu().size()));
  for (size_t p = 0; p < MainMenu().size(); ++p) {
    const Popup& popup = MainMenu()[p];
    SCOPED_TRACE(Narrow(popup.caption));
    wchar_t text[256] = {};
    // By position, since a popup in the menu bar has no command id to look it up by.
    GetMenuStringW(bar, static_cast<UINT>(p), text, 256, MF_BYPOSITION);
    EXPECT_STREQ(text, popup.caption);
    HMENU sub = GetSubMenu(bar, static_cast<int>(p));
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(GetMenuItemCount(sub), static_cast<int>(popup.items.size()));
    for (size_t i = 0; i < popup.items.size(); ++i) {
      MENUITEMINFOW info{};
      info.cbSize = sizeof(info);
      info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
      info.dwTypeData = text;
      // The call overwrites this with the length of the text it found, so the room in the buffer
      // has to be stated anew for each item.
      info.cch = 256;
      // The buffer still holds the caption or the item before; cleared, an old text cannot pass
      // for the text of this item.
      text[0] = 0;
      ASSERT_TRUE(GetMenuItemInfoW(sub, static_cast<UINT>(i), TRUE, &info));
      if (popup.items[i].id == 0) {
        EXPECT_NE(info.fType & MFT_SEPARATOR, 0u) << "item " << i << " is a separator";
      } else {
        EXPECT_EQ(static_cast<int>(info.wID), popup.items[i].id);
        EXPECT_STREQ(text, popup.items[i].text);
      }
    }
  }
}

// Loads each icon at three sizes, judges how much of it is drawn and compares its pixels with
// those of the icons before it.
TEST(Icons, EveryIconHasSmallAndLargeImagesThatDifferFromTheOthers) {
  // Keyed by the whole image, with the icon that had it first as the value. Images of different
  // sizes have different numbers of pixels, so a match can arise just within one size.
  std::map<std::vector<DWORD>, int> seen;
  for (int id : kIconIds) {
    for (int size : {16, 32, 48}) {
      SCOPED_TRACE("icon " + std::to_string(id) + " at " + std::to_string(size));
      HICON icon = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
      ASSERT_NE(icon, nullptr);
      const std::vector<DWORD> pixels = IconPixels(icon, size);
      DestroyIcon(icon);
      ASSERT_EQ(pixels.size(), static_cast<size_t>(size * size));
      // Counts pixels more than about half opaque. At 16 pixels there are 256 in all: at least 52
      // must be drawn, as 256 / 5 is 51, and at most 255, so that something of the background
      // shows through.
      size_t opaque = 0;
      for (DWORD p : pixels) opaque += (p >> 24) > 128;
      EXPECT_GT(opaque, pixels.size() / 5) << "mostly empty";
      EXPECT_LT(opaque, pixels.size()) << "no transparent edge";
      // emplace leaves an existing entry alone and points to it, so the message can name the
      // earlier icon with the same image.
      auto [where, fresh] = seen.emplace(pixels, id);
      EXPECT_TRUE(fresh) << "same image as icon " << where->second;
    }
  }
}

// Reads the icon directory as it is stored. LoadImageW scales a nearby size when the wanted one is
// missing, so loading alone would not show which sizes are really there.
TEST(Icons, GroupsHoldTrueColourImagesOfSixteenThirtyTwoAndFortyEight) {
  for (int id : kIconIds) {
    SCOPED_TRACE("icon " + std::to_string(id));
    auto [data, size] = RawResource(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    ASSERT_NE(data, nullptr);
    ASSERT_GE(size, 6u);
    // The directory starts with three words: reserved, type and count. The size check above makes
    // this read stay within the resource.
    const WORD count = *reinterpret_cast<const WORD*>(data + 4);
    // 6 bytes of header and 14 for each image: three images make 6 + 42 = 48 bytes.
    ASSERT_EQ(size, 6u + 14u * count);
    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
      const BYTE* entry = data + 6 + 14 * i;
      // The first byte of an entry is the width; the word at offset 6 is the colour depth.
      sizes.insert(entry[0]);
      EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << "bits per pixel";
    }
    // Each of the three sizes must be there and no other. Two entries of the same size would count
    // as one in the set.
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48}));
  }
}

TEST(Bitmaps, TabStripHoldsSevenMaskedImagesOfSixteenPixels) {
  // LR_CREATEDIBSECTION keeps the pixels as the resource has them; without it the bitmap is
  // converted to suit the screen, and the mask colour might no longer match exactly.
  HBITMAP strip = static_cast<HBITMAP>(
      LoadImageW(Instance(), MAKEINTRESOURCEW(IDB_TABS), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(strip, nullptr);
  BITMAP info{};
  GetObjectW(strip, sizeof(info), &info);
  EXPECT_EQ(info.bmWidth, IDB_TABS_IMAGE_SIZE * IDB_TABS_IMAGE_COUNT);
  EXPECT_EQ(info.bmHeight, IDB_TABS_IMAGE_SIZE);
  const std::vector<DWORD> pixels = BitmapPixels(strip, info.bmWidth, info.bmHeight);
  ASSERT_FALSE(pixels.empty());
  const DWORD key = 0xFF00FF;  // BGRA in memory: magenta reads the same either way round
  // The mask is compared without the top byte, which carries no colour.
  EXPECT_EQ(pixels[0] & 0xFFFFFF, key) << "the top-left pixel is the mask colour";
  // The images lie side by side. In a strip 112 pixels wide, the pixel x = 3, y = 1 of image 2 is
  // at 112 + 2 * 16 + 3 = 147. The loops count to 16 outright, so they fit as long as
  // IDB_TABS_IMAGE_SIZE is 16.
  for (int image = 0; image < IDB_TABS_IMAGE_COUNT; ++image) {
    int drawn = 0, transparent = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        ((pixels[y * info.bmWidth + image * 16 + x] & 0xFFFFFF) == key ? transparent : drawn)++;
      }
    }
    // Out of 256 pixels per image, so neither an empty nor a completely filled square passes.
    EXPECT_GT(drawn, 40) << "image " << image;
    EXPECT_GT(transparent, 20) << "image " << image;
  }

  // The tab control's image list takes it as it is.
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, IDB_TABS_IMAGE_COUNT, 0);
  // The result is the index of the first image added: 0 in an empty list, -1 on failure. The list
  // works out the number of images from the width of the strip and keeps its own copy, so the
  // strip and the list are each released below.
  EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), IDB_TABS_IMAGE_COUNT);
  ImageList_Destroy(list);
  DeleteObject(strip);
}

// Checks a complete .ico file stored as raw data. Its entries have 16 bytes, not the 14 of an icon
// group resource, because they end with a four-byte file offset instead of a two-byte resource id.
TEST(RawData, WebIconIsAnIcoFileWithASixteenPixelImage) {
  auto [data, size] = RawResource(MAKEINTRESOURCEW(IDR_WEB_ICON), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  ASSERT_NE(data, nullptr);
  // The smallest file with one entry: 6 bytes of header and 16 of directory. Without it the reads
  // below could run past the end.
  ASSERT_GE(size, 22u);
  EXPECT_EQ(*reinterpret_cast<const WORD*>(data), 0);
  EXPECT_EQ(*reinterpret_cast<const WORD*>(data + 2), 1) << "type: icon";
  const WORD count = *reinterpret_cast<const WORD*>(data + 4);
  bool small = false;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = data + 6 + 16 * i;
    // Length of the image data; the next field is its offset from the start of the file.
    const DWORD bytes = *reinterpret_cast<const DWORD*>(entry + 8);
    const DWORD offset = *reinterpret_cast<const DWORD*>(entry + 12);
    EXPECT_LE(offset + bytes, size) << "entry " << i << " lies within the file";
    // Tests the bounds again because EXPECT_LE reports a failure and carries on; the image must
    // not be read when it lies outside the data.
    if (entry[0] == 16 && offset + bytes <= size) {
      small = true;
      // The bytes are not changed; the cast is there because the function takes a pointer to
      // non-const data. 0x00030000 is the icon format version it requires.
      HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(data + offset), bytes, TRUE, 0x00030000, 16, 16, 0);
      EXPECT_NE(icon, nullptr);
      if (icon) DestroyIcon(icon);
    }
  }
  EXPECT_TRUE(small);
}

TEST(VersionInfo, SaysOnePointSevenPointThree) {
  auto [data, size] = RawResource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */);
  ASSERT_NE(data, nullptr);
  const VS_FIXEDFILEINFO* fixed = nullptr;
  // Finds the fixed part of the version block by its signature instead of working out the length
  // of the header before it. The block is aligned to four bytes, hence the step, and the condition
  // makes sure that a whole structure still fits.
  for (DWORD at = 0; at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
    if (*reinterpret_cast<const DWORD*>(data + at) == 0xFEEF04BD) {
      fixed = reinterpret_cast<const VS_FIXEDFILEINFO*>(data + at);
      break;
    }
  }
  ASSERT_NE(fixed, nullptr);
  // MAKELONG takes the low word first, so this is 0x00010007: major 1 in the high word, minor 7 in
  // the low one.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(7, 1));
  // The third number is the high word; the fourth, in the low word, is not checked.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), 3);
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(7, 1));
}

TEST_F(MainDialog, ManifestSelectsVersionSixOfTheCommonControls) {
  // Placeholder texts exist only in version 6 of the edit control, and the window uses them.
  HWND edit = GetDlgItem(dialog_, IDC_SERVER_NAME);
  // This changes the shared dialog, but a cue text is not part of the window text, so the caption
  // checks of the other tests are unaffected.
  EXPECT_TRUE(SendMessageW(edit, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(L"placeholder")));
  wchar_t cue[32] = {};
  SendMessageW(edit, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 32);
  EXPECT_STREQ(cue, L"placeholder");

  auto [data, size] = RawResource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  ASSERT_NE(data, nullptr);
  // Built with its length, because resource data does not end with a zero.
  const std::string manifest(reinterpret_cast<const char*>(data), size);
  // The two marks belong to different settings: "PerMonitorV2" to dpiAwareness, which newer
  // systems read, and "true/pm" to the older dpiAware.
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(manifest.find("true/pm"), std::string::npos);
}

// ------------------------------------------------------------------------------------------
// The toolbox's controls on the real dialog.

TEST(DialogControls, TimePickersKeepTimesOfDayDurationsAndFullDates) {
  // This test is outside the MainDialog fixture, so it registers the classes itself and also works
  // when run alone.
  InitControls();
  kv::win32::FriendlyDialog dialog;
  ASSERT_TRUE(dialog.CreateModeless(IDD_MAIN));
  kv::win32::DialogControls& controls = dialog.Controls();
  // Times count in units of 100 nanoseconds from the start of 1601, as in a FILETIME, so a second
  // has ten million of them.
  constexpr std::uint64_t kSecond = 10'000'000;
  struct Case {
    std::uint64_t time;
    // What the picker must show for the time, whatever day it falls on.
    WORD hour, minute;
  };
  const Case cases[] = {
      {0, 0, 0},                                            // 00:00 of 1 January 1601
      {6 * 3600 * kSecond, 6, 0},                           // a time of day, as the settings keep it
      {(23 * 3600 + 59 * 60 + 59) * kSecond, 23, 59},       // the last second of the day
      {(86400 + 6 * 3600) * kSecond, 6, 0},                 // 06:00 as a settings file keeps it (+1 day)
      {(3 * 86400 + 30 * 60) * kSecond, 0, 30},             // a duration of a few days
      {133'594'528'890'000'000ULL, 7, 8},                   // 2024-05-06 07:08:09, a full date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // The whole value must come back, not just the part on display. For 06:00 plus one day,
    // 108,000 seconds go in and the same 108,000 must come out, though the picker shows 06:00 as
    // it does for 21,600.
    controls.SetTime(IDC_RESTART_TIME, c.time);
    EXPECT_EQ(controls.GetTime(IDC_RESTART_TIME), c.time);
    SYSTEMTIME shown{};
    // Asks the picker itself, past the toolbox, so that a value merely remembered by the toolbox
    // would not be enough.
    ASSERT_EQ(SendDlgItemMessageW(static_cast<HWND>(dialog.GetWindow()), IDC_RESTART_TIME, DTM_GETSYSTEMTIME, 0,
                                  reinterpret_cast<LPARAM>(&shown)),
              GDT_VALID);
    EXPECT_EQ(shown.wHour, c.hour);
    EXPECT_EQ(shown.wMinute, c.minute);
  }
  dialog.Close();
}

// ------------------------------------------------------------------------------------------
// --show: the dialog as the program fills it at start-up, for looking at.

HICON SizedIcon(int id, int size) {
  // LR_SHARED leaves the icon with the system: the same id and size give the same handle again,
  // and it must not be destroyed. The controls can thus hold on to it as long as the dialog lives.
  return static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_SHARED));
}

void SetPicker(HWND dialog, int id, const wchar_t* format, WORD hours, WORD minutes) {
  HWND picker = GetDlgItem(dialog, id);
  SendMessageW(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format));
  // The fields are year, month, day of the week, day, hour and so on: Saturday, 1 January 2000.
  // The date is not visible with the formats used here, but the picker takes none that is invalid.
  SYSTEMTIME time{2000, 1, 6, 1, hours, minutes, 0, 0};
  SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
}

// Adds to whatever the list already holds, so it is meant for a fresh dialog. The selection counts
// from 0 and comes last, when its entry exists.
void Fill(HWND dialog, int id, std::initializer_list<const wchar_t*> items, int selected) {
  for (const wchar_t* item : items) SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, selected, 0);
}

// Puts sample values into a newly created dialog with plain window messages, without the toolbox
// or the program's own code. Show calls it once before the window appears; the tests do not use
// it.
void FillForShow(HWND dialog) {
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SizedIcon(IDI_APP, 16)));
  SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(SizedIcon(IDI_APP, 32)));
  SetWindowTextW(dialog, L"Hostwarden - Live");

  // Control, then icon and its size in pixels.
  const std::pair<int, std::pair<int, int>> buttonIcons[] = {
      {IDC_OPEN_CONFIG_FOLDER, {IDI_FOLDER_GEAR, 32}}, {IDC_OPEN_LOG_FOLDER, {IDI_FOLDER_DOCUMENT, 32}},
      {IDC_START_STOP, {IDI_SWITCH_OFF, 48}},          {IDC_COPY_SERVER_INFO, {IDI_CLIPBOARD_CHECKLIST, 32}},
      {IDC_COPY_EXTERNAL_IP, {IDI_CLIPBOARD, 16}},     {IDC_COPY_LOCAL_IP, {IDI_CLIPBOARD, 16}},
      {IDC_COPY_MAC_ADDRESS, {IDI_CLIPBOARD, 16}},     {IDC_COPY_SERVER_NAME, {IDI_CLIPBOARD, 16}},
      {IDC_COPY_SERVER_PASSWORD, {IDI_CLIPBOARD, 16}}, {IDC_COPY_ADMIN_PASSWORD, {IDI_CLIPBOARD, 16}},
      {IDC_COPY_MOD_LIST, {IDI_CLIPBOARD, 16}},        {IDC_COPY_RCON_PASSWORD, {IDI_CLIPBOARD, 16}},
      {IDC_COPY_WEB_PAGE_PASSWORD, {IDI_CLIPBOARD, 16}}, {IDC_DELAYED_RESTART, {IDI_HOURGLASS, 16}},
  };
  for (const auto& [control, icon] : buttonIcons) {
    SendDlgItemMessageW(dialog, control, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(SizedIcon(icon.first, icon.second)));
  }
  const std::pair<int, int> statusIcons[] = {
      {IDC_SERVER_NAME_STATUS, IDI_LIGHT_RED},    {IDC_SERVER_PASSWORD_STATUS, IDI_LIGHT_AMBER},
      {IDC_ADMIN_PASSWORD_STATUS, IDI_LIGHT_RED}, {IDC_MOD_LIST_STATUS, IDI_LIGHT_GREEN},
      {IDC_MAX_PLAYERS_STATUS, IDI_LIGHT_GREEN},  {IDC_MAX_TICK_RATE_STATUS, IDI_LIGHT_GREEN},
      {IDC_GAME_PORT_STATUS, IDI_LIGHT_GREY},     {IDC_RAW_UDP_PORT_STATUS, IDI_LIGHT_GREY},
      {IDC_QUERY_PORT_STATUS, IDI_LIGHT_GREY},    {IDC_RCON_PORT_STATUS, IDI_LIGHT_GREY},
      {IDC_WEB_PAGE_PORT_STATUS, IDI_LIGHT_GREY}, {IDC_MULTIHOME_STATUS, IDI_LIGHT_GREY},
  };
  for (const auto& [control, icon] : statusIcons) {
    // STM_SETICON takes the icon as its first parameter, while BM_SETIMAGE above takes the image
    // type there and the icon second.
    SendDlgItemMessageW(dialog, control, STM_SETICON, reinterpret_cast<WPARAM>(SizedIcon(icon, 16)), 0);
  }

  const std::pair<int, const wchar_t*> texts[] = {
      {IDC_VERSION_LINE, L"Version: Build 11024118 - Snapshot 2025.06.12 (Updated 2 days ago)"},
      {IDC_GAME_PORT, L"7777"}, {IDC_RAW_UDP_PORT, L"7778"}, {IDC_QUERY_PORT, L"27015"}, {IDC_RCON_PORT, L"25575"},
      {IDC_WEB_PAGE_PORT, L"80"}, {IDC_MAX_PLAYERS, L"40"}, {IDC_MAX_TICK_RATE, L"30"}, {IDC_RCON_KARMA, L"60"},
      {IDC_BACKUP_DAYS, L"7"}, {IDC_RESTARTS_PER_DAY, L"1"},
      {IDC_EXTERNAL_IP, L"External IP: 203.0.113.45"}, {IDC_MAC_ADDRESS, L"MAC/Hardware address: 00-15-5D-01-02-03"},
      {IDC_LOG_VIEW, L"[2025.06.12-08.00.00:000][  0]LogInit: Build: ++Tarvok+Release\r\n"
                     L"[2025.06.12-08.00.01:000][  0]LogWorld: Bringing World up for play (Engine Initialization)\r\n"},
  };
  for (const auto& [control, text] : texts) SetDlgItemTextW(dialog, control, text);
  const std::pair<int, const wchar_t*> cues[] = {
      {IDC_SERVER_NAME, L"Name of your server, will appear in the server browser"},
      {IDC_SERVER_PASSWORD, L"This will be asked to anyone trying to join the server"},
      {IDC_ADMIN_PASSWORD, L"Password to access the in-game admin settings page"},
      {IDC_MOD_LIST, L"Comma separated list of mod id (from the Workshop), or local .pak path"},
      {IDC_MULTIHOME_IP, L"Multihome IP"}, {IDC_RCON_PASSWORD, L"Remote Console Password"},
      {IDC_READY_MESSAGE, L"Server Ready message (Discord only)"},
      {IDC_RESTARTED_MESSAGE, L"Manual Restart message (Discord only)"},
      {IDC_SHUTDOWN_MESSAGE, L"Manual Shutdown message (Discord only)"},
      {IDC_WARNING_MESSAGE_1, L"First Rcon message before shutdown"},
      {IDC_WARNING_MESSAGE_2, L"Second Rcon message before shutdown"},
      {IDC_WARNING_MESSAGE_3, L"Third Rcon message before shutdown"},
  };
  for (const auto& [control, cue] : cues) {
    // TRUE keeps the hint visible while the field has the focus, until something is typed.
    SendDlgItemMessageW(dialog, control, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(cue));
  }

  Fill(dialog, IDC_SERVER_REGION, {L"0 - Europe", L"1 - North America", L"2 - Asia", L"3 - Australia", L"4 - South America", L"5 - Japan"}, 1);
  Fill(dialog, IDC_PROCESS_PRIORITY, {L"Normal Priority", L"Above Normal Priority", L"High Priority"}, 1);
  Fill(dialog, IDC_SCRIPT_EXECUTE, {L"Don't Run Scripts", L"Run .BAT on Startup", L"Run .BAT before Backups", L"Run .BAT after Backups"}, 2);
  Fill(dialog, IDC_UPDATE_STRATEGY, {L"Don't Auto-Update on Restart", L"Auto-Update On Restart", L"Check for Updates and Restart"}, 2);
  Fill(dialog, IDC_RCON_MESSAGE_METHOD, {L"broadcast", L"server", L"alert"}, 0);
  Fill(dialog, IDC_ADAPTER_LIST, {L"192.168.1.20 - Ethernet adapter (00-15-5D-01-02-03)"}, 0);
  Fill(dialog, IDC_STARTUP_MAP, {L"Ashreach|/Game/Maps/Ashreach", L"Morrak|/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak"}, 0);
  // Goes into the edit part of the drop-down without adding an entry to its list.
  SetDlgItemTextW(dialog, IDC_USER_MESSAGE, L"Server restarting in 5 minutes");

  // The last two numbers are hours and minutes, so 0, 5 stands for five minutes; the seconds are
  // 0.
  SetPicker(dialog, IDC_RESTART_TIME, L"HH:mm:ss", 6, 0);
  SetPicker(dialog, IDC_MINIMUM_UPTIME, L"HH:mm:ss", 2, 0);
  SetPicker(dialog, IDC_ZOMBIE_CHECK_DELAY, L"HH:mm:ss", 0, 5);
  SetPicker(dialog, IDC_WARNING_DELAY_1, L"HH:mm", 0, 10);
  SetPicker(dialog, IDC_WARNING_DELAY_2, L"HH:mm", 0, 5);
  SetPicker(dialog, IDC_WARNING_DELAY_3, L"HH:mm", 0, 2);
  SetPicker(dialog, IDC_BACKGROUND_CHECK_PERIOD, L"HH:mm", 0, 5);
  // The first two boxes are ticked and can be used; the others are cleared and greyed.
  for (int i = 0; i < IDC_AFFINITY_COUNT; ++i) {
    CheckDlgButton(dialog, IDC_AFFINITY_FIRST + i, i < 2 ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(dialog, IDC_AFFINITY_FIRST + i), i < 2);
  }

  HWND tabs = GetDlgItem(dialog, IDC_LOG_TABS);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, IDB_TABS_IMAGE_COUNT, 0);
  HBITMAP strip = static_cast<HBITMAP>(LoadImageW(Instance(), MAKEINTRESOURCEW(IDB_TABS), IMAGE_BITMAP, 0, 0, 0));
  // Copies the images and makes the magenta pixels transparent, so the strip can be deleted at
  // once.
  ImageList_AddMasked(images, strip, RGB(255, 0, 255));
  DeleteObject(strip);
  // The tab control uses the list without owning it, so the list has to stay alive as long as the
  // tabs are drawn.
  TabCtrl_SetImageList(tabs, images);
  const std::pair<const wchar_t*, int> tabList[] = {
      {L"Server Log", 0}, {L"Errors", 3}, {L"Players", 4}, {L"Chat", 6}, {L"Mods", 5}, {L"SteamCMD Log", 1},
      {L"Engine", 2}, {L"Server Settings", 2}, {L"Game", 2}, {L"Launcher", 2}, {L"Launcher", 0},
  };
  int index = 0;
  for (const auto& [caption, image] : tabList) {
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    // The structure wants a pointer to non-const text because it also serves for reading items;
    // inserting just copies the text.
    item.pszText = const_cast<wchar_t*>(caption);
    item.iImage = image;
    TabCtrl_InsertItem(tabs, index++, &item);
  }

  HWND bar = GetDlgItem(dialog, IDC_STATUS_BAR);
  // Right edges, not widths: parts of 130, 300 and 300 pixels, and -1 takes the last one to the
  // right end of the bar. The parts must be set before their texts and icons, which are addressed
  // by part number.
  const int edges[] = {130, 430, 730, -1};
  SendMessageW(bar, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
  const std::pair<int, const wchar_t*> parts[] = {
      {IDI_STATUS_BAR_SYSTEM, L"System Load: 3.5%"}, {IDI_STATUS_BAR_CLOCK, L"System Uptime: 2 days, 4 hours, 12 minutes"},
      {IDI_STATUS_BAR_INFO, L"Operating System: Windows 10 Pro (Build 19045)"},
      {IDI_STATUS_BAR_INFO, L"Server is not running (Restart in 5 hours)"},
  };
  for (int i = 0; i < 4; ++i) {
    SendMessageW(bar, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(parts[i].second));
    SendMessageW(bar, SB_SETICON, i, reinterpret_cast<LPARAM>(SizedIcon(parts[i].first, 16)));
  }
}

// Keeps the window usable until it is closed: closing destroys it, and its destruction ends the
// message loop in Show.
INT_PTR CALLBACK ShowDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    // A status bar places itself along the bottom of its parent when it gets WM_SIZE, and works
    // out its size on its own, so the zeros do no harm. Without this it would stay where it was
    // when the window is resized.
    case WM_SIZE: SendDlgItemMessageW(dialog, IDC_STATUS_BAR, WM_SIZE, 0, 0); return FALSE;
    // The dialog is modeless, so it is ended with DestroyWindow; EndDialog is for modal ones.
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    case WM_DESTROY: PostQuitMessage(0); return TRUE;
  }
  return FALSE;
}

// Returns the program's exit code: 1 when the dialog cannot be created, 0 once it was shown and
// closed.
int Show() {
  InitControls();
  HWND dialog = CreateDialogParamW(Instance(), MAKEINTRESOURCEW(IDD_MAIN), nullptr, ShowDialogProc, 0);
  if (!dialog) return 1;
  FillForShow(dialog);
  ShowWindow(dialog, SW_SHOW);
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; comparing with > 0 leaves the loop on
  // both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Handles the Tab key, arrows and the like, and delivers the messages it takes. Those must not
    // be dispatched a second time.
    if (!IsDialogMessageW(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Looked at before GoogleTest is initialised and just as the first argument; with it no test
  // runs.
  if (argc > 1 && std::strcmp(argv[1], "--show") == 0) return Show();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
