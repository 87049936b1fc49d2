// The library's second export: the program's own choice of where the trace lines of every qor
// library in the process go. The choice travels in the process's environment, and the process's
// counter of changes tells each library's writer to read it again: no library needs to know the
// others.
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
    if (!QorSetEnvironmentVariable(qor::kTraceVariable, target)) return E_OUTOFMEMORY;
    qor::NoteTraceChoiceChanged();
    return S_OK;
}
