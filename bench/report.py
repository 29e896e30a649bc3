#!/usr/bin/env python3
"""Turns the raw runs of bench/run.sh into one Markdown report.

Usage: bench/report.py RESULTS_FOLDER

Reads from the folder machine.txt (the machine, the run's mode and sizes),
aes_speed.tsv (`openssl speed` rounds), the paired runs of bench/pairs.py
({encrypt,decrypt,cat}_<MiB>.json, reproducible_<MiB>.json,
disk_{encrypt,decrypt}_<MiB>.json, tree.json, load.json), tree_bytes.txt and
gbench.json, and prints the tables and the goals, each met or missed.

Every figure is a median over all the runs made, never a chosen run; beside
it stands its spread: the interquartile range of the runs, or the lowest and
highest pair of a ratio, round of `openssl speed` or repetition of Google
Benchmark. A ratio of two commands is the median of the ratios of their
pairs; a goal is met when that median meets it. The machine is printed under
every table, since ratios differ from one kind of machine to another. When an
earlier run of the same mode lies beside this one (build/bench/runs/), the
medians of both are set side by side.
"""

import json
import os
import statistics
import sys

MIB = 1 << 20
THREADED = 16
PEAK_MEMORY_GOAL = 24 * MIB

# (operation, the peer as shown, the goal for mirdcng ÷ the peer at the goal
# size, the goal at the large size or None)
OPERATIONS = (("encrypt", "enc", 0.75, 0.75), ("decrypt", "enc -d", 0.6, None),
              ("cat", "enc -d", 0.8, None))
# On the disk the peer syncs what it wrote, as mirdcng does.
DISK_OPERATIONS = (("encrypt", "enc && sync", 1.2), ("decrypt", "enc -d && sync", 1.2))
AES_GOAL = 1.3          # encrypt ÷ AES-128-CBC encryption alone
TREE_GOAL = 2.0         # a tree in place on the disk ÷ cp -r + sync
REPRODUCIBLE_GOAL = 1.15
LOAD_GOAL = 1.5         # a host's load of a small sealed file ÷ fopen/fread
BOUND_GOAL = 1.1        # the same load ÷ the least any implementation owes
WORST_PAIR_GOAL = 1.5   # the slowest encrypt pair ÷ the median pair
SPREAD_GOAL = 0.15      # interquartile range of encrypt ÷ its median
REPEAT_GOAL = 0.10      # how close two runs' medians must come


def quartiles(values):
    values = sorted(values)
    if len(values) < 2:
        return values[0], values[0], values[0]
    q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, statistics.median(values), q3


def extremes(values):
    return min(values), statistics.median(values), max(values)


def fmt_time(seconds):
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.1f} ms"
    return f"{seconds * 1e6:.1f} µs"


def fmt_spread(low, mid, high):
    return f"{fmt_time(mid)} [{fmt_time(low)}–{fmt_time(high)}]"


def fmt_ratio(low, mid, high):
    return f"{mid:.2f} [{low:.2f}–{high:.2f}]"


def fmt_mib(low, mid, high):
    return f"{mid / MIB:.1f} MiB [{low / MIB:.1f}–{high / MIB:.1f}]"


def size_label(mib):
    return f"{mib // 1024} GiB" if mib >= 1024 and mib % 1024 == 0 else f"{mib} MiB"


