#!/usr/bin/env python3
"""Prints one table from the benchmarks' JSON reports of the two builds: each figure natively and
under Wine (medians over the repetitions), their ratio, the growth ratios of each build, and
whether any case's memory grows with its iterations.

usage: bench_table.py NATIVE.json[,MORE.json] WINE.json[,MORE.json]
(the reports of one build, comma-separated, are read as one)
"""
import json
import statistics
import sys

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

# figure, case, divisor, target on native ÷ Wine (None: no target)
FIGURES = [
    ("GetServiceEntry of a known key, 10 entries", "BM_GetServiceEntry/10", 1, 0.05),
    ("GetServiceEntry of a known key, 1000 entries", "BM_GetServiceEntry/1000", 1, 0.05),
    ("FindServiceEntry with a type filter, 10 entries", "BM_FindServiceEntryByType/10", 1, None),
    ("FindServiceEntry with a type filter, 100 entries", "BM_FindServiceEntryByType/100", 1, None),
    ("FindServiceEntry with a type filter, 1000 entries", "BM_FindServiceEntryByType/1000", 1, None),
    ("FindServiceEntry with a type filter, per entry, 10 entries", "BM_FindServiceEntryByType/10", 10, None),
    ("FindServiceEntry with a type filter, per entry, 100 entries", "BM_FindServiceEntryByType/100", 100, None),
    ("FindServiceEntry with a type filter, per entry, 1000 entries", "BM_FindServiceEntryByType/1000", 1000, 0.05),
    ("a whole system enumeration, 10 entries", "BM_EnumerateSystems/10", 1, None),
    ("a whole system enumeration, 100 entries", "BM_EnumerateSystems/100", 1, None),
    ("a whole system enumeration, 1000 entries", "BM_EnumerateSystems/1000", 1, None),
    ("a whole system enumeration, per entry, 10 entries", "BM_EnumerateSystems/10", 10, None),
    ("a whole system enumeration, per entry, 100 entries", "BM_EnumerateSystems/100", 100, None),
    ("a whole system enumeration, per entry, 1000 entries", "BM_EnumerateSystems/1000", 1000, 0.05),
    ("PublishServiceEntry + UnpublishServiceEntry, 10 entries", "BM_PublishUnpublish/10", 1, 1.0),
    ("IqorOIID::GetDocSpaceId", "BM_OIID/GetDocSpaceId", 1, None),
    ("IqorOIID::GetSystemId", "BM_OIID/GetSystemId", 1, None),
    ("IqorOIID::GetGuid", "BM_OIID/GetGuid", 1, None),
    ("IqorOIID::GetObjectIdText", "BM_OIID/GetObjectIdText", 1, None),
    ("qorConnectSystemManager + Release, trace lines to NUL", "BM_ConnectSystemManager/null", 1, None),
    ("qorConnectSystemManager + Release, trace lines to a pipe", "BM_ConnectSystemManager/pipe", 1, None),
    ("qorConnectSystemManager + Release, trace lines to a shell's pipe", "BM_ConnectSystemManager/stderr_pipe", 1, None),
    ("qorConnectSystemManager to the first System Object (qorsample)", "BM_FirstSystemObject", 1, None),
    ("a trace line to NUL", "BM_TraceLine/null", 1, None),
    ("a trace line to a pipe", "BM_TraceLine/pipe", 1, None),
    ("a trace line to a shell's pipe", "BM_TraceLine/stderr_pipe", 1, None),
    ("a formatted trace line to NUL", "BM_TraceLineFormatted/null", 1, None),
    ("a formatted trace line to a pipe", "BM_TraceLineFormatted/pipe", 1, None),
    ("a line through the C runtime's stream (fwrite, as before) to NUL", "BM_StreamLine/null", 1, None),
    ("a line through the C runtime's stream (fwrite, as before) to a pipe", "BM_StreamLine/pipe", 1, None),
]

# ratio, (case, divisor) over (case, divisor), target: (build, bound) or None
RATIOS = [
    ("per-entry cost of an enumeration, 1000 ÷ 10 entries",
     ("BM_EnumerateSystems/1000", 1000), ("BM_EnumerateSystems/10", 10), ("native", 1.1)),
    ("per-entry cost of FindServiceEntry, 1000 ÷ 10 entries",
     ("BM_FindServiceEntryByType/1000", 1000), ("BM_FindServiceEntryByType/10", 10), ("native", 1.1)),
    ("a trace line, to NUL ÷ to a pipe",
     ("BM_TraceLine/null", 1), ("BM_TraceLine/pipe", 1), ("wine", 3.0)),
    ("a trace line, to NUL ÷ to a shell's pipe",
     ("BM_TraceLine/null", 1), ("BM_TraceLine/stderr_pipe", 1), ("wine", 3.0)),
    ("qorConnectSystemManager + Release, to NUL ÷ to a pipe",
     ("BM_ConnectSystemManager/null", 1), ("BM_ConnectSystemManager/pipe", 1), None),
    ("qorConnectSystemManager + Release, to NUL ÷ to a shell's pipe",
     ("BM_ConnectSystemManager/null", 1), ("BM_ConnectSystemManager/stderr_pipe", 1), None),
    ("a line through the stream (as before), to NUL ÷ to a pipe",
     ("BM_StreamLine/null", 1), ("BM_StreamLine/pipe", 1), None),
]

