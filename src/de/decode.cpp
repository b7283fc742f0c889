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
    if (!parse(cursor, builder, depth_limit, value, error)) return report_parse_error(error);
    return value;
}

}  // namespace dralix
