#include <dlfcn.h>

#include "module_loader.h"

namespace qorreg {

bool LoadModule(const Utf16& location, qor::Library& out, std::string& reason) {
    // The loader keeps its last failure until it is asked: what an earlier load left is not
    // this one's reason.
    dlerror();
    if (out.Load(location.c_str())) return true;
    const char* said = dlerror();
    // The platform refuses some names before the loader sees them (a name with no UTF-8 form).
    reason = said != nullptr ? MessageText(std::string_view(said)) : "the name is no file name the loader can take";
    return false;
}

}  // namespace qorreg
