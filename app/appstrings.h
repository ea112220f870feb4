// Numbers of the application shell's own texts in the string table.
#pragma once

#include "platform/core/types.h"

constexpr UINT kStrOLEInitFailed = 20500;
constexpr UINT kStrCreateAppDataDirFailed = 20501;   // followed by the path
constexpr UINT kStrNoWindowsDirectory = 20502;
constexpr UINT kStrCreateDirFailed = 20503;          // followed by the path
constexpr UINT kStrEmptyRegionFailed = 20504;
constexpr UINT kStrScriptProxyFailed = 20505;
constexpr UINT kStrBitmapResourcesFailed = 20506;
constexpr UINT kStrSocketsFailed = 20507;
constexpr UINT kStrTimerHelperFailed = 20508;
constexpr UINT kStrClipboardManagerFailed = 20509;
constexpr UINT kStrDisplayBitmapsFailed = 20510;
constexpr UINT kStrSaveWindowSizeFailed = 20511;
constexpr UINT kStrBadIniName = 20512;               // followed by the name
constexpr UINT kStrCreateIniFailed = 20513;          // followed by the path
constexpr UINT kStrUnreadableColorSchemes = 20514;   // %1: the keys of the schemes left out
