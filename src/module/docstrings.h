/*
 * Six docstring constants are put together at compile time from string literals: a signature head
 * and a summary specific to the function, then option text shared through macros. Adjacent
 * literals join with nothing between them, so line breaks and blank lines exist only where a \n is
 * written. The signatures repeat parameter names, order and defaults that entry_points.cpp defines
 * in its ArgumentSpec tables and conversion calls; no compile-time check ties the two together, so
 * a change there has to be made here as well. The macros are undefined at the end, which keeps
 * them out of including files.
 */
#pragma once
// Docstrings of the module functions. The first line is the text signature, followed by a line
// "--" and an empty line: the interpreter turns that head into __text_signature__ (which
// inspect.signature reads) and shows only the prose after it as __doc__.

namespace dralix {

#define DRALIX_DUMP_TYPES                                                                         \
    "Supported types and their JSON forms:\n"                                                     \
    "\n"                                                                                          \
    "- None becomes null.\n"                                                                      \
    "- bool becomes true or false.\n"                                                             \
    "- str becomes a string.\n"                                                                   \
    "- int becomes a number of any size, written without loss of precision.\n"                    \
    "- float becomes a number; NaN and the infinities make serialization fail with\n"             \
    "  ValueError.\n"                                                                             \
    "- list and tuple become arrays.\n"                                                           \
    "- dict becomes an object. Its keys may be str, bool, int or None (None becoming\n"           \
    "  the string \"null\"); all are converted to strings.\n"                                     \
    "- A dralix.Fragment is written as its contents, unchanged.\n"                                \
    "\n"                                                                                          \
    "Any other type may raise ValueError, unless object_hook converts it.\n"                      \
    "\n"                                                                                          \
    "object_hook may be set to a function (def or lambda) that is called with each\n"             \
    "value of an unsupported type; any other callable (a class, a bound method, a\n"              \
    "builtin, a functools.partial) raises TypeError. If it returns a value of a\n"                \
    "supported type, that value is serialized instead; otherwise ValueError is raised.\n"         \
    "\n"                                                                                          \
    "check_circular, default True, makes a cycle in the object graph raise ValueError.\n"         \
    "The check looks each container up among the ones still open. When it is\n"                   \
    "disabled there is no such lookup, and a cyclic structure fails with ValueError\n"            \
    "only once its nesting passes 65 536 levels, where (and at every further power\n"             \
    "of two) the open containers are searched for a repeat. Enabling the check\n"                 \
    "showed no significant cost in measurements on ordinary documents; only nesting\n"            \
    "many thousands of levels deep makes it noticeable. The work stack lives on the\n"            \
    "heap rather than the native stack, so arbitrarily deep structures can be\n"                  \
    "serialized."

// Shared by all three load docstrings. The hook rule is the one used for dumping, but here it is
// called with dicts. A depth_limit of 0 raises ValueError in extract_depth_limit; internally 0
// stands for no limit, which callers get by passing None or leaving the option out.
#define DRALIX_LOAD_OPTIONS                                                                       \
    "object_hook may be set to a function (def or lambda) that is called with each\n"             \
    "dict once it is complete; its return value (which may be the same dict) takes the\n"         \
    "dict's place in the result. Any other callable (a class, a bound method, a\n"                \
    "builtin, a functools.partial) raises TypeError.\n"                                           \
    "\n"                                                                                          \
    "depth_limit bounds how deeply the structure may nest; exceeding it raises an error\n"        \
    "at once. Decoding uses a heap-based stack, so deep input cannot overflow the native\n"       \
    "stack, but very deep input still creates many objects and can take unreasonably\n"          \
    "long: a denial-of-service risk for untrusted input."

// The head must begin with the function's own name and an opening parenthesis, or the interpreter
// finds no signature and leaves the head in __doc__. The space between a literal and a macro name
// matters too: without it C++ reads the name as a literal suffix.
inline constexpr char DUMPS_DOC[] =
    "dumps(value, *, object_hook=None, check_circular=True)\n--\n\n"
    "Serialize a value to a JSON str.\n"
    "\n" DRALIX_DUMP_TYPES;

inline constexpr char DUMPB_DOC[] =
    "dumpb(value, *, object_hook=None, check_circular=True)\n--\n\n"
    "Serialize a value to JSON, returned as UTF-8 encoded bytes.\n"
    "\n" DRALIX_DUMP_TYPES;

// Here file is the second positional parameter, so the options start at slot 2 rather than 1. The
// single write described holds because dump_entry finishes encoding before it looks up write.
inline constexpr char DUMP_DOC[] =
    "dump(value, file, *, object_hook=None, check_circular=True)\n--\n\n"
    "Serialize a value as JSON to a file-like object.\n"
    "\n"
    "At present the whole output is buffered in memory and written in one go, with a\n"
    "single file.write call. That call receives a str, for compatibility with the\n"
    "standard library's json.dump, which is less efficient than writing bytes.\n"
    "\n" DRALIX_DUMP_TYPES;

// Whole body for loads and loadb, which run the same decode_entry and differ only in the name
// shown in binding errors. The nested options macro is expanded where this one is used, so it must
// stay defined until after LOADB_DOC.
#define DRALIX_LOADS_BODY                                                                         \
    "Deserialize a JSON-encoded value.\n"                                                         \
    "\n"                                                                                          \
    "Either bytes or str is accepted. bytes is more efficient, because a str is first\n"          \
    "encoded as UTF-8.\n"                                                                         \
    "\n" DRALIX_LOAD_OPTIONS

inline constexpr char LOADS_DOC[] =
    "loads(json, *, object_hook=None, depth_limit=None)\n--\n\n" DRALIX_LOADS_BODY;

inline constexpr char LOADB_DOC[] =
    "loadb(json, *, object_hook=None, depth_limit=None)\n--\n\n" DRALIX_LOADS_BODY;

// Takes the options text directly, since the shared body speaks of bytes or str arguments and this
// parameter is a file.
inline constexpr char LOAD_DOC[] =
    "load(file, *, object_hook=None, depth_limit=None)\n--\n\n"
    "Deserialize a JSON-encoded value from a file-like object.\n"
    "\n"
    "At present the whole input is read into memory with a single file.read() call.\n"
    "\n" DRALIX_LOAD_OPTIONS;

#undef DRALIX_DUMP_TYPES
#undef DRALIX_LOAD_OPTIONS
#undef DRALIX_LOADS_BODY

}  // namespace dralix