class Pairs:
    """The runs of one comparison (bench/pairs.py): two commands, run i of
    each made in the same pair; ratios are the first's over the second's."""

    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        self.runs = {r["command"]: r for r in data["results"]}
        self.names = [r["command"] for r in data["results"]]
        self.fresh_memory = data.get("fresh_memory", [])
        self.sink = data.get("sink", "null")

    def count(self):
        return len(self.runs[self.names[0]]["times"])

    def median(self, name, field="times"):
        return statistics.median(self.runs[name][field])

    def cell(self, name):
        return fmt_spread(*quartiles(self.runs[name]["times"]))

    def pair_ratios(self):
        first, second = self.names
        return [a / b for a, b in zip(self.runs[first]["times"], self.runs[second]["times"])]

    def ratio_range(self):
        """First ÷ second, pair by pair: (lowest, median, highest)."""
        return extremes(self.pair_ratios())

    def peak_memory(self, name):
        """Maximum resident set in bytes: (lowest, median, highest run)."""
        return extremes([kib * 1024 for kib in self.runs[name]["max_rss_kib"]])

    def system_share(self):
        """The first's system time over the second's wall time, pair by pair:
        the part of the ratio that is the first's time in the kernel."""
        first, second = self.names
        return extremes([s / b for s, b in zip(self.runs[first]["system"],
                                               self.runs[second]["times"])])


class GBench:
    """Google Benchmark repetitions: run name -> list of per-iteration runs."""

    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        self.runs = {}
        for b in data["benchmarks"]:
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            self.runs.setdefault(b["run_name"], []).append(b)

    def seconds(self, family, mib=None, threads=1):
        """Real time of one iteration, in seconds: (low, median, high)."""
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
        for name, runs in self.runs.items():
            parts = name.split("/")
            if parts[0] != family or runs[0].get("threads", 1) != threads:
                continue
            if mib is not None and (len(parts) < 2 or parts[1] != str(mib)):
                continue
            return extremes([r["real_time"] * scale[r["time_unit"]] for r in runs])
        return None

    def sizes(self, family):
        found = set()
        for name in self.runs:
            parts = name.split("/")
            if parts[0] == family and len(parts) > 1 and parts[1].isdigit():
                found.add(int(parts[1]))
        return sorted(found)


class Report:
    def __init__(self, folder):
        self.folder = folder
        self.machine = read_machine(folder)
        self.sizes = [int(s) for s in self.machine["sizes"].split()]
        self.goal = int(self.machine["goal_mib"])
        self.large = int(self.machine["large_mib"])
        self.quick = self.machine.get("mode") == "quick"
        self.commands = read_commands(folder, self.sizes, self.goal)
        self.goals = []        # (goal, measured, met): the streaming rewrite's
        self.earlier = []      # the same, for goals met before it

    def at(self, mib):
        """A size as the goals name it; in a quick run, with the size it
        stands in for."""
        if not self.quick:
            return size_label(mib)
        meant = {self.goal: "256 MiB", self.large: "1 GiB"}.get(mib)
        return f"{size_label(mib)} (for {meant})" if meant else size_label(mib)

    def machine_note(self):
        m = self.machine
        print(f"_Machine: {m['model']}, {m['cpus']} CPUs, {m['memory']}; Linux {m['kernel']}; "
              f"{m['openssl']}._")
        print()

    def aes_seconds(self, direction, mib):
        """AES-128-CBC alone over `mib` MiB at each round's speed: (low, median,
        high), or None when not measured."""
        rates = read_aes(self.folder).get(direction)
        return extremes([mib * MIB / rate for rate in rates]) if rates else None


