// The test configuration files ("SetUp.ini") and the test log ("Test.txt").
#ifndef WLANTESTD_TESTCONFIG_H
#define WLANTESTD_TESTCONFIG_H

#include <cstdio>
#include <optional>
#include <string>

namespace wlantest {

// The value of key in section of an INI stream: lines of at most 255
// characters; the section header "[section]" starts a line (case ignored);
// the search ends at the next line starting with '['. An entry line is a
// name (up to the first '=' or blank), then '=' and blanks, then the value's
// first word. Names compare ignoring case.
std::optional<std::string> IniFind(FILE *file, const char *section, const char *key);

// The INI lookups on a file: the value, or def. A missing file writes
// "Cannot Find File %s\n" to the test log and gives -1; else the length of
// the result. A path of the system (absolute, as the device names it) is
// mapped under PLATFORM_ROOT; the working directory's own files are not.
int GetPrivateProfileString(const char *section, const char *key, const char *def, std::string *out,
                            const char *path, bool systemPath);
// The value as hexadecimal when its second character is 'x' or 'X', else
// decimal (what leads as a number; saturated to int); empty or absent: def.
int GetPrivateProfileInt(const char *section, const char *key, int def, const char *path, bool systemPath);

// Appends to "Test.txt" in the working directory and prints to stdout.
void TestLogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Reads the working directory's "SetUp.ini" (DEBUG/debugLog and the
// DutInitSet entries); ends with "DutSharedClss()...\n" in the test log.
void DutSharedClss();

}  // namespace wlantest

#endif
