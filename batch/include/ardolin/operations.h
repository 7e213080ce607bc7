/*
 * ardolin batch layer: the table of operations.
 *
 * One row per operation a host can choose: the filters (bise, runavg,
 * savgol), the fits (gauss, asymgauss, sigmoid), the pipeline's own steps
 * (scale, add_offset, nodata, mask) and whatever the layers above add
 * through the same calls (the season layer adds its models, its ways of
 * cutting seasons, its run parameters and the fields of its results). Each
 * row names its parameters: their type, whether they are required, their
 * default, their limits, the status that refuses a value outside them, a
 * one-line help and each host's name for them (the command's --window,
 * Python's window_length, R's window_length).
 *
 * Every host reads the table at run time and builds its options, its
 * argument checks and its constants from it, so that adding an operation
 * touches the table, its kernel and its tests, and no host copies a name, a
 * default or a message. The checks that use the table are the batch
 * layer's: which parameters apply to the operations chosen, which are
 * missing, which values are refused; their messages are composed from the
 * table in the vocabulary of the host that asks.
 *
 * Rows and parameters are added, never removed; a pointer or an index once
 * handed out stays valid for the life of the process. Reading is safe from
 * any thread at any time, registering too (registrations are serialised).
 * The batch layer's own rows are there before the first call returns.
 *
 * Kinds of rows: "pipeline" (the pipeline's own steps, always applied),
 * "filter" and "fit" (value = the ardolin_batch_filter or ardolin_batch_fit
 * code, "none" = 0), "call" (the arguments every series operation's call
 * takes beside its own: "series", whose gaps parameter names the values of
 * ardolin_batch_gaps); the season layer adds "model", "seasons", "season"
 * and "field".
 *
 * Relations: a parameter may need another of its row (the quality mask
 * needs the quality words and they need a mask), registered with
 * ardolin_batch_op_add_need; giving one without the other is MISSING.
 */
#ifndef ARDOLIN_OPERATIONS_H
#define ARDOLIN_OPERATIONS_H

#include "ardolin/batch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The type of a parameter's value. */
enum ardolin_batch_type {
  ARDOLIN_TYPE_INT = 0,     /* a whole number (a C int in its structure) */
  ARDOLIN_TYPE_DOUBLE = 1,  /* a real number (a double) */
  ARDOLIN_TYPE_DOUBLES = 2, /* a list of real numbers (a pointer and an int count) */
  ARDOLIN_TYPE_CHOICE = 3,  /* one of the names in choices (an int: its value) */
  ARDOLIN_TYPE_FLAGS = 4,   /* any of the names in choices (an int: their values or'ed) */
  ARDOLIN_TYPE_SERIES = 5   /* an array of the values' shape, an argument of the call and in
                               no structure (the quality words; the command reads a file) */
};

/* A parameter's flags: how it is given and what it accepts. */
#define ARDOLIN_PARAM_REQUIRED 0x1    /* must be given when its row is chosen */
#define ARDOLIN_PARAM_FINITE 0x2      /* finite (every value of a list) */
#define ARDOLIN_PARAM_NONZERO 0x4     /* not 0 */
#define ARDOLIN_PARAM_ODD 0x8         /* odd (a list: an odd count) */
#define ARDOLIN_PARAM_ABOVE_MIN 0x10  /* strictly above min */
#define ARDOLIN_PARAM_BELOW_MAX 0x20  /* strictly below max */
#define ARDOLIN_PARAM_SPAN 0x40       /* a list of at most 2n - 1 values for series of n */
#define ARDOLIN_PARAM_NO_DEFAULT 0x80 /* absent means not set (extra_field says so) */

/* The hosts, whose names and wording a message takes. */
enum ardolin_batch_host {
  ARDOLIN_HOST_COMMAND = 0, /* the ardolin command: --window, --filter bise */
  ARDOLIN_HOST_PYTHON = 1,  /* Python keywords: window_length, filter 'bise' */
  ARDOLIN_HOST_R = 2        /* R arguments */
};
#define ARDOLIN_HOSTS 3

/*
 * A parameter of a row. Limits: min and max (-inf and +inf when
 * unbounded), inclusive unless ABOVE_MIN or BELOW_MAX; for a list they bound
 * its count. A value outside them is refused with status.
 *
 * field: the byte offset of the value in the structure the row's
 * operation reads (ardolin_batch_pipeline for the batch layer's rows), -1
 * when the value lives in no structure (savgol's window, which makes
 * weights). extra_field: for a list, the offset of its int count; for a
 * parameter without a default, the offset of the int set to 1 when it is
 * given (has_nodata); -1 otherwise. default_value is what the structure
 * holds until the parameter is set (shown by the hosts unless the
 * parameter is required or has NO_DEFAULT). choices: for CHOICE and FLAGS,
 * "name=value" items separated by commas; a name whose value an earlier one
 * has is an alias ("center=0" after "centre=0"). names: the command's,
 * Python's and R's name, "" where the host does not take the parameter.
 * A parameter sits in one alternative of its row: 0 for every use of the
 * row, k > 0 for the k-th of a choice between sets (savgol takes either its
 * coefficients, alternative 1, or a window with an order, alternative 2).
 */
