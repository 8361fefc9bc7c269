// Everything a back end may call, and the only header of the machine or the
// port that a back end includes (tests/platform/layering_check.sh holds it
// to that): the back-end record and the services of the machine (the clock,
// the key queue, the wait, video memory and its conversion, signals, the
// exit paths, files and writing a descriptor whole) and of the port
// (options, settings and what is drawn over the picture, scripts, recorded
// games, statistics, gamepad typing, the score-board client the program
// installs, and the game's summary of itself, from which a board client
// learns the name last typed).
// A back end's own headers sit in its folder.
#pragma once

#include "machine/atomic_file.h"
#include "machine/backend.h"
#include "machine/clock.h"
#include "machine/convert.h"
#include "machine/crc32.h"
#include "machine/exit.h"
#include "machine/files.h"
#include "machine/keys.h"
#include "machine/platform.h"
#include "machine/scan_codes.h"
#include "machine/signals.h"
#include "machine/video_internal.h"
#include "machine/wait.h"
#include "port/board_client/board.h"
#include "port/contract.h"
#include "port/entry.h"
#include "port/fatal_report.h"
#include "port/overlay/new_picture.h"
#include "port/overlay/png_writer.h"
#include "port/pad_typing.h"
#include "port/port.h"
#include "port/record/record_session.h"
#include "port/script.h"
#include "port/settings/config.h"
#include "port/settings/options.h"
#include "port/stats.h"
