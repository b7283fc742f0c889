#include "de/decode.h"

#include "de/object_builder.h"
#include "de/parser.h"

namespace dralix {

Result<OwnedRef> decode(PyObject* input, PyObject* object_hook, size_t depth_limit) noexcept {
    const char* bytes;
    Py_ssize_t length;
    if (PyUnicode_Check(input)) {
        // The str's own UTF-8 form, cached in the object: valid while the caller keeps `input`.
        bytes = PyUnicode_AsUTF8AndSize(input, &length);
        if (!bytes) return fetch_pending();
    } else if (PyBytes_Check(input)) {
        bytes = PyBytes_AS_STRING(input);
        length = PyBytes_GET_SIZE(input);
    } else {
        return PendingError::with_static(PyExc_TypeError, "expected a str or bytes");
    }
    InputCursor cursor(reinterpret_cast<const unsigned char*>(bytes), static_cast<size_t>(length));
    ObjectBuilder builder(object_hook);
    OwnedRef value;
    ParseError error;
    // Every dict and list made here is reachable from the result being built, so a collection
    // started by their allocation can free nothing, yet it would walk them all again, and the
    // older generations' collections the whole partial document: for large documents that costs
    // as much as the parse. Without a hook no Python code runs until the parse ends, so nothing
    // can see the collector paused (a hook might switch it itself, or count on it).
    const bool paused = object_hook == nullptr && PyGC_Disable() != 0;
    const bool parsed = parse(cursor, builder, depth_limit, value, error);
    if (paused) PyGC_Enable();
    if (!parsed) return report_parse_error(error);
    return value;
}

}  // namespace dralix