typedef struct ardolin_batch_parameter {
  const char *name; /* canonical: the structure's member, the status texts' word */
  int type;         /* ardolin_batch_type */
  int flags;        /* ARDOLIN_PARAM_* */
  int alternative;
  double default_value;
  double min;
  double max;
  int status; /* ardolin_batch_status (or a layer's own) refusing a value */
  int field;
  int extra_field;
  const char *choices;
  const char *metavar; /* the command's placeholder in messages: W in --window W */
  const char *help;
  const char *names[ARDOLIN_HOSTS];
} ardolin_batch_parameter;

/* ---------------------------------------------------------------------- */
/* Registering.                                                            */
/* ---------------------------------------------------------------------- */

/*
 * Adds a row: kind and name (letters, digits, '_' and ' '), value (the
 * operation's code within its kind), status (the refusal of a name of this
 * kind that is no row, BAD_FILTER for filters) and a one-line help. Returns
 * the row's index, >= 0; adding a row that is there with the same value
 * returns its index. BAD_ARGUMENT for a null or malformed text, a name
 * taken by a row of another value, or a value taken by another name.
 */
ARDOLIN_BATCH_API int ardolin_batch_op_add(const char *kind, const char *name, int value,
                                           int status, const char *help);

/*
 * Adds a parameter to row (the strings are copied). Returns its index
 * within the row, >= 0, or BAD_ARGUMENT: no such row, a name the row has,
 * a text with a tab or a line break, a type unknown or other than the type
 * of the same name in another row.
 */
ARDOLIN_BATCH_API int ardolin_batch_op_add_parameter(int row, const ardolin_batch_parameter *p);

/*
 * Adds a relation of row: when its parameter named parameter (canonical
 * name) is given, so must be needed. Returns its index, >= 0 (the same
 * relation again returns the first one's), or BAD_ARGUMENT: no such row,
 * either name not a parameter of it, or both the same.
 */
ARDOLIN_BATCH_API int ardolin_batch_op_add_need(int row, const char *parameter, const char *needed);

/* Adds a status: its code, its name (BAD_WINDOW), the canonical names of
   the parameters it refuses ("window,order", "" for none) and its one-line
   text. A code that is there keeps its first entry. */
ARDOLIN_BATCH_API int ardolin_batch_add_status(int code, const char *name, const char *arguments,
                                               const char *text);

/* Adds a member of a structure a host declares: its byte offset and size;
   member "" gives the structure's own size. */
ARDOLIN_BATCH_API int ardolin_batch_add_layout(const char *structure, const char *member,
                                               int offset, int size);

/* ---------------------------------------------------------------------- */
/* Reading.                                                                */
/* ---------------------------------------------------------------------- */

/* Rows: their count, a row by kind and name or by kind and value (-1 when
   there is none). */
ARDOLIN_BATCH_API int ardolin_batch_op_count(void);
ARDOLIN_BATCH_API int ardolin_batch_op_find(const char *kind, const char *name);
ARDOLIN_BATCH_API int ardolin_batch_op_find_value(const char *kind, int value);

#define ARDOLIN_OP_KIND 0
#define ARDOLIN_OP_NAME 1
#define ARDOLIN_OP_HELP 2
/* A text of a row (ARDOLIN_OP_KIND, _NAME, _HELP); null outside the table. */
ARDOLIN_BATCH_API const char *ardolin_batch_op_text(int row, int what);

#define ARDOLIN_OP_VALUE 0
#define ARDOLIN_OP_STATUS 1
#define ARDOLIN_OP_PARAMETERS 2
/* A number of a row (its value, its status, its count of parameters); 0
   outside the table. */
ARDOLIN_BATCH_API int ardolin_batch_op_number(int row, int what);

/* The parameter index of row (null outside), or by name (-1). */
ARDOLIN_BATCH_API const ardolin_batch_parameter *ardolin_batch_op_parameter(int row, int index);
ARDOLIN_BATCH_API int ardolin_batch_op_parameter_find(int row, const char *name);

