#include "de/decode.h"

#include "de/collector_pause.h"
#include "de/object_builder.h"
#include "de/parser.h"

namespace dralix {

// Where Python code can run during a decode (and with it a collection, a signal handler, another
// thread, a re-entrant call, a change of the collector's state), and why each place is safe:
// - object_hook (ObjectBuilder::close_object). The builder owns the dict it passes and releases it
//   after the call; frames and pending items live in this call's own native stacks, which no
//   Python code can reach, and are re-read after the event; the input bytes belong to an immutable
//   str or bytes that the caller keeps alive.
// - PyLong_FromString of an integer text of more than about 6,000 digits
//   (ObjectBuilder::big_integer), which the interpreter converts in Python code: the text is first
//   copied into a buffer of the call's own; the containers being built are owned by the frames.
// - Releasing the last reference to an object that Python code supplied: a result of object_hook,
//   or an object that code running at one of these points put into a container being built
//   (gc.get_objects() shows them). Its finaliser runs then. This happens for the value a duplicate
//   key replaces in PyDict_SetItem, the value dropped when text follows the top-level value, and
//   the frames and items released on failure; every release comes after the reference has left
//   the frame or item stack (popped, count lowered first), so nothing sees it twice. Such code
//   may likewise leave a key of its own in a dict being built, whose __eq__ PyDict_SetItem may
//   call: the frame's dict and key are held by reference all the while.
// - add_note on the exception being reported (report_parse_error), which a hook's exception class
//   may override: it runs after everything has been released.
// Nothing else: what the decoder creates has no finaliser, the keys it makes are exact str
// (hashed and compared without Python code), and a str input's UTF-8 form is the interpreter's.
// The first two go through CollectorPause::around_python_call, which ends a pause for the rest of
// the call; the third can only follow one of them; the fourth comes after the builder, and with
// it any pause, is gone. So no Python code ever runs with the collector paused.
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
    OwnedRef value;
    ParseError error;
    bool parsed;
    {
        ObjectBuilder builder(object_hook);
        parsed = parse(cursor, builder, depth_limit, value, error);
    }  // a collector pause ends here, before the error is reported (add_note is a method call)
    if (!parsed) return report_parse_error(error);
    return value;
}

}  // namespace dralix