MEMORY = ("heap_growth_bytes", "heap_growth_second_half_bytes", "allocator_growth_blocks")


def load(paths):
    benchmarks = []
    for path in paths.split(","):
        with open(path, encoding="utf-8") as f:
            benchmarks += json.load(f)["benchmarks"]
    runs = {}
    errors = {}
    for b in benchmarks:
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            errors[b["run_name"]] = b.get("error_message", "error")
            continue
        runs.setdefault(b["run_name"], []).append(b)
    return runs, errors


def seconds(runs, case, divisor=1):
    if case not in runs:
        return None
    return statistics.median(r["real_time"] * UNITS[r["time_unit"]] for r in runs[case]) / divisor


def duration(s):
    if s is None:
        return "—"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if s >= scale or unit == "ns":
            v = s / scale
            return f"{v:.3g} {unit}" if v < 100 else f"{v:.0f} {unit}"
    return "—"


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def number(x):
    return "—" if x is None else f"{x:.2f}"


def verdict(value, bound):
    if value is None:
        return "no figure"
    return "met" if value <= bound else "not met"


def table(header, rows):
    widths = [max(len(str(c)) for c in column) for column in zip(header, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def memory(runs, case):
    """The medians of the three counters, and whether the case's memory grows with iterations: the
    client's allocator keeps blocks in some repetition, or the heap gains in both halves of the
    loop in most repetitions (work done once gains in one half; a heap that moves up and down
    gains in one half and gives back in the other)."""
    if case not in runs:
        return "—", None
    values = {k: [r.get(k, 0.0) for r in runs[case]] for k in MEMORY}
    both_halves = sum(whole - second > 0 and second > 0 for whole, second in
                      zip(values["heap_growth_bytes"], values["heap_growth_second_half_bytes"]))
    grows = any(v > 0 for v in values["allocator_growth_blocks"]) or both_halves * 2 > len(runs[case])
    iterations = int(statistics.median(r["iterations"] for r in runs[case]))
    text = "{:.0f} B / {:.0f} B / {:.0f} over {} it.".format(
        *(statistics.median(values[k]) for k in MEMORY), iterations)
    return text, grows


def main(native_path, wine_path):
    native, native_errors = load(native_path)
    wine, wine_errors = load(wine_path)

    rows = []
    known = set()
    for label, case, divisor, bound in FIGURES:
        known.add(case)
        n, w = seconds(native, case, divisor), seconds(wine, case, divisor)
        r = ratio(n, w)
        target = "" if bound is None else f"≤ {bound:g}: {verdict(r, bound)}"
        rows.append((label, duration(n), duration(w), number(r), target))
    for case in sorted((set(native) | set(wine)) - known):
        n, w = seconds(native, case), seconds(wine, case)
        rows.append((case, duration(n), duration(w), number(ratio(n, w)), ""))
    table(("figure", "native", "Windows build under Wine", "native ÷ Wine", "target (native ÷ Wine)"), rows)

    print()
    rows = []
    for label, (a, da), (b, db), target in RATIOS:
        n = ratio(seconds(native, a, da), seconds(native, b, db))
        w = ratio(seconds(wine, a, da), seconds(wine, b, db))
        text = ""
        if target is not None:
            build, bound = target
            text = f"≤ {bound:g} {'natively' if build == 'native' else 'under Wine'}: " + \
                verdict(n if build == "native" else w, bound)
        rows.append((label, number(n), number(w), text))
    table(("ratio on each build", "native", "Windows build under Wine", "target"), rows)

    print()
    rows = []
    growing = []
    for case in sorted(set(native) | set(wine)):
        n_text, n_grows = memory(native, case)
        w_text, w_grows = memory(wine, case)
        for build, grows in (("native", n_grows), ("Wine", w_grows)):
            if grows:
                growing.append(f"{case} ({build})")
        rows.append((case, n_text, w_text))
    print("Memory, medians over the repetitions: heap after the timed loop less before it / heap gained in")
    print("the loop's second half / blocks the client's allocator holds after the loop less before it.")
    table(("case", "native", "Windows build under Wine"), rows)
    print()
    if growing:
        print("memory grows with the iterations in: " + ", ".join(growing))
    else:
        print("memory grows with the iterations in no case, on either build "
              "(no allocator block kept; the heap gained in both halves of the loop in no case in most repetitions)")
    for build, errors in (("native", native_errors), ("Wine", wine_errors)):
        for case, message in sorted(errors.items()):
            print(f"{build}: {case} failed: {message}")
    return 1 if native_errors or wine_errors else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