#define ARDOLIN_PARAM_TEXT_NAME 0
#define ARDOLIN_PARAM_TEXT_CHOICES 1
#define ARDOLIN_PARAM_TEXT_METAVAR 2
#define ARDOLIN_PARAM_TEXT_HELP 3
#define ARDOLIN_PARAM_TEXT_HOST 4 /* + host: the host's name */
/* A text of a parameter, by ARDOLIN_PARAM_TEXT_*; null outside. */
ARDOLIN_BATCH_API const char *ardolin_batch_op_parameter_text(int row, int index, int what);

#define ARDOLIN_PARAM_TYPE 0
#define ARDOLIN_PARAM_FLAGS 1
#define ARDOLIN_PARAM_ALTERNATIVE 2
#define ARDOLIN_PARAM_DEFAULT 3
#define ARDOLIN_PARAM_MIN 4
#define ARDOLIN_PARAM_MAX 5
#define ARDOLIN_PARAM_STATUS 6
#define ARDOLIN_PARAM_FIELD 7
#define ARDOLIN_PARAM_EXTRA_FIELD 8
/* A number of a parameter, by ARDOLIN_PARAM_*; NaN outside. */
ARDOLIN_BATCH_API double ardolin_batch_op_parameter_number(int row, int index, int what);

/* Statuses by name (1, which no status is, for a name there is none of)
   and the name of a status (null for none). */
ARDOLIN_BATCH_API int ardolin_batch_status_code(const char *name);
ARDOLIN_BATCH_API const char *ardolin_batch_status_name(int status);

/* A member's offset in a structure, or the structure's size for member ""
   (-1 when not registered). */
ARDOLIN_BATCH_API int ardolin_batch_layout(const char *structure, const char *member);

/*
 * The whole table as tab-separated text, one record a line, the first field
 * saying what the line is:
 *
 *   row        kind name value status help
 *   parameter  kind row_name name type flags alternative default min max
 *              status field extra_field choices metavar command python r help
 *   need       kind row_name parameter needed
 *   status     code name arguments text
 *   layout     structure member offset size
 *
 * Numbers are written so that they read back exactly (inf, -inf, nan).
 * Writes at most capacity bytes, the last a terminating zero, and returns
 * the length of the whole text (as snprintf does): call with capacity 0 to
 * learn it. buffer may be null when capacity is 0.
 */
ARDOLIN_BATCH_API int ardolin_batch_op_table_text(char *buffer, int capacity);

/* ---------------------------------------------------------------------- */
/* Checks.                                                                 */
/* ---------------------------------------------------------------------- */

/* Statuses of the checks below (numbered apart from ardolin_batch_status,
   which keeps -20 .. -30 for calls to come). */
#define ARDOLIN_BATCH_NOT_APPLICABLE (-31) /* a parameter the operations chosen do not take */
#define ARDOLIN_BATCH_MISSING (-32)        /* a required parameter not given */
#define ARDOLIN_BATCH_CONFLICT (-33)       /* parameters of two alternatives given */
#define ARDOLIN_BATCH_BAD_CHOICE (-34)     /* a name that is not one of a parameter's choices */
#define ARDOLIN_BATCH_UNKNOWN (-35)        /* a name that is no parameter of any operation */

/*
 * Checks what a caller gave for the pipeline: filter and fit by name
 * ("none", "" or null for none), and given, the host's names of the
 * parameters set, separated by commas ("--window,--order" for the command,
 * "window_length,polyorder" for Python). In this order: an unknown filter
 * (BAD_FILTER) or fit (BAD_FIT); a given name that is no parameter
 * (UNKNOWN); a parameter that neither the pipeline's steps nor the filter
 * nor the fit take (NOT_APPLICABLE); parameters of two alternatives of a
 * row (CONFLICT); a required parameter not given, or one that another
 * given needs (MISSING), row by row: the steps, the filter, the fit.
 * Returns OK or
 * the status, with a one-line message in the host's words in message (cut
 * to capacity bytes; message may be null when capacity is 0):
 *
 *   unknown filter 'bsie' (bise, runavg, savgol or none)
 *   --order does not apply to --filter bise
 *   --min-valid does not apply without a fit
 *   savgol takes either --coefficients or --window with --order, not both
 *   sigmoid needs --baseline B and --amplitude A
 *   --mask needs --quality FILE
 *   --quality needs --mask cloud, water or cloud,water
 *
 * A parameter without a name in the host (the quality words for Python,
 * where they are an argument of the run, not of the pipeline) is neither
 * given nor needed there.
 */
ARDOLIN_BATCH_API int ardolin_batch_pipeline_check(const char *filter, const char *fit,
                                                   const char *given, int host, char *message,
                                                   int capacity);

