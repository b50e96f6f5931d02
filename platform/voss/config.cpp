// Configuration files in an INI form. The file is kept as its lines, so
// comments, blank lines and lines the parser does not understand are
// written back as they stood; only set values are re-formatted.
#include <voss/voss.h>

#include <platform/sandbox.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Only section and entry lines have a meaning for lookups. The other kinds exist so that their
// text survives a save in its place.
enum class LineKind { blank, comment, section, entry, other };

struct Line {
    LineKind kind;
    std::string section;  // the section the line belongs to (its own for headers)
    std::string key;
    std::string value;
    std::string raw;  // the text written back; empty for a changed entry
};

// 1 MiB, checked by read_file only; text passed straight to tlqn_parse_tel_cfg is not limited.
constexpr size_t kMaxFileSize = 1 << 20;
// Owner and group (diag and cplogd run as user 1000, group 1007 beside).
constexpr mode_t kConfigFileMode = 0660;

// Strips spaces and tabs at both ends and nothing else; carriage returns are taken off by the
// parser. A string of blanks comes back empty.
std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// A line break inside a name or value would turn into further lines on the next read, and a NUL
// would come back as a space, so both are refused.
bool has_line_break(const std::string &s)
{
    return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos;
}

// "section/key" into its two names; a key without '/' lies before the
// first section.
bool split_key(const char *path, std::string *section, std::string *key)
{
    if (!path)
        return false;
    const std::string p(path);
    // Only the first slash splits: "a/b/c" is key "b/c" in section "a". "/key" gives an empty
    // section and so means the same as "key".
    const size_t slash = p.find('/');
    *section = slash == std::string::npos ? std::string() : p.substr(0, slash);
    *key = slash == std::string::npos ? p : p.substr(slash + 1);
    // The parser trims names, so one with blanks at its ends could be written but never found
    // again.
    if (key->empty() || has_line_break(p) || trim(*key) != *key || trim(*section) != *section)
        return false;
    // These characters would change how the written line is read: '=' moves the split, '#', ';' or
    // '[' at the start makes it another kind of line, and ']' closes a header early.
    if (key->find_first_of("=[]#;") != std::string::npos || section->find(']') != std::string::npos)
        return false;
    return true;
}

}  // namespace

// The lines stand in file order, and that order is all the structure there is: a line's section is
// stored with it, not looked up from a header.
struct tlqnTelCfg_S {
    std::string name;
    std::vector<Line> lines;

    // A linear, case-sensitive search; if a key occurs twice, the first entry wins. The pointer is
    // valid only until a line is inserted, since the vector may move its elements.
    Line *find(const std::string &section, const std::string &key)
    {
        for (Line &l : lines)
            if (l.kind == LineKind::entry && l.section == section && l.key == key)
                return &l;
        return nullptr;
    }
};

namespace {

// Sorts one line into its kind by its trimmed text but keeps the untrimmed text in raw, so
// indentation survives a save. section is the one in force at that line.
Line parse_line(const std::string &raw, const std::string &section)
{
    const std::string t = trim(raw);
    if (t.empty())
        return {LineKind::blank, section, {}, {}, raw};
    if (t[0] == '#' || t[0] == ';')
        return {LineKind::comment, section, {}, {}, raw};
    if (t[0] == '[') {
        const size_t close = t.find(']');
        // Only blanks may follow the bracket. "[ net ]" opens section "net", while "[net] x" is
        // kept as other and leaves the current section in force.
        if (close != std::string::npos && trim(t.substr(close + 1)).empty())
            return {LineKind::section, trim(t.substr(1, close - 1)), {}, {}, raw};
        return {LineKind::other, section, {}, {}, raw};
    }
    // The first '=' splits, so "a=b=c" is key "a" with value "b=c". A line without one, or
    // starting with one, is kept as other.
    const size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0)
        return {LineKind::other, section, {}, {}, raw};
    // There are no comments behind a value: "a = 1 ; x" has the value "1 ; x".
    return {LineKind::entry, section, trim(t.substr(0, eq)), trim(t.substr(eq + 1)), raw};
}

