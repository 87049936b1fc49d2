#!/usr/bin/env python3
"""Installs through qorreg as installers do, on a store of the run's own, and prints the figures:

1. one `qorreg publish` into a registry of ENTRIES entries (3,200): the median wall-clock time of
   PUBLISHES (15) publishes, each of a new identifier and taken out again (untimed) before the
   next, so that every one finds the same registry and checks it for a duplicate;
2. WRITERS (16) processes at once, each running ROUNDS (200) `qorreg publish` one after the other
   into a registry empty at first, while READERS (8) processes run `qorreg list` over and over
   until the writers are done: the wall-clock time, the calls that failed, and whether the
   registry then holds every entry published exactly once.

A benchmark, not a test: the figures are read, nothing is asserted (the exit status is 0 unless
the script itself could not run).

usage: publish_bench.py [QORREG] (default: build/bench/out/qorreg)
environment: QOR_PUBLISH_ENTRIES, QOR_PUBLISH_COUNT, QOR_PUBLISH_WRITERS, QOR_PUBLISH_ROUNDS,
QOR_PUBLISH_READERS change the numbers above.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MANAGER_PATH = "Software\\QOR\\System Manager Service Registry 1.0"
DOCSPACE = "236b6b10-a096-11d0-88fe-00a024e8a766"
LIBRARY = "07a17523-a626-11d0-b11f-0020af27a837"


def number(name, default):
    return int(os.environ.get(name, default))


def entry_id(group, n):
    return "5e%06x-0000-4000-8000-%012d" % (group, n)


def reg_file(count):
    lines = ["Windows Registry Editor Version 5.00", ""]
    for n in range(count):
        key = entry_id(0, n)
        lines += [
            "[HKEY_LOCAL_MACHINE\\%s\\%s]" % (MANAGER_PATH, key),
            '"ServiceObjectID"="%s"' % key,
            '"ServiceObjectTypeID"="%s"' % DOCSPACE,
            '"Profile"="profile %d"' % n,
            '"ModuleTypeID"="%s"' % LIBRARY,
            '"ModuleLocation"="/opt/qor-bench/module-%d.so"' % n,
            '"CharSetEncodingID"="1000"',
            "",
        ]
    return "\r\n".join(lines) + "\r\n"


class Store:
    def __init__(self, qorreg, folder, name):
        self.qorreg = qorreg
        self.env = dict(os.environ, QOR_REGISTRY=os.path.join(folder, name, "registry.db"), QOR_TRACE="off")

    def run(self, *args):
        """The exit status, standard output and standard error of one qorreg command."""
        done = subprocess.run([self.qorreg, *args], env=self.env, capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr

    def publish(self, entry):
        status, out, err = self.run("publish", "--type", "docspace", "--location", "/opt/qor-bench/new.so", "--id", entry)
        lines = out.strip().splitlines()
        return status, lines[-1] if lines else "", err

    def entries(self):
        status, out, err = self.run("list", "--json")
        if status != 0:
            raise RuntimeError("qorreg list failed: " + err)
        return json.loads(out)


def one_publish(qorreg, folder, entries, publishes):
    store = Store(qorreg, folder, "one")
    reg = os.path.join(folder, "entries.reg")
    with open(reg, "w", encoding="utf-8", newline="") as f:
        f.write(reg_file(entries))
    status, _, err = store.run("import", reg)
    if status != 0:
        raise RuntimeError("qorreg import failed: " + err)
    times = []
    for n in range(publishes):
        started = time.perf_counter()
        status, key, err = store.publish(entry_id(1, n))
        times.append(time.perf_counter() - started)
        if status != 0:
            raise RuntimeError("qorreg publish failed: " + err)
        status, _, err = store.run("unpublish", key)
        if status != 0:
            raise RuntimeError("qorreg unpublish failed: " + err)
    return times


def concurrent(qorreg, folder, writers, rounds, readers):
    store = Store(qorreg, folder, "concurrent")
    failures = []
    lists = [0]
    lock = threading.Lock()
    done = threading.Event()

    def write(w):
        for n in range(rounds):
            status, _, err = store.publish(entry_id(2 + w, n))
            if status != 0:
                with lock:
                    failures.append("publish %d/%d: %s" % (w, n, err.strip()))

    def read():
        while not done.is_set():
            status, _, err = store.run("list")
            with lock:
                lists[0] += 1
                # A registry not made yet lists as empty: that is no failure.
                if status != 0:
                    failures.append("list: " + err.strip())

    reading = [threading.Thread(target=read) for _ in range(readers)]
    writing = [threading.Thread(target=write, args=(w,)) for w in range(writers)]
    started = time.perf_counter()
    for t in reading + writing:
        t.start()
    for t in writing:
        t.join()
    elapsed = time.perf_counter() - started
    done.set()
    for t in reading:
        t.join()
    ids = [e["id"] for e in store.entries()]
    expected = {entry_id(2 + w, n) for w in range(writers) for n in range(rounds)}
    return elapsed, failures, lists[0], ids, expected


def main():
    qorreg = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench/out/qorreg")
    entries = number("QOR_PUBLISH_ENTRIES", 3200)
    publishes = number("QOR_PUBLISH_COUNT", 15)
    writers = number("QOR_PUBLISH_WRITERS", 16)
    rounds = number("QOR_PUBLISH_ROUNDS", 200)
    readers = number("QOR_PUBLISH_READERS", 8)
    folder = tempfile.mkdtemp(prefix="qor-publish-bench-")
    try:
        times = one_publish(qorreg, folder, entries, publishes)
        elapsed, failures, lists, ids, expected = concurrent(qorreg, folder, writers, rounds, readers)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print("| figure | value |")
    print("|---|---|")
    print("| one `qorreg publish` into %d entries, median of %d (fastest, slowest) | %.1f ms (%.1f, %.1f) |"
          % (entries, publishes, 1e3 * statistics.median(times), 1e3 * min(times), 1e3 * max(times)))
    print("| %d writers × %d `qorreg publish`, %d readers listing meanwhile: wall-clock time | %.1f s |"
          % (writers, rounds, readers, elapsed))
    print("| listings made meanwhile | %d |" % lists)
    print("| calls that failed | %d |" % len(failures))
    once = len(ids) == len(set(ids)) and set(ids) == expected
    print("| entries in the registry afterwards | %d of %d, %s |"
          % (len(ids), len(expected), "each once" if once else "NOT each once"))
    for failure in failures[:10]:
        print("failed: " + failure, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
