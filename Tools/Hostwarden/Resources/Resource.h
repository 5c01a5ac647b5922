// Resource ids of Hostwarden's main window: dialog, menu, icons, bitmaps, raw data and
// controls. Plain #defines so that both the resource compiler and C++ can include this file.
#ifndef HOSTWARDEN_RESOURCE_H
#define HOSTWARDEN_RESOURCE_H

// Icons. Every icon holds 16, 32 and 48 pixel images.
#define IDI_APP                      101  // program and window icon
#define IDI_START_STOP_NEUTRAL       107  // start/stop button at creation
#define IDI_START_STOP_START         108  // start/stop button: server starting ("START")
#define IDI_START_STOP_STOP          109  // start/stop button: server shutting down ("STOP")
#define IDI_STATUS_BAR_SYSTEM        110  // status bar: system monitor
#define IDI_STATUS_BAR_CLOCK         111  // status bar: uptime clock
#define IDI_STATUS_BAR_INFO          112  // status bar: information
#define IDI_LIGHT_GREEN              113  // status icon: good
#define IDI_LIGHT_RED                114  // status icon: bad
#define IDI_LIGHT_AMBER              115  // status icon: doubtful
#define IDI_FOLDER_DOCUMENT          116  // button 1005: open the log folder
#define IDI_SWITCH_OFF               120  // start/stop button: server not running
#define IDI_SWITCH_ON                121  // start/stop button: server running
#define IDI_CLIPBOARD                122  // every copy button
#define IDI_FOLDER_GEAR              124  // button 1007: open the configuration folder
#define IDI_BUSY_1                   127  // start/stop button: SteamCMD runs, frames 1 to 4
#define IDI_BUSY_2                   128
#define IDI_BUSY_3                   129
#define IDI_BUSY_4                   130
#define IDI_INSTALL                  131  // start/stop button: no server installed
#define IDI_LIGHT_GREY               132  // status icon: not checked
#define IDI_CLIPBOARD_CHECKLIST      133  // button 1045: copy the server information
#define IDI_HOURGLASS                134  // delayed restart button: idle
#define IDI_HOURGLASS_PENDING        135  // delayed restart button: delayed restart pending

// Bitmaps. IDB_TABS is a strip of 7 images of 16 x 16 pixels, 24 bits per pixel; the
// transparent parts are magenta, RGB(255, 0, 255), which is also the top-left pixel.
#define IDB_TABS                     136
#define IDB_TABS_IMAGE_SIZE          16
#define IDB_TABS_IMAGE_COUNT         7
#define IDB_TABS_MASK_COLOUR         0xFF00FF  // as a COLORREF: RGB(255, 0, 255)
#define TAB_IMAGE_DOCUMENT           0
#define TAB_IMAGE_STEAMCMD           1
#define TAB_IMAGE_DOCUMENT_GEAR      2
#define TAB_IMAGE_ERROR              3
#define TAB_IMAGE_PLAYERS            4
#define TAB_IMAGE_MODS               5
#define TAB_IMAGE_CHAT               6

// Raw data (RCDATA).
#define IDR_STEAMCMD                 123  // steamcmd.exe, optional: not part of every build
#define IDR_WEB_ICON                 137  // the status page's icon, an .ico file
#define IDR_WEB_STYLE                138  // the status page's style sheet, used when the Html folder has none

// Menu and dialog.
#define IDR_MAIN_MENU                103
#define IDD_MAIN                     150

// Menu items.
#define IDM_FILE_EXIT                40001
#define IDM_HELP_ABOUT               40003
#define IDM_LAUNCH_ON_LOGIN          40005
#define IDM_HELP_SUPPORT             40006
#define IDM_SHOW_TOOLTIPS            40007
#define IDM_USE_PUBLIC_BETA          40008
#define IDM_REPLICATE_SETTINGS       40010
#define IDM_LIVE_MODS_ON_PUBLIC_BETA 40011
// Not a menu item: Ctrl+S in the log view, reported as this command.
#define IDM_LOG_VIEW_SAVE            40050