std::string entry_text(const Line &l)
{
    return l.key + " = " + l.value;
}

// Changes the entry in place if it exists, otherwise finds a fitting spot and inserts it, adding
// the section header if needed. Both setters end up here.
int set_value(tlqnTelCfg_T *cfg, const char *path, const std::string &value)
{
    std::string section, key;
    if (!cfg || !split_key(path, &section, &key) || has_line_break(value))
        return -1;
    if (Line *l = cfg->find(section, key)) {
        l->value = trim(value);
        // An empty raw marks the entry as changed, and tlqn_format_tel_cfg then builds its text
        // from key and value. A parsed entry contains at least a '=', so its raw is never empty by
        // itself.
        l->raw.clear();
        return 0;
    }
    Line added{LineKind::entry, section, key, trim(value), {}};
    // After the last entry or header of the section, so trailing comments
    // and blanks stay with what follows them. Top-level keys without a
    // top-level entry yet go before the first header.
    size_t at = cfg->lines.size();
    // The part before the first header needs no header of its own, so it counts as present from
    // the start.
    bool have_section = section.empty();
    bool placed = false;
    for (size_t i = 0; i < cfg->lines.size(); ++i) {
        const Line &l = cfg->lines[i];
        if (l.section != section)
            continue;
        // Each match overwrites at, so the last one wins; a section that appears twice is extended
        // in its later part. With "[a]", "x = 1", a blank line and "[b]", a new key of "a" lands
        // at index 2, before the blank line. A header with an empty name does not count for
        // top-level keys.
        if ((l.kind == LineKind::section && !section.empty()) || l.kind == LineKind::entry) {
            have_section = true;
            placed = true;
            at = i + 1;
        }
    }
    // If there is no header at all, at keeps its first value, the end of the file.
    if (section.empty() && !placed)
        for (size_t i = 0; i < cfg->lines.size(); ++i)
            if (cfg->lines[i].kind == LineKind::section) {
                at = i;
                break;
            }
    try {
        if (!have_section) {
            if (!cfg->lines.empty() && cfg->lines.back().kind != LineKind::blank)
                cfg->lines.push_back({LineKind::blank, {}, {}, {}, ""});
            // Headers are written from raw, so the text has to be filled in here along with the
            // name.
            cfg->lines.push_back({LineKind::section, section, {}, {}, "[" + section + "]"});
            at = cfg->lines.size();
        }
        cfg->lines.insert(cfg->lines.begin() + long(at), added);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

bool read_file(const char *path, std::string *out)
{
    FILE *f = sandbox_fopen(path, "rb");
    if (!f)
        return false;
    char buf[4096];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
        // Checked before the append, so a file of exactly 1 MiB still passes.
        if (out->size() + n > kMaxFileSize) {
            ok = false;
            errno = EFBIG;
            break;
        }
        out->append(buf, n);
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(f))
        ok = false;
    std::fclose(f);
    return ok;
}

}  // namespace

extern "C" tlqnTelCfg_T *tlqn_parse_tel_cfg(const char *text, size_t length)
{
    // Null text is fine with length 0 and gives an empty configuration.
    if (!text && length)
        return nullptr;
    auto *cfg = new (std::nothrow) tlqnTelCfg_T;
    if (!cfg)
        return nullptr;
    try {
        std::string section;
        size_t pos = 0;
        while (pos < length) {
            // memchr and not strchr, because the text is bounded by length, may contain NUL bytes
            // and need not be terminated.
            const char *nl = static_cast<const char *>(std::memchr(text + pos, '\n', length - pos));
            const size_t end = nl ? size_t(nl - text) : length;
            std::string raw(text + pos, end - pos);
            // Removes the CR of a CRLF ending. It is not kept in raw, so a file with such endings
            // is saved with plain LF.
            while (!raw.empty() && raw.back() == '\r')
                raw.pop_back();
            // A NUL cannot be written back faithfully as text of a line.
            for (char &c : raw)
                if (c == '\0')
                    c = ' ';
            Line l = parse_line(raw, section);
            // A header carries its own name, which then applies to the lines after it.
            if (l.kind == LineKind::section)
                section = l.section;
            cfg->lines.push_back(std::move(l));
            // Steps over the newline. "a\nb\n" gives two lines and no empty third one, and a last
            // line without a newline moves pos past length and ends the loop.
            pos = end + 1;
        }
    } catch (const std::bad_alloc &) {
        delete cfg;
        return nullptr;
    }
    return cfg;
}

