// The library's second export: the program's own choice of where the trace lines of every qor
// library in the process go. The choice travels in the process's environment, where each
// library's writer reads it at every line: no library needs to know the others.
#include <cstdio>

#include "qor/qor.h"
#include "trace.h"

QOR_EXPORT HRESULT STDMETHODCALLTYPE qorSetTraceOutput(const char* target) {
    if (target == nullptr) return E_INVALIDARG;
    const qor::TraceChoice choice = qor::ParseTraceChoice(target);
    // An empty text would read as no choice at all; a program names one.
    if (*target == '\0' || choice.target == qor::TraceTarget::Unknown) return E_INVALIDARG;
    if (choice.target == qor::TraceTarget::File) {
        // Refused now rather than found out at the first line.
        FILE* file = QorOpenAppendStream(choice.path);
        if (file == nullptr) return E_ACCESSDENIED;
        std::fclose(file);
    }
    return QorSetEnvironmentVariable(qor::kTraceVariable, target) ? S_OK : E_OUTOFMEMORY;
}