// Controls of dialog IDD_MAIN.
#define IDC_VERSION_LINE             1004
#define IDC_OPEN_LOG_FOLDER          1005
#define IDC_START_STOP               1006
#define IDC_OPEN_CONFIG_FOLDER       1007
#define IDC_SAVE_CHANGES             1008
#define IDC_EXTERNAL_IP              1009
#define IDC_MULTIHOME_IP             1010
#define IDC_MAC_ADDRESS              1011
#define IDC_SERVER_NAME              1012
#define IDC_SERVER_PASSWORD          1013
#define IDC_ADMIN_PASSWORD           1014
#define IDC_SELECT_ADAPTER           1015
#define IDC_GAME_PORT                1016
#define IDC_RAW_UDP_PORT             1017
#define IDC_QUERY_PORT               1018
#define IDC_RESTART                  1019
#define IDC_BACKUP_PATH              1020
#define IDC_BROWSE_BACKUP_PATH       1021
#define IDC_LOG_VIEW                 1022
#define IDC_STATUS_BAR               1023
#define IDC_SERVER_NAME_STATUS       1024
#define IDC_SERVER_PASSWORD_STATUS   1025
#define IDC_ADMIN_PASSWORD_STATUS    1026
#define IDC_TEST_PORTS               1027
#define IDC_ADAPTER_LIST             1028
#define IDC_GAME_PORT_STATUS         1029
#define IDC_RAW_UDP_PORT_STATUS      1030
#define IDC_QUERY_PORT_STATUS        1031
#define IDC_COPY_EXTERNAL_IP         1032
#define IDC_REFRESH_ADAPTERS         1033
#define IDC_COPY_SERVER_NAME         1034
#define IDC_COPY_SERVER_PASSWORD     1035
#define IDC_COPY_ADMIN_PASSWORD      1036
#define IDC_COPY_MAC_ADDRESS         1037
#define IDC_SERVER_REGION            1038
#define IDC_MAX_PLAYERS              1039
#define IDC_MAX_PLAYERS_STATUS       1040
#define IDC_RCON_PORT                1041
#define IDC_WEB_PAGE_PORT            1042
#define IDC_PROCESS_PRIORITY         1044
#define IDC_COPY_SERVER_INFO         1045
#define IDC_VALIDATE_FILES           1046
#define IDC_COPY_LOCAL_IP            1047
#define IDC_COPY_MOD_LIST            1048
#define IDC_MOD_LIST                 1049
#define IDC_MOD_LIST_STATUS          1050
#define IDC_MULTIHOME_STATUS         1051
#define IDC_MULTIHOME                1052
#define IDC_MAX_TICK_RATE            1053
#define IDC_RESTART_DAILY            1054
#define IDC_MAX_TICK_RATE_STATUS     1055
#define IDC_RESTART_TIME             1056
#define IDC_SCRIPT_PATH              1057
#define IDC_MINIMUM_UPTIME_LABEL     1058
#define IDC_MINIMUM_UPTIME           1059
#define IDC_RCON_PORT_STATUS         1060
#define IDC_BROWSE_SCRIPT_PATH       1061
#define IDC_RCON_KARMA               1062
#define IDC_RCON_ENABLE              1063
#define IDC_RCON_PASSWORD            1064
#define IDC_COPY_RCON_PASSWORD       1065
#define IDC_USER_MESSAGE             1066
#define IDC_SEND_MESSAGE             1067
#define IDC_WARNING_MESSAGE_1        1068
#define IDC_BACKUP_DAYS              1069
#define IDC_WARNING_MESSAGE_2        1070
#define IDC_WARNING_MESSAGE_3        1071
#define IDC_WARNING_DELAY_1          1072
#define IDC_BACKUP_TRIMMING          1073
#define IDC_EXTRA_PARAMETERS         1074
#define IDC_BACKUP_ON_SHUTDOWN       1075
#define IDC_DISCORD_NAME             1076
#define IDC_WARNING_DELAY_2          1077
#define IDC_WARNING_DELAY_3          1078
#define IDC_START_IF_NOT_RUNNING     1079
#define IDC_CHECK_FOR_UPDATES        1080
#define IDC_BATTLEYE                 1081
#define IDC_VAC                      1082
#define IDC_RESTARTS_PER_DAY         1083
#define IDC_DISCORD_ENABLE           1084
#define IDC_DISCORD_WEB_HOOKS        1085
#define IDC_DISCORD_TIME_STAMPS      1086
#define IDC_SCRIPT_EXECUTE           1087
#define IDC_READY_MESSAGE            1088
#define IDC_RESTARTED_MESSAGE        1089
#define IDC_SHUTDOWN_MESSAGE         1090
#define IDC_ZOMBIE_CHECK             1091
#define IDC_DELAYED_RESTART          1092
#define IDC_UPDATE_STRATEGY          1093
#define IDC_BACKGROUND_CHECK_PERIOD  1094
#define IDC_RCON_MESSAGE_METHOD      1096
#define IDC_REMOVE_MAP               1098
#define IDC_USE_ALL_CORES            1099
#define IDC_AFFINITY_FIRST           1100  // check box of processor i is IDC_AFFINITY_FIRST + i
#define IDC_AFFINITY_LAST            1163
#define IDC_AFFINITY_COUNT           64
#define IDC_LOG_TABS                 1166
#define IDC_STARTUP_MAP              1167
#define IDC_ZOMBIE_CHECK_DELAY       1168
#define IDC_WEB_PAGE_PORT_STATUS     1169
#define IDC_WEB_PAGE_ENABLE          1170
#define IDC_WEB_PAGE_PASSWORD        1171
#define IDC_COPY_WEB_PAGE_PASSWORD   1172

#endif