def read_machine(folder):
    machine = {}
    with open(os.path.join(folder, "machine.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            machine[key] = value
    return machine


def read_aes(folder):
    rates = {}
    path = os.path.join(folder, "aes_speed.tsv")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                direction, rate = line.split()
                rates.setdefault(direction, []).append(float(rate))
    return rates


def read_commands(folder, sizes, goal):
    names = {}
    for mib in sizes:
        for op, _, _, _ in OPERATIONS:
            names[(op, mib)] = f"{op}_{mib}.json"
    for op, _, _ in DISK_OPERATIONS:
        names[("disk " + op, goal)] = f"disk_{op}_{goal}.json"
    names[("reproducible", goal)] = f"reproducible_{goal}.json"
    names[("tree", None)] = "tree.json"
    names[("tree over", None)] = "tree_over.json"
    names[("load", None)] = "load.json"
    names[("load floor", None)] = "load_floor.json"
    names[("load bound", None)] = "load_bound.json"
    names[("load over bound", None)] = "load_over_bound.json"
    commands = {}
    for key, name in names.items():
        path = os.path.join(folder, name)
        if os.path.exists(path):
            commands[key] = Pairs(path)
    return commands


def fresh_memory_line(rows):
    samples = [m for pairs in rows for m in pairs.fresh_memory]
    if not samples:
        return "Fresh memory: not measured."
    walls = [m["time"] for m in samples]
    systems = [m["system"] for m in samples]
    return (f"Fresh memory at that moment (`dd if=/dev/zero of=/dev/null bs=256M count=2`, "
            f"{len(samples)} times, before and after each large row): "
            f"{fmt_time(min(walls))}–{fmt_time(max(walls))} wall, "
            f"{fmt_time(min(systems))}–{fmt_time(max(systems))} system.")


def print_ceiling(r):
    rates = read_aes(r.folder)
    print(f"### AES-128-CBC alone (`openssl speed -evp aes-128-cbc [-decrypt] -bytes 1048576`, "
          f"{len(rates.get('encrypt', []))} rounds through the run)")
    print()
    print(f"| direction | GB/s: median [lowest–highest round] | {size_label(r.goal)} at that "
          f"speed | `mirdcng` {size_label(r.goal)} (median) | mirdcng ÷ AES alone |")
    print("|---|---|---|---|---|")
    for direction in ("encrypt", "decrypt"):
        values = rates.get(direction)
        if not values:
            print(f"| {direction} | not measured | | | |")
            continue
        low, mid, high = extremes(values)
        aes = r.aes_seconds(direction, r.goal)
        pairs = r.commands.get((direction, r.goal))
        mine = pairs.median("mirdcng") if pairs else None
        ratio = f"{mine / aes[1]:.2f}" if mine else "—"
        print(f"| {direction} | {mid / 1e9:.2f} [{low / 1e9:.2f}–{high / 1e9:.2f}] "
              f"| {fmt_spread(*aes)} "
              f"| {fmt_time(mine) if mine else '—'} | {ratio} |")
        if direction == "encrypt" and mine:
            r.goals.append((f"`encrypt` {r.at(r.goal)} ≤ {AES_GOAL} × AES-128-CBC encryption "
                            "alone", f"{mine / aes[1]:.2f} × ({fmt_time(mine)} ÷ "
                            f"{fmt_time(aes[1])})", mine / aes[1] <= AES_GOAL))
    print()
    r.machine_note()


def print_commands(r):
    print(f"### `mirdcng` against `openssl enc`, files on {r.machine['files']} (alternating "
          "pairs: time median [interquartile range]; ratio median [lowest–highest pair])")
    print()
    print("`cat` and `openssl enc -d` write into a pipe that the bench reads; the other "
          "commands write files.")
    print()
    print("| size | operation | pairs | mirdcng | openssl | mirdcng ÷ openssl |")
    print("|---|---|---|---|---|---|")
    for mib in r.sizes:
        for op, peer, goal, large_goal in OPERATIONS:
            pairs = r.commands.get((op, mib))
            if pairs is None:
                print(f"| {size_label(mib)} | `{op}` | not measured | | | |")
                continue
            ratios = pairs.ratio_range()
            sink = ", both into a pipe" if pairs.sink == "pipe" else ""
            print(f"| {size_label(mib)} | `mirdcng {op}` vs `openssl {peer}`{sink} "
                  f"| {pairs.count()} | {pairs.cell('mirdcng')} | {pairs.cell('openssl')} "
                  f"| {fmt_ratio(*ratios)} |")
            limit = goal if mib == r.goal else large_goal if mib == r.large else None
            if limit is not None:
                r.goals.append((f"`{op}` {r.at(mib)} ≤ {limit} × `openssl {peer}`{sink}",
                                f"{ratios[1]:.2f} ×", ratios[1] <= limit))
    print()
    print(fresh_memory_line([p for (op, mib), p in r.commands.items()
                             if mib in (r.goal, r.large) and op in ("encrypt", "decrypt",
                                                                    "cat")]))
    print()
    r.machine_note()
    encrypt = r.commands.get(("encrypt", r.goal))
    if encrypt is not None:
        low, mid, high = encrypt.ratio_range()
        r.earlier.append((f"`encrypt` {r.at(r.goal)}: highest pair ≤ {WORST_PAIR_GOAL} × the "
                          "median pair", f"{high / mid:.2f} × ({high:.2f} ÷ {mid:.2f})",
                          high / mid <= WORST_PAIR_GOAL))
        q1, med, q3 = quartiles(encrypt.runs["mirdcng"]["times"])
        spread = (q3 - q1) / med
        r.earlier.append((f"`encrypt` {r.at(r.goal)}: interquartile range ≤ "
                          f"{SPREAD_GOAL:.0%} of the median", f"{spread:.1%}",
                          spread <= SPREAD_GOAL))


def print_peak_memory(r):
    print("### Peak memory (maximum resident set of each run, median [lowest–highest])")
    print()
    print("| size | operation | mirdcng | openssl |")
    print("|---|---|---|---|")
    worst = {}
    for mib in r.sizes:
        for op, peer, _, _ in OPERATIONS:
            pairs = r.commands.get((op, mib))
            if pairs is None:
                continue
            mine = pairs.peak_memory("mirdcng")
            print(f"| {size_label(mib)} | `mirdcng {op}` vs `openssl {peer}` "
                  f"| {fmt_mib(*mine)} | {fmt_mib(*pairs.peak_memory('openssl'))} |")
            if mine[1] > worst.get(op, (0, 0))[0]:
                worst[op] = (mine[1], mib)
    print()
    r.machine_note()
    for op, (value, mib) in worst.items():
        r.goals.append((f"`{op}` peak memory ≤ {PEAK_MEMORY_GOAL // MIB} MiB at every size "
                        f"({', '.join(size_label(s) for s in r.sizes)})",
                        f"{value / MIB:.1f} MiB (largest median, at {size_label(mib)})",
                        value <= PEAK_MEMORY_GOAL))


def print_time_split(r):
    print("### Where the large runs spend their time (medians per run; system time "
          "median [lowest–highest])")
    print()
    print("| size | command | wall | user | system | page faults | mirdcng's system time ÷ "
          "openssl's wall, pair by pair |")
    print("|---|---|---|---|---|---|---|")
    for mib in (r.goal, r.large):
        for op, peer, _, _ in OPERATIONS:
            pairs = r.commands.get((op, mib))
            if pairs is None:
                continue
            for name, label in (("mirdcng", f"mirdcng {op}"), ("openssl", f"openssl {peer}")):
                share = fmt_ratio(*pairs.system_share()) if name == "mirdcng" else ""
                system = extremes(pairs.runs[name]["system"])
                print(f"| {size_label(mib)} | `{label}` | {fmt_time(pairs.median(name))} "
                      f"| {fmt_time(pairs.median(name, 'user'))} | {fmt_spread(*system)} "
                      f"| {pairs.median(name, 'minor_faults'):.0f} | {share} |")
    print()
    r.machine_note()


def print_pair_table(r, title, rows):
    """A table of comparisons other than against openssl: rows of (label,
    pairs, goal text or None, limit)."""
    print(title)
    print()
    print("| comparison | pairs | first | second | first ÷ second |")
    print("|---|---|---|---|---|")
    for label, pairs, goal, limit in rows:
        if pairs is None:
            print(f"| {label} | not measured | | | |")
            continue
        first, second = pairs.names
        ratios = pairs.ratio_range()
        print(f"| {label} | {pairs.count()} | {pairs.cell(first)} | {pairs.cell(second)} "
              f"| {fmt_ratio(*ratios)} |")
        if goal is not None:
            goal[0].append((goal[1], f"{ratios[1]:.2f} ×", ratios[1] <= limit))
    print()
    r.machine_note()


def print_other_rows(r):
    m = r.machine
    print_pair_table(r, f"### `mirdcng encrypt --reproducible` against `mirdcng encrypt`, "
                     f"{size_label(r.goal)} on {m['files']}", [
                         ("`--reproducible` ÷ ordinary", r.commands.get(("reproducible", r.goal)),
                          (r.goals, f"`encrypt --reproducible` {r.at(r.goal)} ≤ "
                                    f"{REPRODUCIBLE_GOAL} × `encrypt`"), REPRODUCIBLE_GOAL)])
    print_pair_table(r, f"### On the disk ({m['disk']}), {size_label(r.goal)}: the peer syncs "
                     "its output, as mirdcng syncs its destination", [
                         (f"`mirdcng {op}` ÷ `openssl {peer}`",
                          r.commands.get(("disk " + op, r.goal)),
                          (r.earlier, f"`{op}` {r.at(r.goal)} on the disk ≤ {limit} × "
                                      f"`openssl {peer}`"), limit)
                         for op, peer, limit in DISK_OPERATIONS])
    tree_mib = ""
    path = os.path.join(r.folder, "tree_bytes.txt")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            tree_mib = f", {int(f.read()) / MIB:.0f} MiB in all"
    files = int(m["tree_files"])
    print_pair_table(r, f"### A tree of {files:,} files of 1–17 KiB{tree_mib}, on the disk "
                     f"({m['disk']}), each run on a fresh synced copy", [
                         ("`mirdcng encrypt -i -r` ÷ `cp -r` + `sync`",
                          r.commands.get(("tree", None)),
                          (r.goals, f"{files:,} small files sealed in place on the disk ≤ "
                                    f"{TREE_GOAL} × `cp -r` + `sync`"), TREE_GOAL),
                         ("`mirdcng encrypt -i -r` ÷ `cp` over the same files + `sync`",
                          r.commands.get(("tree over", None)), None, None)])
    load = int(m["load_files"])
    print_pair_table(r, f"### A host's load path: {load:,} sealed 4 KiB files, each opened with "
                     f"`create_cng77_pipe` and read to its end, against `fopen`/`fread` of the "
                     f"plain ones (one process per run, on {m['files']})", [
                         ("`create_cng77_pipe` ÷ `fopen`", r.commands.get(("load", None)),
                          (r.goals, f"a host's load of a 4 KiB file ≤ {LOAD_GOAL} × "
                                    "`fopen`/`fread`"), LOAD_GOAL),
                         ("the floor (the host's open, a second open and read by name) ÷ "
                          "`fopen`", r.commands.get(("load floor", None)), None, None),
                         ("the bound (the floor, the look before opening, the state asked "
                          "again, one CBC decryption) ÷ `fopen`",
                          r.commands.get(("load bound", None)), None, None),
                         ("`create_cng77_pipe` ÷ the bound",
                          r.commands.get(("load over bound", None)),
                          (r.goals, f"a host's load of a 4 KiB file ≤ {BOUND_GOAL} × "
                                    "its bound"), BOUND_GOAL)])


def print_roundtrip(r):
    """The file just under the size limit, sealed and unsealed under `ulimit
    -v` 512 MiB (roundtrip.tsv: each step's exit status and peak memory)."""
    path = os.path.join(r.folder, "roundtrip.tsv")
    if not os.path.exists(path):
        return
    rows = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            rows[fields[0]] = fields[1:]
    mib = int(rows["mib"][0])
    size = f"{mib / 1024:.1f} GiB ({mib} MiB)" if mib >= 1024 else size_label(mib)
    print(f"### A file of {size} sealed and unsealed under `ulimit -v` 512 MiB "
          f"(once, on {r.machine['files']})")
    print()
    print("| step | exit status | peak memory | what it said |")
    print("|---|---|---|---|")
    for step in ("encrypt", "decrypt"):
        if step not in rows:
            print(f"| `mirdcng {step}` | not run | | |")
            continue
        code, rss = (rows[step] + [""])[:2]
        peak = f"{int(rss) / 1024:.1f} MiB" if rss else "—"
        said = ""
        err = os.path.join(r.folder, f"roundtrip_{step}.err")
        if os.path.exists(err):
            with open(err, encoding="utf-8", errors="replace") as f:
                said = f.readline().strip().replace("|", "\\|")
        print(f"| `mirdcng {step}` | {code} | {peak} | {said} |")
    same = rows.get("same", ["no"])[0] == "yes"
    print(f"| what came back is the file | {'yes' if same else 'no'} | | |")
    print()
    r.machine_note()
    label = f"{size} (for 1.9 GiB)" if r.quick else size
    r.goals.append((f"a file of {label} round-trips under `ulimit -v` 512 MiB",
                    "yes" if same else "no (see the table)", same))


def print_gbench(r):
    path = os.path.join(r.folder, "gbench.json")
    if not os.path.exists(path):
        return
    gb = GBench(path)
    print("### In one process, through the exports (mirdcng_bench: median [lowest–highest "
          "repetition])")
    print()
    print("| row | mirdcng | peer | ÷ peer |")
    print("|---|---|---|---|")
    rows = [("4 KiB `cng_77x`, one file per call", "SmallEncrypt", "SmallCopy",
             "read-and-write copy"),
            ("4 KiB `cng_77z`, one file per call", "SmallDecrypt", "SmallCopy",
             "read-and-write copy"),
            ("4 KiB `cng_77x`, one file per call", "SmallEncrypt", "SmallCopySynced",
             "copy through a synced temporary")]
    for label, family, peer_family, peer_label in rows:
        mine, peer = gb.seconds(family), gb.seconds(peer_family)
        if mine is None or peer is None:
            continue
        ratio = mine[1] / peer[1]
        print(f"| {label} | {fmt_spread(*mine)} | {peer_label}: {fmt_spread(*peer)} "
              f"| {ratio:.2f} |")
        if (family, peer_family) == ("SmallEncrypt", "SmallCopy"):
            r.earlier.append(("4 KiB `cng_77x` ≤ 1.3 × copy", f"{ratio:.2f} ×", ratio <= 1.3))
    per_byte = {"FileEncrypt": [], "FileDecrypt": []}
    for mib in gb.sizes("FileEncrypt"):
        for family, aes in (("FileEncrypt", "CeilingAesEncrypt"),
                            ("FileDecrypt", "CeilingAesDecrypt")):
            mine, peer = gb.seconds(family, mib), gb.seconds(aes, mib)
            if mine is None or peer is None:
                continue
            per_byte[family].append(mine[1] / (mib * MIB))
            print(f"| {size_label(mib)} `{'cng_77x' if family == 'FileEncrypt' else 'cng_77z'}`"
                  f" | {fmt_spread(*mine)} | AES alone: {fmt_spread(*peer)} "
                  f"| {mine[1] / peer[1]:.2f} |")
        copy, fresh = gb.seconds("CeilingCopy", mib), gb.seconds("CeilingFreshMemory", mib)
        if copy is not None and fresh is not None:
            # What a whole-file buffer pays once per call, beside what a
            # streaming copy takes in all.
            print(f"| {size_label(mib)} fresh memory, mapped and filled once "
                  f"| {fmt_spread(*fresh)} | streaming file copy: {fmt_spread(*copy)} "
                  f"| {fresh[1] / copy[1]:.2f} |")
    for family, op in (("FileEncrypt", "encrypt"), ("FileDecrypt", "decrypt")):
        values = per_byte[family]
        if len(values) > 1:
            spread = max(values) / min(values)
            r.earlier.append((f"`{op}` time per byte flat within 20 % across "
                              f"{', '.join(size_label(s) for s in gb.sizes(family))}",
                              f"max ÷ min = {spread:.2f}", spread <= 1.2))
    aes_one = gb.seconds("ThreadsAesEncrypt", THREADED, 1)
    aes_two = gb.seconds("ThreadsAesEncrypt", THREADED, 2)
    for family, op in (("ThreadsEncrypt", "encrypt"), ("ThreadsDecrypt", "decrypt")):
        one, two = gb.seconds(family, THREADED, 1), gb.seconds(family, THREADED, 2)
        if one is None or two is None:
            continue
        # Google Benchmark divides the wall time by the iterations of all
        # threads together: the ratio of one to two is the gain in throughput.
        gain = one[1] / two[1]
        machine = (f" (AES alone: {aes_one[1] / aes_two[1]:.2f} ×)"
                   if aes_one and aes_two else "")
        print(f"| {THREADED} MiB `{op}`, two threads on distinct files | "
              f"{fmt_time(two[1])} per file | one thread: {fmt_time(one[1])} | "
              f"{gain:.2f} × the throughput{machine} |")
        r.earlier.append((f"`{op}`: two threads ≥ 1.8 × one", f"{gain:.2f} ×{machine}",
                          gain >= 1.8))
    print()
    r.machine_note()


def print_previous(r):
    """The goal-size medians of the latest earlier run of the same mode."""
    parent = os.path.dirname(os.path.abspath(r.folder))
    here = os.path.basename(os.path.abspath(r.folder))
    earlier = []
    for name in sorted(os.listdir(parent)):
        path = os.path.join(parent, name)
        if name < here and os.path.exists(os.path.join(path, "machine.txt")):
            m = read_machine(path)
            if m.get("mode") == r.machine.get("mode") and m.get("goal_mib") == str(r.goal):
                earlier.append((path, m))
    if not earlier:
        return
    path, m = earlier[-1]
    previous = read_commands(path, [r.goal], r.goal)
    print(f"### The {size_label(r.goal)} medians beside the run before this one "
          f"({m.get('date', '?')})")
    print()
    print("| command | previous run | this run | change |")
    print("|---|---|---|---|")
    worst = 0.0
    for op, peer, _, _ in OPERATIONS:
        now, before = r.commands.get((op, r.goal)), previous.get((op, r.goal))
        if now is None or before is None:
            continue
        for name, label in (("mirdcng", f"mirdcng {op}"), ("openssl", f"openssl {peer}")):
            change = now.median(name) / before.median(name) - 1
            worst = max(worst, abs(change))
            print(f"| `{label}` | {fmt_time(before.median(name))} "
                  f"| {fmt_time(now.median(name))} | {change:+.1%} |")
    print()
    print(f"Largest change: {worst:.1%} "
          f"({'within' if worst <= REPEAT_GOAL else 'beyond'} {REPEAT_GOAL:.0%}).")
    print()


def print_goals(title, goals):
    print(title)
    print()
    print("| goal | measured (median) | |")
    print("|---|---|---|")
    for goal, measured, met in goals:
        print(f"| {goal} | {measured} | {'**met**' if met else '**missed**'} |")
    print()


def main():
    r = Report(sys.argv[1])
    m = r.machine
    print("## Results")
    print()
    if r.quick:
        print(f"**Smoke run (`--quick`): {size_label(r.goal)} and {size_label(r.large)} "
              "stand in for 256 MiB and 1 GiB, and there are three pairs of each. It shows "
              "that every row works; its figures are not to be published or judged.**")
        print()
    print(f"Machine: {m['model']}, {m['cpus']} CPUs, {m['memory']}, Linux {m['kernel']}; "
          f"{m['openssl']}; files on {m['files']} and on {m['disk']}; load average "
          f"{m['load_at_start']} at the start, {m['load']} at the end; {m['date']}, "
          f"{m['seconds']} s in all.")
    print()
    print_ceiling(r)
    print_commands(r)
    print_peak_memory(r)
    print_time_split(r)
    print_other_rows(r)
    print_roundtrip(r)
    print_gbench(r)
    print_previous(r)
    print_goals("### Goals of the streaming rewrite", r.goals)
    print_goals("### Earlier goals", r.earlier)
    r.machine_note()


if __name__ == "__main__":
    main()
