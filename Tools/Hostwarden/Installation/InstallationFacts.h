#pragma once
// What Hostwarden relies on from the game server installation and from SteamCMD, fixed in one
// place: names, patterns, markers and the Steam app ids of this build. The simulated outside
// world under testing/ includes this header too, so both sides always agree.

#include <cstdint>

namespace hw::facts {

// Steam catalogue numbers of this game (configuration constants of the build).
inline constexpr std::uint32_t kGameAppId = 3418270;              // the game (client, Workshop)
inline constexpr std::uint32_t kServerAppId = 3418280;            // the dedicated server
inline constexpr std::uint32_t kPublicBetaClientAppId = 3418290;  // public-beta client (and its Workshop)
inline constexpr std::uint32_t kPublicBetaServerAppId = 3418300;  // public-beta dedicated server

// Installation layout below the base folder.
inline constexpr const char* kGameFolder = "TarvokVeylDedicatedServer";
inline constexpr const char* kPublicBetaSuffix = "_PUBLICBETA";
inline constexpr const char* kServerStarterName = "TarvokSandboxServer.exe";
inline constexpr const char* kServerImagePattern = "TarvokSandboxServer-Win64-*.exe";
inline constexpr const char* kGameSubfolder = "TarvokSandbox";
inline constexpr const char* kSavedSubfolder = "TarvokSandbox\\Saved\\";
inline constexpr const char* kModsSubfolder = "TarvokSandbox\\Mods\\";
inline constexpr const char* kModListName = "modlist.txt";
inline constexpr const char* kServerLogRelative = "Logs\\TarvokSandbox.log";
inline constexpr const char* kRequiresRestartName = "RequiresRestart.txt";
inline constexpr const char* kConfigSubfolder = "Config\\WindowsServer\\";
inline constexpr const char* kEngineLibraryName = "Kelvane.dll";
inline constexpr const char* kVersionInfoExport = "GetDebugVersionInformation";
inline constexpr const char* kVersionInfoFreeExport = "FreeDebugVersionInformation";
inline constexpr const char* kDatabaseExtension = ".db";

// The engine library's version export: a count returned and an array of key/value pairs of
// zero-terminated texts, handed back to the release export.
struct VersionInfoEntry {
  const char* key;
  const char* value;
};
using GetVersionInfoFn = int (*)(const VersionInfoEntry** entries);
using FreeVersionInfoFn = void (*)(const VersionInfoEntry* entries);

// Server log markers.
inline constexpr const char* kReadyMarker = "(Engine Initialization)";
inline constexpr const char* kErrorMarker = ":Error:";
inline constexpr const char* kJoinMarker = "Join succeeded:";
inline constexpr const char* kLeaveMarker = "Player disconnected:";

// Environment the server inherits.
inline constexpr const char* kOpenSslCapVariable = "OPENSSL_ia32cap";
inline constexpr const char* kOpenSslCapValue = ":~0x20000000";

// SteamCMD
inline constexpr const char* kSteamCmdName = "steamcmd.exe";
inline constexpr const char* kSteamCmdBatchName = "SteamCMDLauncher.bat";
inline constexpr const char* kSteamBeta = "default";

}  // namespace hw::facts
