/* The version of the batch layer.
 *
 * ARDOLIN_BATCH_VERSION is the version of the headers a program was built
 * with; ardolin_batch_version() is the version of the library it runs
 * with. A host that loads the library at run time (ctypes, R's dyn.load)
 * compares the library's version with its own and refuses another one: the
 * batch layer's structs and entry points may change from one 0.x release to
 * the next (the SONAME, libardolin_batch.so.0.MINOR, changes with them).
 */
#ifndef ARDOLIN_BATCH_VERSION_H
#define ARDOLIN_BATCH_VERSION_H

#define ARDOLIN_BATCH_VERSION "0.2.0"

#ifndef ARDOLIN_BATCH_API
#if defined(_WIN32)
#define ARDOLIN_BATCH_API __declspec(dllexport)
#else
#define ARDOLIN_BATCH_API __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version, "MAJOR.MINOR.PATCH" (a static text). */
ARDOLIN_BATCH_API const char *ardolin_batch_version(void);

/* By address, for R's .C: the version into text[0], a buffer of capacity
   bytes (the text cut to capacity - 1 characters and a closing NUL;
   nothing written for capacity <= 0). */
ARDOLIN_BATCH_API void ardolin_batch_version_byref(char **text, const int *capacity);

#ifdef __cplusplus
}
#endif

#endif /* ARDOLIN_BATCH_VERSION_H */
