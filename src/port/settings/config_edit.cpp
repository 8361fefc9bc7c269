#include "port/settings/config_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>

#include "machine/atomic_file.h"
#include "machine/files.h"
#include "port/settings/config_table.h"

namespace {

// The reader's limits: what it refuses, the writer leaves alone. A line is
// too long when what it says (its line end aside) takes 200 bytes.
constexpr size_t kConfigFileLimit = 64 * 1024;
constexpr size_t kReaderLineLimit = 200;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// One line of the file as the reader sees it: where its value lies when it
// is a setting. Positions are within the line, its line end excluded.
struct Line {
    size_t start = 0;  // in the text
    size_t length = 0;
    size_t end = 0;  // after the line end
    std::string section;
    std::string key;        // empty: not a setting
    bool header = false;    // a [section] line
    size_t valueStart = 0;  // the value, without blanks or an inline comment
    size_t valueEnd = 0;
};

// The first c of chars, or an inline comment (';' after a blank), from
// position at; npos when neither comes.
size_t FindOrComment(const std::string& s, size_t at, const char* chars) {
    bool afterBlank = false;
    for (size_t i = at; i < s.size(); ++i) {
        if (std::strchr(chars, s[i]) != nullptr || (afterBlank && s[i] == ';'))
            return i;
        afterBlank = IsBlank(s[i]);
    }
    return std::string::npos;
}

std::vector<Line> Lines(const std::string& text) {
    std::vector<Line> lines;
    std::string section;
    for (size_t at = 0; at < text.size();) {
        Line line;
        line.start = at;
        const size_t newline = text.find('\n', at);
        line.end = newline == std::string::npos ? text.size() : newline + 1;
        line.length = newline == std::string::npos ? text.size() - at : newline - at;
        if (line.length > 0 && text[at + line.length - 1] == '\r')
            --line.length;
        at = line.end;
        std::string s = text.substr(line.start, line.length);
        // A byte-order mark before the first line is not part of it.
        size_t first = lines.empty() && s.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
        if (s.find('\0') != std::string::npos || line.length >= kReaderLineLimit) {
            line.section = section;
            lines.push_back(line);
            continue;
        }
        while (first < s.size() && IsBlank(s[first]))
            ++first;
        if (first < s.size() && (s[first] == ';' || s[first] == '#')) {
        } else if (first < s.size() && s[first] == '[') {
            const size_t close = FindOrComment(s, first + 1, "]");
            if (close != std::string::npos && s[close] == ']') {
                // As the reader takes it: blanks inside the brackets count.
                section = LowerText(s.substr(first + 1, close - first - 1));
                line.header = true;
            }
        } else if (first < s.size()) {
            const size_t sep = FindOrComment(s, first, "=:");
            if (sep != std::string::npos && (s[sep] == '=' || s[sep] == ':')) {
                size_t keyEnd = sep;
                while (keyEnd > first && IsBlank(s[keyEnd - 1]))
                    --keyEnd;
                size_t b = sep + 1;
                while (b < s.size() && IsBlank(s[b]))
                    ++b;
                size_t e = FindOrComment(s, b, "");
                if (e == std::string::npos)
                    e = s.size();
                while (e > b && IsBlank(s[e - 1]))
                    --e;
                line.key = LowerText(s.substr(first, keyEnd - first));
                line.valueStart = b;
                line.valueEnd = e;
            }
        }
        line.section = section;
        lines.push_back(line);
    }
    return lines;
}

// The line end the file uses: CR LF when its first line has one.
std::string LineEndOf(const std::string& text) {
    const size_t newline = text.find('\n');
    return newline != std::string::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

std::string SetOne(const std::string& text, const ConfigLine& change) {
    const std::vector<Line> lines = Lines(text);
    const std::string section = LowerText(change.section);
    const std::string key = LowerText(change.key);
    const auto isIt = [&](const Line& l) { return l.key == key && l.section == section; };
    if (change.value.empty()) {
        // No line at all, or an earlier one would count again.
        std::string out;
        size_t kept = 0;
        for (const Line& l : lines) {
            if (isIt(l)) {
                out += text.substr(kept, l.start - kept);
                kept = l.end;
            }
        }
        return out + text.substr(kept);
    }
    // The line that counts is the last one: the reader takes each in turn.
    for (size_t i = lines.size(); i-- > 0;) {
        const Line& l = lines[i];
        if (!isIt(l))
            continue;
        std::string value = change.value;
        if (l.valueStart == l.valueEnd && text[l.start + l.valueStart - 1] != ' ')
            value = " " + value;
        if (l.length - (l.valueEnd - l.valueStart) + value.size() < kReaderLineLimit)
            return text.substr(0, l.start + l.valueStart) + value +
                   text.substr(l.start + l.valueEnd);
        // Too long for the reader with the new value: a line of its own
        // right after it counts instead, and this one stays as it is.
        const std::string eol = LineEndOf(text);
        std::string out = text.substr(0, l.end);
        if (out.back() != '\n')
            out += eol;
        return out + change.key + " = " + change.value + eol + text.substr(l.end);
    }
    const std::string eol = LineEndOf(text);
    const std::string added = change.key + " = " + change.value + eol;
    // After the last line of the section that is not blank or a comment
    // leading into the next section.
    size_t insertAt = std::string::npos;
    for (const Line& l : lines) {
        if (l.section != section)
            continue;
        const bool content = l.header || !l.key.empty();
        if (content)
            insertAt = l.end;
    }
    std::string out = text;
    if (insertAt != std::string::npos) {
        if (insertAt > 0 && out[insertAt - 1] != '\n') {
            out.insert(insertAt, eol);
            insertAt += eol.size();
        }
        out.insert(insertAt, added);
        return out;
    }
    if (!out.empty() && out.back() != '\n')
        out += eol;
    if (!out.empty())
        out += eol;
    return out + "[" + change.section + "]" + eol + added;
}

// A link in the file's place leads to the file that gets the change; the
// link itself stays.
std::string FollowLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(4096, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            return path;
        target.resize(static_cast<size_t>(n));
        path = target[0] == '/' ? target : FolderOf(path) + "/" + target;
    }
    return path;
}

bool MakeFolders(const std::string& path, std::string& error) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            error = folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The write-back under both entries: wanted turns the settings the file
// holds now into the changes to make; a missing file is made new with
// every setting of fresh.
ConfigSaved Save(const std::string& named, const PortConfig& fresh,
                 const std::function<std::vector<ConfigLine>(const PortConfig&)>& wanted,
                 std::string& error) {
    if (named.empty()) {
        error = "no folder for the settings (neither XDG_CONFIG_HOME nor HOME is set)";
        return ConfigSaved::kFailed;
    }
    const std::string path = FollowLinks(named);
    std::string text;
    bool missing = false;
    switch (ReadSmallFile(path, text, kConfigFileLimit)) {
        case FileError::kNone:
            break;
        case FileError::kFileNotFound:
        case FileError::kPathNotFound:
            if (!MakeFolders(path, error))
                return ConfigSaved::kFailed;
            text = FormatConfig(fresh);
            missing = true;
            break;
        case FileError::kNotRegular:
        case FileError::kTooLarge:
            error = named + ": not a settings file, so it is left as it is";
            return ConfigSaved::kRefused;
        default:
            error = named + ": cannot be read, so it is left as it is";
            return ConfigSaved::kRefused;
    }
    std::vector<std::string> warnings;
    const PortConfig current = ParseConfig(text, path, warnings);
    const std::string edited = EditConfigText(text, wanted(current));
    if (edited == text && !missing)
        return ConfigSaved::kSaved;
    AtomicFile file;
    if (!file.Open(path) || !file.Write(edited.data(), edited.size()) || !file.Commit()) {
        error = path + ": " + std::strerror(errno);
        return ConfigSaved::kFailed;
    }
    return ConfigSaved::kSaved;
}

// The lines of `to` that differ from `from`.
std::vector<ConfigLine> Differences(const PortConfig& from, const PortConfig& to) {
    const std::vector<ConfigLine> a = ConfigLines(from);
    const std::vector<ConfigLine> b = ConfigLines(to);
    std::vector<ConfigLine> changes;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (!(a[i] == b[i]))
            changes.push_back(b[i]);
    }
    return changes;
}

}  // namespace

