// The message box of a fatal error: what went wrong, where, and what to do.
#include "port/fatal_report.h"

#include <gtest/gtest.h>

namespace {

// The report is compared in full, so an extra line or a final line break would fail too.
TEST(FatalReport, NamesTheFolderWhatIsWrongAndWhatToDo) {
    struct Case {
        const char* message;
        const char* detail;
        const char* folder;
        const char* text;
    };
    // A relative detail is joined to the folder: "./" is dropped, and "/g/" gives
    // /g/data/scores.dat with no doubled slash, while the folder's own line shows "/g/" as given.
    // An absolute path stays as it is. The advice depends on the message, and for the graphics
    // mode it names a line of the settings file. For "Cannot set up the game folder" the folder
    // passed in, /tmp, must not appear in the text.
    const Case cases[] = {
        {"File not found", "./graphics/palette.bmp", "/home/a/.local/share/plimbo",
         "File not found\n"
         "Missing: /home/a/.local/share/plimbo/graphics/palette.bmp\n"
         "Game folder: /home/a/.local/share/plimbo\n"
         "Reinstall the game, or start it with --dir FOLDER."},
        {"Path/File access error", "./data/scores.dat: not a regular file", "/g/",
         "Path/File access error\n"
         "Cannot use: /g/data/scores.dat: not a regular file\n"
         "Game folder: /g/\n"
         "Make it an ordinary file you may read and write, or start with --dir FOLDER."},
        {"Overflow", "/abs/data/settings.ini", "/g",
         "Overflow\nA number too large in: /abs/data/settings.ini\nGame folder: /g\n"
         "The file is damaged: put back a copy from the game, or reinstall it."},
        {"VESA: Mode not found", "No 320 x 200 mode with 16 bits per pixel.", "/g",
         "VESA: Mode not found\nNo 320 x 200 mode with 16 bits per pixel.\nGame folder: /g\n"
         "Set the second line of data/settings.ini to 2, or reinstall the game."},
        // No game folder yet: none is named.
        {"Cannot set up the game folder", "/home/a/.local/share/plimbo: Permission denied", "/tmp",
         "Cannot set up the game folder\n/home/a/.local/share/plimbo: Permission denied\n"
         "Check that your home folder can be written, or start the game with --dir FOLDER."},
        // A report with no advice of its own still names the folder.
        {"Something else", "", "/g", "Something else\nGame folder: /g"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FatalReportText(c.message, c.detail, c.folder), c.text);
}

}  // namespace
