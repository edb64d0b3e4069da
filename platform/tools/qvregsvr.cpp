// Registers the classes of a control library in a registration file, as the library itself
// describes them: qvregsvr LIBRARY REGISTRATION-FILE
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY REGISTRATION-FILE\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    using Register = int (*)(const char*);
    auto reg = reinterpret_cast<Register>(dlsym(library, "QVRegisterServer"));
    if (!reg || reg(argv[2]) != 1) {
        std::fprintf(stderr, "%s did not register itself in %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