std::vector<ConfigLine> ConfigLines(const PortConfig& c) {
    std::vector<ConfigLine> lines;
    for (const SettingRow& row : SettingRows())
        lines.push_back({row.section, row.key, row.write(c)});
    for (size_t a = 0; a < kKeyActionCount; ++a) {
        const char* name = KeyNameOfCode(c.keys[a]);
        lines.push_back(
            {"keys", KeyActionName(static_cast<KeyAction>(a)), name != nullptr ? name : ""});
    }
    return lines;
}

std::string EditConfigText(const std::string& text, const std::vector<ConfigLine>& changes) {
    std::string out = text;
    for (const ConfigLine& change : changes)
        out = SetOne(out, change);
    return out;
}

ConfigSaved SaveConfigChanges(const std::string& path, const PortConfig& was, const PortConfig& now,
                              std::string& error) {
    const std::vector<ConfigLine> changes = Differences(was, now);
    return Save(
        path, now,
        [&](const PortConfig& current) {
            // Only what changed and is not so in the file already.
            std::vector<ConfigLine> needed;
            const std::vector<ConfigLine> there = ConfigLines(current);
            for (const ConfigLine& change : changes) {
                for (const ConfigLine& line : there) {
                    if (line.section == change.section && line.key == change.key &&
                        !(line == change))
                        needed.push_back(change);
                }
            }
            return needed;
        },
        error);
}

bool SaveConfig(const std::string& path, const PortConfig& config, std::string& error) {
    return Save(
               path, config,
               [&](const PortConfig& current) { return Differences(current, config); },
               error) == ConfigSaved::kSaved;
}
