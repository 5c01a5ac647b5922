// The settings as the main window shows and edits them.
#include "Tools/Hostwarden/MainWindow/SettingsView.h"

#include <algorithm>
#include <climits>

#include "Core/Net/Ipv4Address.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/MainWindow/SettingControls.h"
#include "Tools/Hostwarden/Resources/Resource.h"

namespace hw {

namespace codec = settings_codec;

namespace {

// Moves settings between a SettingsRecord and the window's controls, in both directions through
// the same table of control rows. ShowStartupValues prepares the lists and time pickers and must
// come first; ShowDocument then shows the fields of one loaded document through ShowField.
// ReadWindowValues goes the other way and builds a fresh WindowValues from what the controls hold,
// without touching the Settings object. A few values have no control row of their own or are
// derived from another one, such as the raw UDP port, and are handled by hand beside the loops.
// The view keeps no copy of the settings, so edits not yet saved exist in the controls alone.
struct DropDownContents {
  int control;
  std::vector<const char*> entries;
};

// The position of an entry is the value of the setting: ShowField selects by the record's number
// and ReadWindowValues stores the selected index back. "High Priority" is therefore 2. Reordering
// entries or inserting one in the middle changes the meaning of numbers already stored; new
// entries belong at the end. Each control row of kind DropDown needs its list here, because
// nothing else fills it.
const DropDownContents kDropDowns[] = {
    {IDC_SERVER_REGION,
     {"0 - Europe", "1 - North America", "2 - Asia", "3 - Australia", "4 - South America", "5 - Japan"}},
    {IDC_PROCESS_PRIORITY, {"Normal Priority", "Above Normal Priority", "High Priority"}},
    {IDC_SCRIPT_EXECUTE,
     {"Don't Run Scripts", "Run .BAT on Startup", "Run .BAT before Backups", "Run .BAT after Backups"}},
    {IDC_UPDATE_STRATEGY,
     {"Don't Auto-Update on Restart", "Auto-Update On Restart", "Check for Updates and Restart"}},
    {IDC_RCON_MESSAGE_METHOD, {"broadcast", "server", "alert"}},
};

// The time pickers' formats and the times they show at creation (seconds after midnight). They
// differ from the record's zero durations on purpose: until the first save the window shows
// unsaved changes.
struct PickerDefault {
  int control;
  const char* format;
  std::uint64_t seconds;
};

// Covers the control rows of kind TimePicker, which ShowStartupValues skips in its field loop and
// sets from here instead. A new time picker needs a line here as well as its control row, or it
// gets neither a format nor a default. As an example, 6 * 3600 is 21600 seconds and shows as
// 06:00:00, and 5 * 60 in an "HH:mm" picker shows as 00:05.
const PickerDefault kPickers[] = {
    {IDC_RESTART_TIME, "HH:mm:ss", 6 * 3600},
    {IDC_MINIMUM_UPTIME, "HH:mm:ss", 2 * 3600},
    {IDC_ZOMBIE_CHECK_DELAY, "HH:mm:ss", 5 * 60},
    {IDC_WARNING_DELAY_1, "HH:mm", 10 * 60},
    {IDC_WARNING_DELAY_2, "HH:mm", 5 * 60},
    {IDC_WARNING_DELAY_3, "HH:mm", 2 * 60},
    {IDC_BACKGROUND_CHECK_PERIOD, "HH:mm", 5 * 60},
};

}  // namespace

// Both arguments are kept as references, so the controls and the settings must outlive the view.
SettingsView::SettingsView(kv::win32::DialogControls& controls, const Settings& settings)
    : m_Controls(controls), m_Settings(settings) {}

void SettingsView::ShowStartupValues(const Settings& settings) {
  const SettingsRecord& r = settings.Record();
  // The lists are filled before the fields are shown, because ShowField selects a drop-down entry
  // by its index and the entry has to exist by then. Clearing first keeps a second call from
  // doubling the entries.
  for (const DropDownContents& dropDown : kDropDowns) {
    m_Controls.ClearItems(dropDown.control);
    for (const char* entry : dropDown.entries) m_Controls.AddItem(dropDown.control, entry);
  }
  for (const SettingField& field : SettingFields()) {
    const ControlKind kind = ControlOf(field.id).kind;
    // Time pickers get their values from kPickers below, not from the record. Menu check marks are
    // left as they are until ShowDocument shows the document they belong to.
    if (kind == ControlKind::TimePicker || kind == ControlKind::MenuCheck) continue;
    ShowField(field, settings);
  }
  // The raw UDP port has no row in the control table, so the loop above doesn't reach it.
  m_Controls.SetText(IDC_RAW_UDP_PORT, std::to_string(r.m_RawUdpPort));
  for (const PickerDefault& picker : kPickers) {
    m_Controls.SetTimeFormat(picker.control, picker.format);
    // The defaults are written in seconds, while the pickers take the same ticks as the duration
    // fields of the record, hence the conversion.
    m_Controls.SetTime(picker.control, picker.seconds * kv::kTicksPerSecond);
  }
}

// Filters the whole settings table by document, so controls fed by other documents keep what the
// user has typed in them. Fields of this document are overwritten, including edits not saved yet.
void SettingsView::ShowDocument(SettingsDocument document, const Settings& settings) {
  for (const SettingField& field : SettingFields())
    if (field.document == document) ShowField(field, settings);
  // The raw UDP port is shown along with the Engine document; with no table row of its own it
  // would otherwise keep its old text after a reload.
  if (document == SettingsDocument::Engine)
    m_Controls.SetText(IDC_RAW_UDP_PORT, std::to_string(settings.Record().m_RawUdpPort));
}

// Works in two stages. The first switch picks out the fields whose shown text is not simply the
// record's value and returns; all others fall through to the second switch, which depends on the
// control's kind alone. A new field of an ordinary kind needs no code here, just its control row.
void SettingsView::ShowField(const SettingField& f, const Settings& settings) {
  const SettingsRecord& r = settings.Record();
  const SettingControl& c = ControlOf(f.id);
  switch (f.id) {
    case SettingId::MapList:
      ShowMapList(r);
      return;
    case SettingId::UserMessages:
      ShowUserMessages(r);
      return;
    case SettingId::MaxPlayers:
      // The limit as written in the file; the record holds it clamped.
      m_Controls.SetText(c.control, settings.MaxPlayersText());
      return;
    case SettingId::MultihomeIP:
      // Only a valid address is shown; anything else leaves the box empty.
      m_Controls.SetText(c.control, kv::IsValidIpv4Address(r.m_MultihomeIP) ? r.m_MultihomeIP : std::string());
      return;
    default:
      break;
  }
  switch (c.kind) {
    case ControlKind::None:
    // The two editable drop-downs, MapList and UserMessages, have already returned from the first
    // switch, because each fills its list in its own way.
    case ControlKind::EditDropDown:
      break;
    case ControlKind::Edit:
      // An edit box can stand for a number or for a text, and the type held in the field's variant
      // decides which. The accessor takes a non-const record since ReadWindowValues assigns
      // through the same one; here the result is merely read, so the cast leads to no write.
      if (const auto* number = std::get_if<NumberField>(&f.field))
        m_Controls.SetText(c.control, std::to_string((*number)(const_cast<SettingsRecord&>(r))));
      else
        m_Controls.SetText(c.control, FieldValue<TextField>(f, r));
      break;
    case ControlKind::CheckBox:
      m_Controls.SetChecked(c.control, FieldValue<FlagField>(f, r));
      break;
    case ControlKind::MenuCheck:
      m_Controls.SetMenuChecked(c.control, FieldValue<FlagField>(f, r));
      break;
    case ControlKind::DropDown:
      m_Controls.SetSelection(c.control, FieldValue<NumberField>(f, r));
      break;
    case ControlKind::TimePicker:
      m_Controls.SetTime(c.control, FieldValue<TicksField>(f, r));
      break;
    case ControlKind::AffinityBoxes:
      ShowAffinityMask(FieldValue<TicksField>(f, r));
      break;
  }
}

// Splits the comma-separated list into entries. For "A,B" the first pass finds the comma at 1,
// adds "A" and sets start to 2; the second finds none, takes the size 3 as the end, adds "B" and
// sets start to 4, which ends the loop.
void SettingsView::ShowMapList(const SettingsRecord& record) {
  m_Controls.ClearItems(IDC_STARTUP_MAP);
  std::size_t start = 0;
  const std::string& list = record.m_MapList;
  // The bound includes start == size, so a list ending in a comma gives a last, empty entry;
  // substr accepts that position. The test for an empty list is needed for the same reason:
  // without it, an empty list would add one empty entry.
  while (!list.empty() && start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    m_Controls.AddItem(IDC_STARTUP_MAP, list.substr(start, comma - start));
    start = comma + 1;
  }
  m_Controls.SetSelection(IDC_STARTUP_MAP, 0);
  // The edit text is set as well as the selection because ReadWindowValues looks at the edit text
  // first and uses the selected entry only when that text is empty.
  m_Controls.SetText(IDC_STARTUP_MAP, m_Controls.GetItemText(IDC_STARTUP_MAP, 0));
}

void SettingsView::ShowUserMessages(const SettingsRecord& record) {
  m_Controls.ClearItems(IDC_USER_MESSAGE);
  for (const std::string& message : record.m_UserMessages) m_Controls.AddItem(IDC_USER_MESSAGE, message);
  // front() on an empty vector is undefined, hence the test. Without messages the list ends up
  // cleared and no new edit text is set here.
  if (!record.m_UserMessages.empty()) m_Controls.SetText(IDC_USER_MESSAGE, record.m_UserMessages.front());
}

// Combines the wanted mask with the processors the machine has. With a system mask of binary 0011
// and a wanted mask of 0110, box 0 is enabled and clear, box 1 is enabled and ticked, and box 2 is
// disabled and clear although the mask asks for it.
void SettingsView::ShowAffinityMask(std::uint64_t mask) {
  const std::uint64_t system = m_Settings.SystemAffinityMask();
  for (int i = 0; i < IDC_AFFINITY_COUNT; ++i) {
    // The 1 must be 64 bits wide: the boxes go past bit 31, and shifting a plain int that far is
    // undefined.
    const std::uint64_t bit = std::uint64_t{1} << i;
    m_Controls.Enable(IDC_AFFINITY_FIRST + i, (system & bit) != 0);
    m_Controls.SetChecked(IDC_AFFINITY_FIRST + i, (mask & system & bit) != 0);
  }
}

// The reverse of ShowAffinityMask. Ticked boxes 0 and 3 give 1 + 8 = 9. Bits for processors the
// machine lacks don't survive the round trip, as their boxes are disabled: the 0110 shown on a
// 0011 machine is read back as 0010.
std::uint64_t SettingsView::DesiredAffinityMask() const {
  std::uint64_t mask = 0;
  for (int i = 0; i < IDC_AFFINITY_COUNT; ++i) {
    const int id = IDC_AFFINITY_FIRST + i;
    if (m_Controls.IsChecked(id) && m_Controls.IsEnabled(id)) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

void SettingsView::ShowAdapterAddresses(const std::vector<std::string>& addresses) {
  m_Controls.ClearItems(IDC_ADAPTER_LIST);
  for (const std::string& address : addresses) m_Controls.AddItem(IDC_ADAPTER_LIST, address);
}

// The index found in `addresses` is used as the position in the drop-down, so the caller must pass
// the same list, in the same order, that ShowAdapterAddresses last received. With an invalid
// address or no match the current selection stays.
void SettingsView::SelectAdapterForAddress(const std::string& address, const std::vector<std::string>& addresses) {
  if (!kv::IsValidIpv4Address(address)) return;
  const auto it = std::find(addresses.begin(), addresses.end(), address);
  if (it != addresses.end()) m_Controls.SetSelection(IDC_ADAPTER_LIST, static_cast<int>(it - addresses.begin()));
}

// Starts from a default WindowValues and fills it from the controls. The loop must run first,
// because the lines after it derive values from fields it has read.
WindowValues SettingsView::ReadWindowValues() const {
  WindowValues values;
  SettingsRecord& r = values.record;
  for (const SettingField& f : SettingFields()) {
    const SettingControl& c = ControlOf(f.id);
    switch (c.kind) {
      // These kinds are not read here. The record keeps its default for menu checks and for the
      // lists behind the editable drop-downs, so those fields don't reflect the window; the edit
      // texts of the two drop-downs are picked up after the loop.
      case ControlKind::None:
      case ControlKind::MenuCheck:
      case ControlKind::EditDropDown:
        break;
      case ControlKind::Edit:
        // Mirrors the number-or-text choice in ShowField, so a field is read back as the same type
        // it was shown from.
        if (auto* number = std::get_if<NumberField>(&f.field))
          (*number)(r) = codec::DecodePlainNumber(m_Controls.GetText(c.control));
        else
          FieldValue<TextField>(f, r) = m_Controls.GetText(c.control);
        break;
      case ControlKind::CheckBox:
        FieldValue<FlagField>(f, r) = m_Controls.IsChecked(c.control);
        break;
      case ControlKind::DropDown:
        FieldValue<NumberField>(f, r) = m_Controls.GetSelection(c.control);
        break;
      case ControlKind::TimePicker:
        FieldValue<TicksField>(f, r) = m_Controls.GetTime(c.control);
        break;
      case ControlKind::AffinityBoxes:
        FieldValue<TicksField>(f, r) = DesiredAffinityMask();
        break;
    }
  }
  // Adding 1 to INT_MAX would be signed overflow, which is undefined, so that value is kept as it
  // is. A game port of 7777 gives 7778.
  r.m_RawUdpPort = r.m_GamePort < INT_MAX ? r.m_GamePort + 1 : r.m_GamePort;  // a typed port may be any number
  // SteamCMDDisabled has no control of its own, hence the None kind in its row; it follows from
  // the update strategy the loop has just read.
  r.m_SteamCMDDisabled = r.m_AutoUpdateStrategy == kDontUpdateOnRestart;
  r.m_ValidateFiles = m_Controls.IsChecked(IDC_VALIDATE_FILES);
  values.mapEntry = m_Controls.GetText(IDC_STARTUP_MAP);
  const int mapIndex = m_Controls.GetSelection(IDC_STARTUP_MAP);
  // The typed text wins, since it may be a map that is not in the list yet. A negative index means
  // that nothing is selected, and then there is no entry to fall back on.
  if (values.mapEntry.empty() && mapIndex >= 0) values.mapEntry = m_Controls.GetItemText(IDC_STARTUP_MAP, mapIndex);
  // Splits a map entry at its first bar: "Morrak|/Game/X" gives the name "Morrak" and the path
  // "/Game/X", and further bars stay in the path.
  const std::size_t bar = values.mapEntry.find('|');
  r.m_StartupMapName = values.mapEntry.substr(0, bar);
  // Without a bar, find returns npos and the name is the whole entry. The path needs the explicit
  // test, because npos + 1 wraps to 0 and substr(0) would return the whole entry as the path too.
  r.m_StartupMapPath = bar == std::string::npos ? std::string() : values.mapEntry.substr(bar + 1);
  values.userMessage = m_Controls.GetText(IDC_USER_MESSAGE);
  // The text is kept next to the number the loop decoded into the record, so that what was typed
  // is still available exactly as it stands.
  values.maxPlayersText = m_Controls.GetText(IDC_MAX_PLAYERS);
  return values;
}

}  // namespace hw
