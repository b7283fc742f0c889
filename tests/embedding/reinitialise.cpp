// An application that embeds Python, uses dralix, finalises the interpreter and starts a new one,
// several times over. Each runtime must get a working module of its own (the previous one's
// objects are gone with it), and a sub-interpreter must still be refused.
//
// Built and run by tests/test_embedding.py; the module's directory is argv[1] and is put on
// sys.path in every runtime. Prints one line per check and exits 0 only if all of them pass.
#include <Python.h>

#include <cstdio>

namespace {

// Runs in the main interpreter of each runtime: every entry point, and a value made by one
// runtime's module never meets another's.
constexpr char USE_MODULE[] = R"(
import io, sys
sys.path.insert(0, MODULE_DIR)
import dralix
cycle = CYCLE
value = {"cycle": cycle, "items": [1, 2.5, None, True, "é", 2**80], "nested": {"a": [[]]}}
text = dralix.dumps(value)
assert dralix.loads(text) == value, text
assert dralix.loadb(dralix.dumpb(value)) == value
sink = io.StringIO()
dralix.dump(value, sink)
assert dralix.load(io.StringIO(sink.getvalue())) == value
fragment = dralix.Fragment(b'{"pre":"encoded"}')
assert type(fragment) is dralix.Fragment and type(fragment).__name__ == "Fragment"
assert dralix.dumps([fragment, cycle]) == '[{"pre":"encoded"},' + str(cycle) + ']'
assert dralix.dumps(object(), object_hook=lambda o: "hooked") == '"hooked"'
try:
    dralix.loads("[1,")
except ValueError as exc:
    assert exc.__notes__ == ["at input location 3"], exc.__notes__
else:
    raise AssertionError("no error")
assert dralix.__all__ == ["loads", "load", "loadb", "dumps", "dumpb", "dump", "Fragment"]
del sys.modules["dralix"]
import dralix as again
assert again is dralix, "a second import in the same runtime gives another module"
print("cycle", cycle, "ok", text, flush=True)
)";

// Runs in a legacy sub-interpreter (which lets single-phase modules reach their init function).
constexpr char IMPORT_IN_SUBINTERPRETER[] = R"(
import sys
sys.path.insert(0, MODULE_DIR)
try:
    import dralix
except ImportError as exc:
    assert "sub-interpreters" in str(exc), exc
    print("sub-interpreter refused", flush=True)
else:
    print("sub-interpreter imported dralix", flush=True)
)";

int run(const char* code, const char* module_dir, int cycle) {
    PyObject* globals = PyDict_New();
    if (!globals) return -1;
    PyObject* dir = PyUnicode_FromString(module_dir);
    PyObject* number = PyLong_FromLong(cycle);
    int status = -1;
    if (dir && number && PyDict_SetItemString(globals, "MODULE_DIR", dir) == 0 &&
        PyDict_SetItemString(globals, "CYCLE", number) == 0 &&
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) == 0) {
        PyObject* result = PyRun_String(code, Py_file_input, globals, globals);
        if (result) {
            status = 0;
            Py_DECREF(result);
        }
    }
    if (status != 0) PyErr_Print();
    Py_XDECREF(number);
    Py_XDECREF(dir);
    Py_DECREF(globals);
    return status;
}

int check_subinterpreter(const char* module_dir, int cycle) {
    PyThreadState* main = PyThreadState_Get();
    PyThreadState* sub = Py_NewInterpreter();
    if (!sub) {
        std::fprintf(stderr, "cannot create a sub-interpreter\n");
        PyThreadState_Swap(main);
        return -1;
    }
    int status = run(IMPORT_IN_SUBINTERPRETER, module_dir, cycle);
    Py_EndInterpreter(sub);
    PyThreadState_Swap(main);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE_DIR\n", argv[0]);
        return 2;
    }
    for (int cycle = 1; cycle <= 3; ++cycle) {
        Py_Initialize();
        std::printf("runtime %d: interpreter id %lld\n", cycle,
                    static_cast<long long>(PyInterpreterState_GetID(PyInterpreterState_Get())));
        std::fflush(stdout);
        if (run(USE_MODULE, argv[1], cycle) != 0) return 1;
        // After the module is bound to the main interpreter, as it is in a fresh process.
        if (check_subinterpreter(argv[1], cycle) != 0) return 1;
        if (run("import dralix\nassert dralix.loads('[1]') == [1]\n", argv[1], cycle) != 0) return 1;
        if (Py_FinalizeEx() < 0) {
            std::fprintf(stderr, "finalisation failed\n");
            return 1;
        }
    }
    std::printf("done\n");
    return 0;
}