/* The same check for one chosen row, by kind and name (the season layer's
   model, say), with the row's kind in the messages. */
ARDOLIN_BATCH_API int ardolin_batch_op_check(const char *kind, const char *name, const char *given,
                                             int host, char *message, int capacity);

/*
 * Checks the values in block, the structure row's operation reads, of
 * every parameter of row that has a field, in the row's order, against its
 * limits; n is the series length lists are bounded by. Returns OK or the
 * first parameter's status. A parameter with NO_DEFAULT is checked only
 * when its extra_field says it is set.
 */
ARDOLIN_BATCH_API int ardolin_batch_op_check_values(int row, const void *block, int n);

/* OK or the parameter's status for one value (INT, DOUBLE, CHOICE or
   FLAGS) against its limits: for a parameter that lives in no structure,
   or a value a host holds before storing it. */
ARDOLIN_BATCH_API int ardolin_batch_op_check_value(int row, int index, double value);

/* The same with the verdict in the host's words in message (cut to
   capacity bytes; message may be null when capacity is 0), composed from
   the parameter's type, flags and limits: "--scale must be a finite number
   other than 0", "window_length must be an odd whole number from 1 to
   1001". */
ARDOLIN_BATCH_API int ardolin_batch_op_check_value_text(int row, int index, double value, int host,
                                                        char *message, int capacity);

/* The value of choice text of a parameter into *value: a CHOICE's name,
   BAD_CHOICE with "--at must be element or centre, not 'left'" (in the
   host's words) in message otherwise; for FLAGS, names separated by
   commas (empty ones skipped), their values or'ed, BAD_CHOICE with
   "--mask: unknown flag 'snow' (known: cloud, water)" otherwise. */
ARDOLIN_BATCH_API int ardolin_batch_op_choice(int row, int index, const char *text, int host,
                                              int *value, char *message, int capacity);

/* The values of a list parameter (DOUBLES) from text, numbers separated
   by commas (spaces around them allowed; inf and nan read as such): *count
   gets their count, the first capacity of them go to values (values may
   be null when capacity is 0). The parameter's status with "--coefficients:
   'x' is not a number" (in the host's words) in message for an item that
   is none; BAD_ARGUMENT for a parameter that is no list. */
ARDOLIN_BATCH_API int ardolin_batch_op_list(int row, int index, const char *text, int host,
                                            double *values, int capacity, int *count, char *message,
                                            int message_capacity);

/* Stores value, converted to the parameter's type, at its field in block
   (and sets its extra field for a parameter without a default); a list is
   not stored this way. BAD_ARGUMENT when the parameter has no field. */
ARDOLIN_BATCH_API int ardolin_batch_op_store(int row, int index, double value, void *block);

/* ---------------------------------------------------------------------- */
/* By address (R's .C).                                                    */
/* ---------------------------------------------------------------------- */

/* The table text into *text, a buffer of *capacity bytes; *length gets the
   whole text's length (larger than *capacity - 1 when cut). */
ARDOLIN_BATCH_API void ardolin_batch_op_table_text_byref(char **text, const int *capacity,
                                                         int *length);
/* ardolin_batch_pipeline_check; *status gets its result. */
ARDOLIN_BATCH_API void ardolin_batch_pipeline_check_byref(const char **filter, const char **fit,
                                                          const char **given, const int *host,
                                                          char **message, const int *capacity,
                                                          int *status);
ARDOLIN_BATCH_API void ardolin_batch_op_check_byref(const char **kind, const char **name,
                                                    const char **given, const int *host,
                                                    char **message, const int *capacity,
                                                    int *status);
/* ardolin_batch_op_add_parameter with texts = name, choices, metavar, help,
   command, python, r; ints = type, flags, alternative, status, field,
   extra_field; numbers = default, min, max. *result gets its result. */
ARDOLIN_BATCH_API void ardolin_batch_op_add_parameter_byref(const int *row, const char **texts,
                                                            const int *ints, const double *numbers,
                                                            int *result);
/* ardolin_batch_add_status; *result gets its result. */
ARDOLIN_BATCH_API void ardolin_batch_add_status_byref(const int *code, const char **name,
                                                      const char **arguments, const char **text,
                                                      int *result);
/* ardolin_batch_op_check_value; *status gets its result. */
ARDOLIN_BATCH_API void ardolin_batch_op_check_value_byref(const int *row, const int *index,
                                                          const double *value, int *status);
/* ardolin_batch_op_find; *result gets the row. */
ARDOLIN_BATCH_API void ardolin_batch_op_find_byref(const char **kind, const char **name,
                                                   int *result);

#ifdef __cplusplus
}
#endif

#endif /* ARDOLIN_OPERATIONS_H */
