// Everything a back end may call, and the only header of the machine or the
// port that a back end includes (tests/platform/layering_check.sh holds it
// to that). The headers below are those whose records a back end uses (the
// back-end record and its hooks, files, options and settings, the board
// client's record, scripts, the game's summary of itself, the picture's size
// and the scan codes) or whose few functions it calls all of; of the rest,
// only the functions a back end calls are declared here, each as its own
// header declares it (tests/platform/services_agree.cpp compiles both
// together, so the two cannot differ). A back end that needs another adds
// its declaration here. A back end's own headers sit in its folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/backend.h"
#include "machine/convert.h"
#include "machine/crc32.h"
#include "machine/files.h"
#include "machine/scan_codes.h"
#include "port/board_client/board.h"
#include "port/entry.h"
#include "port/fatal_report.h"
#include "port/overlay/new_picture.h"
#include "port/overlay/png_writer.h"
#include "port/pad_typing.h"
#include "port/record/record.h"
#include "port/record/record_session.h"
#include "port/script.h"
#include "port/settings/config.h"
#include "port/settings/options.h"
#include "port/stats.h"

// --- The machine -----------------------------------------------------------

// machine/atomic_file.h
bool WriteAll(int fd, const void* data, size_t size);
// machine/clock.h
void ClockUseReal(bool real);
bool ClockIsReal();
void ClockAdvanceVirtual(uint64_t ns);
uint64_t ClockNow();
// machine/exit.h
[[noreturn]] void FinishProcess(int status, const std::string& message, const std::string& detail);
bool ProcessFinishing();
// machine/keys.h
void KeysPost(uint8_t scanCode, bool down, char typed);
void KeysDrain();
bool KeysHeldBack();
void KeysSleep(std::chrono::nanoseconds timeout);
bool KeysHandlerInstalled();
// machine/signals.h
void QuitOnSignals();
void EndOnSignals();
// machine/video_internal.h
void SetDisplayAbsent(const std::string& reason);
uint64_t PageChanges();
void CaptureDisplay(bool full, std::vector<uint32_t>& out, int& width, int& height);
// machine/wait.h
bool WaitingForKeysOnly();
void RequestQuit();
bool WaitDeadlineIsWakeBy(uint64_t deadline);

// --- The port ----------------------------------------------------------------

// port/settings/in_force.h
PortConfig PortSettings();
uint8_t PortKey(KeyAction action);
void PortSetFullscreen(bool on);
void PortSetWindowSize(int width, int height);
void PortSetBoardName(const std::string& name);
std::string PortBoardName();
bool PortSaveSettings();
bool PortSettingsUnsaved(uint64_t& changedAt);
// port/overlay/over_picture.h
bool PortPaused();
void PortSetNewPlayer(bool isNew);
bool PortDrawOverlay(std::vector<uint32_t>& pixels, int width, int height);
uint64_t PortOverlayChangesAt(uint64_t now);
uint64_t PortOverlayVersion();
// port/hot_keys.h
void PortFocusLost();
// port/port.h
void (*PortScreenshotWriter())(const std::string& path);