extern "C" char *tlqn_format_tel_cfg(const tlqnTelCfg_T *cfg, size_t *length)
{
    if (!cfg)
        return nullptr;
    std::string out;
    try {
        for (const Line &l : cfg->lines) {
            out += (l.kind == LineKind::entry && l.raw.empty()) ? entry_text(l) : l.raw;
            // Every line gets a newline, so a last line that had none gains one.
            out += '\n';
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    // From malloc and not new, so C callers release it with free. The extra byte is the
    // terminator, which *length does not count.
    char *text = static_cast<char *>(std::malloc(out.size() + 1));
    if (!text)
        return nullptr;
    std::memcpy(text, out.c_str(), out.size() + 1);
    if (length)
        *length = out.size();
    return text;
}

extern "C" tlqnTelCfg_T *tlqn_open_tel_cfg(const char *path, int)
{
    std::string text;
    if (!path || !read_file(path, &text))
        return nullptr;
    tlqnTelCfg_T *cfg = tlqn_parse_tel_cfg(text.data(), text.size());
    if (cfg)
        cfg->name = path;
    return cfg;
}

extern "C" tlqnTelCfg_T *tlqn_create_tel_cfg(const char *name, int)
{
    auto *cfg = new (std::nothrow) tlqnTelCfg_T;
    if (cfg && name)
        cfg->name = name;
    return cfg;
}

extern "C" int tlqn_get_int_value(tlqnTelCfg_T *cfg, const char *path, int *value)
{
    std::string section, key;
    // Bad arguments or a bad path give -2; a missing, empty, malformed or out-of-range value gives
    // -1. *value is written only on success, so a caller can preset its default.
    if (!cfg || !value || !split_key(path, &section, &key))
        return -2;
    const Line *l = cfg->find(section, key);
    // The empty case needs its own test: strtoll would return 0 for it with nothing left over,
    // which looks like a valid zero.
    if (!l || l->value.empty())
        return -1;
    errno = 0;
    char *end = nullptr;
    // Base 0 takes the C prefixes: "0x10" is 16 and "010" is 8.
    const long long v = std::strtoll(l->value.c_str(), &end, 0);
    // The whole value has to be a number, so "12ms" fails at the 'm'. The range test catches what
    // fits long long but not int.
    if (errno || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return -1;
    *value = int(v);
    return 0;
}

extern "C" int tlqn_get_char_array(tlqnTelCfg_T *cfg, const char *path, char *buffer, int size)
{
    std::string section, key;
    if (!cfg || !buffer || size <= 0 || !split_key(path, &section, &key))
        return -2;
    const Line *l = cfg->find(section, key);
    // Only a missing key is an error here; an empty value is returned as length 0, unlike in
    // tlqn_get_int_value.
    if (!l)
        return -1;
    // A value longer than the buffer is cut rather than refused: callers
    // answer "missing" by writing their default over the file's value.
    const size_t n = std::min(l->value.size(), size_t(size - 1));
    // With "abcdef" and a size of 4 this copies "abc" and returns 3. A result of size - 1 may
    // therefore mean that the value was cut.
    std::memcpy(buffer, l->value.data(), n);
    buffer[n] = '\0';
    return int(n);
}

extern "C" int tlqn_set_int_value(tlqnTelCfg_T *cfg, const char *path, int value)
{
    return set_value(cfg, path, std::to_string(value));
}

extern "C" int tlqn_set_char_array(tlqnTelCfg_T *cfg, const char *path, const char *value)
{
    if (!value)
        return -1;
    return set_value(cfg, path, value);
}

extern "C" int tlqn_add_comment(tlqnTelCfg_T *cfg, const char *path, const char *comment, const char *default_value)
{
    std::string section, key;
    // The comment is placed above an existing entry, so the key has to be set first; without it
    // the call ends in -1.
    if (!cfg || !comment || !split_key(path, &section, &key))
        return -1;
    std::string text = comment;
    if (default_value)
        text += std::string(" (default: ") + default_value + ")";
    // A line break in the text would push its rest onto a line without '#', where it could be read
    // as an entry.
    for (char &c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    const std::string raw = "# " + text;
    for (size_t i = 0; i < cfg->lines.size(); ++i) {
        const Line &l = cfg->lines[i];
        if (l.kind != LineKind::entry || l.section != section || l.key != key)
            continue;
        // Keeps repeated calls from piling up the same comment. Only the line directly above the
        // entry is compared, and on its full text, so a new default adds a second comment.
        if (i > 0 && cfg->lines[i - 1].kind == LineKind::comment && cfg->lines[i - 1].raw == raw)
            return 0;
        try {
            // The insert may move the lines and invalidates l, so nothing may use it after this.
            cfg->lines.insert(cfg->lines.begin() + long(i), Line{LineKind::comment, section, {}, {}, raw});
        } catch (const std::bad_alloc &) {
            return -1;
        }
        return 0;
    }
    return -1;
}

extern "C" int tlqn_save_tel_cfg(const char *path, tlqnTelCfg_T **cfg)
{
    if (!cfg || !*cfg)
        return -1;
    size_t length = 0;
    char *text = path ? tlqn_format_tel_cfg(*cfg, &length) : nullptr;
    // The configuration is released and *cfg set to null whether or not the save succeeds, so a
    // caller cannot retry with it. The text has to be made before this.
    tlqn_close_tel_cfg(cfg);
    if (!text)
        return -1;
    const std::string target = platform::sandbox_path(path);
    // In the same directory as the target, so that rename stays within one file system and readers
    // see either the old file or the new one, never half of it.
    const std::string temp = target + ".tmp";
    int result = -1;
    // The daemons run with umask 0: the mode is set, never inherited.
    ::unlink(temp.c_str());
    // O_EXCL insists on a new file, which is why a leftover from an interrupted save is unlinked
    // first.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kConfigFileMode);
    if (fd >= 0) {
        // The mode given to open is reduced by the umask, so it is set again here to get exactly
        // 0660.
        bool ok = ::fchmod(fd, kConfigFileMode) == 0;
        // write may take only part of the data or be interrupted by a signal, so the loop goes on
        // from done until everything is out.
        for (size_t done = 0; ok && done < length;) {
            const ssize_t n = ::write(fd, text + done, length - done);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? size_t(n) : 0;
        }
        // The data has to be on disk before the rename, or a crash could leave the new name on an
        // incomplete file.
        ok = ok && ::fsync(fd) == 0;
        // close stands first in the expression so that it runs even after an earlier failure; its
        // own error counts too.
        ok = ::close(fd) == 0 && ok;
        if (ok && std::rename(temp.c_str(), target.c_str()) == 0)
            result = 0;
        else
            std::remove(temp.c_str());
    }
    std::free(text);
    return result;
}

extern "C" void tlqn_close_tel_cfg(tlqnTelCfg_T **cfg)
{
    if (!cfg)
        return;
    // Deleting null does nothing, so a second call on the same variable is harmless once it has
    // been cleared.
    delete *cfg;
    *cfg = nullptr;
}
