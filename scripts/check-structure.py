#!/usr/bin/env python3
"""The project's own check of its structure, run by CI (scripts/test.sh).

  check-structure.py [--build DIR] [--only includes]

From the sources alone:
  includes     each layer includes only the layers below it (LAYERS): the
               command's calls into the library (tools/library_calls/)
               include fileops/core.h and nothing deeper, and the rest of
               the command their front (library.h) and the platform's;
  system calls the command (tools/) calls no system file function: its
               streams, terminal, pipes and worker I/O go through the
               command's platform (platform/command/);
  sizes        no file of the command over 300 lines, no function anywhere
               outside the tests over 40;
  names        data members are snake_case (a class's with a trailing
               underscore), but the engine's, whose names are its own.
With --build, from a build folder that holds the shared library (the dev
preset's, build/dev): the library is linked again with --gc-sections and
must lose no function of its own, so that it holds only what hosts reach.

Prints each finding as FILE:LINE: what, and exits 1 when there is one.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Each layer, by the folder its files lie in (the longest prefix wins), and
# the folders and headers it may include. Folders not named here (tests,
# fuzz, bench, examples) may include anything.
PUBLIC = ("mirdcng/", "mirdutils/")
LIBRARY_PLATFORM = ("platform/cng/", "platform/files/", "platform/memory/",
                    "platform/system/", "platform/outcome.h")
LAYERS = {
    "platform/": LIBRARY_PLATFORM + ("platform/testing/",),
    "platform/command/": LIBRARY_PLATFORM + ("platform/command/",),
    "engine/": ("engine/",) + LIBRARY_PLATFORM + PUBLIC,
    "fileops/": ("fileops/", "engine/") + LIBRARY_PLATFORM + PUBLIC,
    "pipe/": ("pipe/", "fileops/", "engine/") + LIBRARY_PLATFORM + PUBLIC,
    "exports/": ("exports/", "pipe/", "fileops/", "engine/") + LIBRARY_PLATFORM + PUBLIC,
    "mirdutils/": ("mirdutils/",) + PUBLIC,
    "include/": PUBLIC,
    "tools/library_calls/": ("tools/library_calls/", "fileops/core.h",
                             "platform/command/") + PUBLIC,
    "tools/": ("tools/", "platform/") + PUBLIC,
}
# What tools/ may include of tools/library_calls/: its front alone.
COMMAND_FRONT = "tools/library_calls/library.h"

# System file functions (POSIX, the C library's streams, Windows) that only
# the platform layers call.
SYSTEM_CALLS = re.compile(
    r"(?<![\w.>:])(?:::|std::)?("
    r"open|openat|read|write|pread|pwrite|preadv|close|dup|dup2|fcntl|ioctl|isatty|"
    r"fstat|stat|lstat|fstatat|statx|unlink|unlinkat|rename|renameat|mkdir|"
    r"fdopen|fileno|fsync|fdatasync|_open|_dup|_dup2|_close|_fdopen|_setmode|"
    r"_isatty|_fileno|_write|_read|CreateFile\w*|ReadFile|WriteFile|GetStdHandle|"
    r"GetConsole\w*|GetFileType|fopen|freopen|fread|fwrite|fflush|fclose|fgetc|"
    r"getc|getchar|fgets|fputs|fputc|putc|fprintf|printf|vfprintf|puts|putchar|"
    r"setvbuf|tmpfile|pipe|rewind|fseek|ftell|ferror|clearerr|feof"
    r")\s*\(")

CNG_FIELDS = {"algorithm", "key", "cipherLength", "plainLength", "resultLength",
              "keyObjectLength", "blockLength", "cipherText", "plainText",
              "keyObject", "iv", "ivCopy", "tag"}

SOURCE_FOLDERS = ("engine", "fileops", "pipe", "exports", "platform", "mirdutils",
                  "include", "tools")


def sources():
    """The sources of SOURCE_FOLDERS, by walking them: a source package or a
    copy of the tree has no git to ask."""
    found = []
    for folder in SOURCE_FOLDERS:
        for parent, _, names in os.walk(os.path.join(ROOT, folder)):
            found += [os.path.relpath(os.path.join(parent, name), ROOT)
                      for name in names if name.endswith((".cc", ".h"))]
    return sorted(found)


def stripped(text):
    """The text with comments and string literals blanked, lines kept."""
    out, at, n = [], 0, len(text)
    while at < n:
        if text.startswith("//", at):
            end = text.find("\n", at)
            end = n if end < 0 else end
        elif text.startswith("/*", at):
            end = text.find("*/", at + 2)
            end = n if end < 0 else end + 2
        elif text.startswith('R"', at):
            delimiter = re.match(r'R"([^(]*)\(', text[at:]).group(1)
            end = text.find(")" + delimiter + '"', at)
            end = n if end < 0 else end + len(delimiter) + 2
        elif text[at] in "\"'":
            end = at + 1
            while end < n and text[end] != text[at]:
                end += 2 if text[end] == "\\" else 1
            end += 1
        else:
            out.append(text[at])
            at += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[at:end]))
        at = end
    return "".join(out)


def layer_of(path):
    found = None
    for prefix in LAYERS:
        if path.startswith(prefix) and (found is None or len(prefix) > len(found)):
            found = prefix
    return found


def check_includes(path, text, findings):
    layer = layer_of(path)
    if layer is None:
        return
    for number, line in enumerate(text.splitlines(), 1):
        match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
        if not match:
            continue
        included = match.group(1)
        allowed = LAYERS[layer]
        if layer == "tools/" and included.startswith("tools/library_calls/"):
            ok = included == COMMAND_FRONT
        elif layer == "platform/" and included.startswith("platform/command/"):
            ok = False
        else:
            ok = included.startswith(allowed)
        if not ok:
            findings.append(f"{path}:{number}: {layer} includes {included}")


def check_system_calls(path, code, findings):
    if not path.startswith("tools/"):
        return
    for number, line in enumerate(code.splitlines(), 1):
        match = SYSTEM_CALLS.search(line)
        if match:
            findings.append(f"{path}:{number}: the command calls {match.group(1)}")


def function_lengths(code):
    """(first line, lines) of each outermost function body in `code`."""
    found, stack = [], []
    for match in re.finditer(r"[{}]", code):
        at = match.start()
        if code[at] == "}":
            if stack:
                kind, line = stack.pop()
                if kind == "function":
                    found.append((line, code.count("\n", 0, at) - line))
            continue
        head = code[max(0, at - 300):at].rstrip()
        inside = any(kind == "function" for kind, _ in stack)
        is_function = (
            re.search(r"\)\s*(const|noexcept|override|final|mutable|&|&&|\s|"
                      r"->\s*[\w:<>,\s*&]+|noexcept\([^)]*\))*$", head)
            and not re.search(r"\b(if|for|while|switch|catch)\s*\([^;{}]*\)\s*$", head)
        ) or re.search(r"\)\s*:\s*[^;{}]*$", head)
        stack.append(("function" if is_function and not inside else "block",
                      code.count("\n", 0, at) + 1))
    return found


def check_sizes(path, text, code, findings):
    lines = text.count("\n")
    if path.startswith("tools/") and lines > 300:
        findings.append(f"{path}:1: {lines} lines, over the command's 300")
    for line, length in function_lengths(code):
        if length > 40:
            findings.append(f"{path}:{line}: a function of {length} lines, over 40")


MEMBER = re.compile(r"^\s+(?:static\s+|mutable\s+|const\s+)*[\w:<>,\s*&]+?[\s*&]"
                    r"([A-Za-z_]\w*)\s*(?:=[^=][^;]*|\{[^}]*\})?;\s*$")


def check_names(path, code, findings):
    if path in ("platform/cng/cng.h", "platform/files/windows_files.h"):
        return  # the system's own structures, as its headers name them
    depth_of_class = []
    depth = 0
    for number, line in enumerate(code.splitlines(), 1):
        opens_class = re.match(r"\s*(class|struct)\s+\w+[^;]*$", line)
        if opens_class and "{" in line:
            depth_of_class.append(depth + 1)
        depth += line.count("{") - line.count("}")
        while depth_of_class and depth < depth_of_class[-1]:
            depth_of_class.pop()
        if not depth_of_class or depth != depth_of_class[-1] or "(" in line:
            continue
        if re.match(r"\s*(enum|using|friend|struct|class|typedef|return|static_assert)\b",
                    line):
            continue
        match = MEMBER.match(line)
        if not match:
            continue
        name = match.group(1)
        if name in CNG_FIELDS and path.startswith("engine/cng_manager"):
            continue
        if name.startswith("k") and name[1:2].isupper():
            continue  # a constant
        if not re.fullmatch(r"[a-z][a-z0-9_]*", name):
            findings.append(f"{path}:{number}: member {name} is not snake_case")


def check_reach(build, findings):
    """The shared library, linked again with --gc-sections, loses nothing."""
    target = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"],
                            capture_output=True, text=True, check=True).stdout
    library = next((t.split(":")[0] for t in target.splitlines()
                    if re.search(r"exports/libmirdcng\.so\.\d+\.\d+\.\d+:", t)), None)
    if library is None:
        findings.append(f"{build}: no shared library to link again")
        return
    commands = subprocess.run(["ninja", "-C", build, "-t", "commands", library],
                              capture_output=True, text=True, check=True).stdout
    link = commands.strip().splitlines()[-1].strip()
    link = re.sub(r"^:\s*&&\s*", "", link).split(" && ")[0]
    with tempfile.TemporaryDirectory() as scratch:
        relinked = re.sub(r"-o \S+", f"-o {scratch}/relinked.so", link, count=1)
        done = subprocess.run(
            relinked + " -Wl,--gc-sections -Wl,--print-gc-sections",
            shell=True, cwd=build, capture_output=True, text=True)
    if done.returncode != 0:
        findings.append(f"{build}: the library could not be linked again: {done.stderr}")
        return
    strong = {}  # file -> its strong definitions: weak ones are inline copies
    for line in done.stderr.splitlines():
        removed = re.search(r"removing unused section '\.text\.([^']*mirdcng[^']*)' "
                            r"in file '([^']*)'", line)
        if not removed:
            continue
        symbol, where = removed.groups()
        if where not in strong:
            strong[where] = StrongDefinitions(build, where)
        if symbol in strong[where]:
            demangled = subprocess.run(["c++filt", symbol], capture_output=True,
                                       text=True).stdout.strip()
            findings.append(f"{where}: the library carries {demangled}, "
                            "which no host reaches")


def StrongDefinitions(build, where):
    """The functions `where` (an object, or "archive(member)") defines strongly."""
    member = re.fullmatch(r"(.*)\((.*)\)", where)
    path = member.group(1) if member else where
    listed = subprocess.run(["nm", "-A", path], cwd=build, capture_output=True,
                            text=True).stdout
    names = set()
    for line in listed.splitlines():
        fields = line.rsplit(" ", 2)
        if len(fields) != 3 or fields[1] not in ("T", "t"):
            continue
        if member and f":{member.group(2)}:" not in fields[0]:
            continue
        names.add(fields[2])
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", help="a build folder holding the shared library")
    parser.add_argument("--only", choices=["includes"],
                        help="check the layers' includes alone (as every build does)")
    arguments = parser.parse_args()
    findings = []
    for path in sources():
        with open(os.path.join(ROOT, path), encoding="utf-8") as source:
            text = source.read()
        check_includes(path, text, findings)
        if arguments.only:
            continue
        code = stripped(text)
        check_system_calls(path, code, findings)
        check_sizes(path, text, code, findings)
        check_names(path, code, findings)
    if arguments.build:
        check_reach(arguments.build, findings)
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
