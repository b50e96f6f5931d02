/* pcsyncd's text, number, 16-bit text and URL helpers. Texts may be
 * absent (null) where the routine says so; letter case folding is ASCII
 * A to Z only, which the m-obex path matching relies on. */
#ifndef PCSYNC_KVX_TEXT_H
#define PCSYNC_KVX_TEXT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t kvxStrlen(const char *text);                 /* 0 for no text */
char *kvxStrcpy(char *dest, const char *text);
char *kvxStrcat(char *dest, const char *text);
/* Copies up to n bytes, stopping after a zero byte; zero-fills the rest. */
char *kvxStrncpy(char *dest, const char *text, uint32_t n);
char *kvxStrchr(const char *text, int c);
/* Last position of c; the first character is never returned. */
char *kvxStrrchr(const char *text, int c);
int kvxStrcmp(const char *a, const char *b);          /* -1, 0, 1 */
int kvxStricmp(const char *a, const char *b);
int kvxStrncmp(const char *a, const char *b, uint32_t n);
int kvxStrnicmp(const char *a, const char *b, uint32_t n);
char *kvxStrstr(const char *text, const char *piece);
char *kvxStristr(const char *text, const char *piece);
/* One process-wide cursor; main thread only. */
char *kvxStrtok(char *text, const char *delimiters);
/* Swaps the nibbles of at most 127 characters into output (128 bytes). */
void kvxStrNibbleSwap(const char *text, char *output);

int32_t kvxAtoi(const char *text);
double kvxAtof(const char *text);
char *kvxItoa(int32_t value, char *buffer, int base);
char kvxHexDigit(uint32_t value);
uint8_t kvxHexValue(char c);
uint8_t kvxHexPairValue(char high, char low);

/* Each byte one unit; no terminator. Returns the units written. */
uint32_t kvxStrToUcs2(uint16_t *dest, uint32_t units, const char *text, uint32_t bytes);
/* UTF-8 (one to three bytes) to units; writes a zero unit after the last
 * one, so dest holds units + 1. Returns the units written (without it). */
uint32_t kvxUtf8ToUcs2(uint16_t *dest, uint32_t units, const char *text, uint32_t bytes);

/* Splits an http, https or "//" URL into host, path and port; 1 on
 * success, 0 on a parse error or when host or path does not fit. */
int kvxUtilUrlCheckAndSeperate(const char *url, char *host, uint32_t host_room, char *path,
                               uint32_t path_room, uint32_t *port);

#ifdef __cplusplus
}
#endif

#endif
