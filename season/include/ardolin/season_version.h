/* The version of the season layer.
 *
 * ARDOLIN_SEASON_VERSION is the version of the headers a program was built
 * with; ardolin_season_version() is the version of the library it runs
 * with. A host that loads the library at run time (ctypes, R's dyn.load)
 * compares the library's version with its own and refuses another one: the
 * season layer's options struct and entry points may change from one 0.x
 * release to the next (the SONAME, libardolin_season.so.0.MINOR, changes
 * with them).
 */
#ifndef ARDOLIN_SEASON_VERSION_H
#define ARDOLIN_SEASON_VERSION_H

#define ARDOLIN_SEASON_VERSION "0.2.0"

#ifndef ARDOLIN_SEASON_API
#if defined(_WIN32)
#define ARDOLIN_SEASON_API __declspec(dllexport)
#else
#define ARDOLIN_SEASON_API __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version, "MAJOR.MINOR.PATCH" (a static text). */
ARDOLIN_SEASON_API const char *ardolin_season_version(void);

/* By address, for R's .C: the version into text[0], a buffer of capacity
   bytes (the text cut to capacity - 1 characters and a closing NUL;
   nothing written for capacity <= 0). */
ARDOLIN_SEASON_API void ardolin_season_version_byref(char **text, const int *capacity);

#ifdef __cplusplus
}
#endif

#endif /* ARDOLIN_SEASON_VERSION_H */
