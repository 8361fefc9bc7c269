/*
 * Builds the text of the game's last message from the report, its detail and the game folder.
 * FatalReportText looks the report up in a fixed table by its exact wording; a matching row
 * supplies the words put before the detail and the closing line of advice. InFolder turns a
 * relative detail into a full path on the way.
 */
#include "port/fatal_report.h"

#include <cstddef>

namespace {

struct Advice {
    const char* message;
    // Empty where the detail is no file of the game; FatalReportText then shows the detail as it
    // came.
    const char* what;  // what the detail names
    const char* todo;
};

// One line for each report the game can end with; the README's
// troubleshooting section lists the same.
constexpr Advice kAdvice[] = {
    {"File not found", "Missing: ", "Reinstall the game, or start it with --dir FOLDER."},
    {"Path not found", "Missing: ", "Reinstall the game, or start it with --dir FOLDER."},
    {"Disk full", "Could not write: ", "Free some space on the disk and start the game again."},
    {"Path/File access error", "Cannot use: ",
     "Make it an ordinary file you may read and write, or start with --dir FOLDER."},
    {"Input past end of file",
     "Too short: ", "The file is damaged: put back a copy from the game, or reinstall it."},
    {"Overflow", "A number too large in: ",
     "The file is damaged: put back a copy from the game, or reinstall it."},
    {"Unknown type.",
     "Not a picture the game reads: ", "Reinstall the game, or start it with --dir FOLDER."},
    {"VESA: Mode not found", "",
     "Set the second line of data/settings.ini to 2, or reinstall the game."},
    {"Cannot set up the game folder", "",
     "Check that your home folder can be written, or start the game with --dir FOLDER."},
};

// "./graphics/palette.bmp" as the place it is: inside the game folder.
std::string InFolder(const std::string& detail, const std::string& folder) {
    if (detail.empty() || detail[0] == '/' || folder.empty())
        return detail;
    // Only one leading "./" is dropped: "./data/scores.dat" in "/home/a/game" becomes
    // "/home/a/game/data/scores.dat".
    const std::string rest = detail.rfind("./", 0) == 0 ? detail.substr(2) : detail;
    return folder + (folder.back() == '/' ? "" : "/") + rest;
}

}  // namespace

std::string FatalReportText(const std::string& message, const std::string& detail,
                            const std::string& folder) {
    const Advice* advice = nullptr;
    for (const Advice& a : kAdvice) {
        // The whole text must match, down to the full stop in "Unknown type."; a report without a
        // row keeps advice null and gets no closing line.
        if (message == a.message)
            advice = &a;
    }
    std::string text = message;
    if (!detail.empty()) {
        // The null test comes first because a report outside the table has no row to read.
        const bool names = advice != nullptr && advice->what[0] != '\0';
        text += "\n" + (names ? std::string(advice->what) + InFolder(detail, folder) : detail);
    }
    // Before the game folder is set up there is none to name.
    if (!folder.empty() && message != "Cannot set up the game folder")
        text += "\nGame folder: " + folder;
    if (advice != nullptr)
        text += "\n" + std::string(advice->todo);
    return text;
}
