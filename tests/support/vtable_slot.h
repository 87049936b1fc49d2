// An interface's methods reached by their place in its table, as a separately built client
// reaches them.
#pragma once

namespace qortest {

// The function in slot n of an interface's table.
template <typename Fn>
Fn Slot(const void* iface, int n) {
    auto* const* table = *static_cast<void* const* const*>(iface);
    return reinterpret_cast<Fn>(table[n]);
}

}  // namespace qortest
