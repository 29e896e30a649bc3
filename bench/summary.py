#!/usr/bin/env python3
"""Sets several whole runs of bench/run.sh side by side: for every ratio of
the pair tables and every goal, each run's median, then the median of the
runs with the lowest and highest run.

  bench/summary.py build/bench/runs/<run> [<run> ...]

Reads each run's report.md (bench/report.py writes it) and prints Markdown.
Nothing is re-measured and no run is left out: a goal is met only when the
median of the runs meets it.
"""
import os
import re
import statistics
import sys

NUMBER = re.compile(r"(\d+(?:\.\d+)?)")


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def read_rows(path):
    """Every pair table's ratio (its last column) and every goal, by name."""
    ratios, goals, heading, machine = {}, {}, "", ""
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("Machine:") and not machine:
                machine = line.split(";")[0].removeprefix("Machine:").strip()
            if line.startswith("### "):
                heading = line[4:].strip()
                continue
            if not line.startswith("|") or line.startswith("|---"):
                continue
            row = cells(line)
            if heading.startswith("Goals") and len(row) == 3 and row[0] != "goal":
                goals[row[0]] = (row[1], row[2].strip("*"))
            elif "÷" in row[-1] or row[0] in ("size", "comparison"):
                continue
            elif "alternating pairs" in heading and len(row) == 6:
                ratios[f"{row[0]} {row[1]}"] = row[5]
            elif len(row) == 5 and "÷" in row[0]:
                ratios[row[0]] = row[4]
    return machine, ratios, goals


def first_number(text):
    match = NUMBER.search(text)
    return float(match.group(1)) if match else None


def spread(values):
    numbers = [v for v in values if v is not None]
    if not numbers:
        return ""
    return (f"{statistics.median(numbers):.2f} "
            f"[{min(numbers):.2f}–{max(numbers):.2f}]")


def main(folders):
    runs = [read_rows(os.path.join(f, "report.md")) for f in folders]
    machines = sorted({m for m, _, _ in runs})
    print(f"{len(runs)} runs of `bench/run.sh`: "
          + ", ".join(os.path.basename(f.rstrip("/")) for f in folders))
    print(f"\nMachine: {'; '.join(machines)}\n")
    header = "| | " + " | ".join(f"run {i + 1}" for i in range(len(runs)))
    rule = "|---|" + "---|" * len(runs)
    print(header + " | median [lowest–highest run] |")
    print(rule + "---|")
    for name in runs[0][1]:
        values = [first_number(r[1].get(name, "")) for r in runs]
        shown = [f"{v:.2f}" if v is not None else "" for v in values]
        print(f"| {name} | " + " | ".join(shown) + f" | {spread(values)} |")
    print(f"\n{header} | median [lowest–highest run] | met in |")
    print(rule + "---|---|")
    for name in runs[0][2]:
        measured = [r[2].get(name, ("", ""))[0] for r in runs]
        values = [first_number(m) for m in measured]
        met = sum(1 for r in runs if r[2].get(name, ("", ""))[1] == "met")
        shown = [m.split(" (")[0] for m in measured]
        print(f"| {name} | " + " | ".join(shown) +
              f" | {spread(values)} | {met} of {len(runs)} |")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
