/* The phone maker's AT parser library, as the factory daemons call it.
 * A command is "AT" (any case) and the rest of its line; its parameters
 * are the text after the first '=' up to the line end, comma-separated;
 * field 0 is the attribute. */
#ifndef ATPARSER_H
#define ATPARSER_H

#include <stddef.h>

#define ATPARSER_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* text itself when it is an acceptable command, else null. */
ATPARSER_API const char *CheckCommandValidate(const char *text);
/* The parameter text on the heap (free it), or null when there is none. */
ATPARSER_API char *GetParameter(const char *text);
/* Field 0 as a number; -1 when there is no parameter text or it is not a number. */
ATPARSER_API int GetAttr(const char *parameter);
/* Copies field index into out (size bytes, terminated, cut to fit);
 * its length, or -1 when there is no such field. */
ATPARSER_API int GetParam(int index, const char *parameter, char *out, size_t size);
/* Copies what follows the attribute field and its comma; as GetParam. */
ATPARSER_API int GetRawParam(const char *parameter, char *out, size_t size);
/* prefix, body and suffix joined on the heap (null parts are empty); null
 * when memory runs out. */
ATPARSER_API char *MakeResponse(const char *prefix, const char *body, const char *suffix);
/* The reply with "index:" put before it, on the heap. */
ATPARSER_API char *AddIndex(const char *index, const char *reply);
/* Occurrences of the first character of character in text. */
ATPARSER_API int CountNumberOfChar(const char *text, const char *character);

#ifdef __cplusplus
}
#endif

#endif
