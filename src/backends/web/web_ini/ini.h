// The part of the system INI reader's interface that the port's settings use,
// for the browser build, which has no system libraries (web_ini.cpp).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ini_handler)(void* user, const char* section, const char* name, const char* value);
typedef char* (*ini_reader)(char* str, int num, void* stream);

// Reads lines with reader until it returns NULL; calls handler for every
// NAME = VALUE (or NAME: VALUE) line with the section it is in. Blank lines
// and lines starting with ';' or '#' are skipped; a ';' after a blank starts
// a comment. Returns 0, or the number of the first line that was neither a
// setting nor a section nor a comment.
int ini_parse_stream(ini_reader reader, void* stream, ini_handler handler, void* user);

// Indented lines continue the value before them when set (off is all the
// settings file wants; on is accepted as off).
extern bool ini_allow_multiline;

#ifdef __cplusplus
}
#endif
