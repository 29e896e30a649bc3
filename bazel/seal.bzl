"""mirdcng_seal: files sealed reproducibly, each by an action of its own.

    load("@mirdcng//bazel:seal.bzl", "mirdcng_seal")
    mirdcng_seal(
        name = "sealed",
        srcs = glob(["assets/**"]),
        tag = "tag.txt",
    )

seals each file of `srcs` into `<name>/<its path below the package>` in the
package's output folder (`bazel-bin/PACKAGE/sealed/assets/levels/one.txt`),
less `strip_prefix`: names are kept, as the CMake step keeps them. A
generated folder (a rule's declare_directory) is sealed into a folder of
the same name, each of its files as a file of its own would be.

Each seal is `mirdcng encrypt --reproducible --seal-marked --new-time --tag-file TAG -- SRC DST`
(for a folder `... -q -o DST --files-from NAMES --relative-to SRC`), whose
IV is derived from the file and the tag, so the same inputs give the same
bytes on every machine: the action is deterministic, and a disk cache, a
remote cache or a remote executor may serve its output to every build. Its
inputs are the file, the tag file and the command with its libraries,
nothing else (no environment: MIRDCNG_TAG of whoever runs Bazel never
reaches it), so a changed file reseals that file alone, and a changed tag or
command reseals every file.

The tag reaches the command only as the tag file's path: its bytes are on no
command line and in no environment, and the action's key holds the file's
digest, never its content. A cache stores the keys and the sealed outputs;
the tag and the plaintext files are inputs, which no cache is sent (a remote
executor is: it must read them to seal).

There is no random IV: a seal under a fresh IV is still served from a cache
by its inputs, but it holds different bytes on every machine that runs it,
so whatever depends on the sealed files misses the cache after each run of
it, and two clean builds differ. An empty tag file means no tag, and then an
empty file is copied as it is: sealed with no tag, it would open as no pipe.

The command is built from this repository's sources (//tools:mirdcng, in
the exec configuration) unless the flag //bazel:command or the rule's
`command` names another. It runs each seal as a persistent worker of
Bazel's (one process serving many seals, outputs the same bytes as a
process of each) or, where workers are not used (remote execution,
--strategy=MirdcngSeal=sandboxed), as a process of its own.
"""

def _relative(ctx, src):
    """The place of `src` below the rule's package, less strip_prefix."""
    package = ctx.label.package
    if ctx.label.workspace_name:
        package = "../" + ctx.label.workspace_name + ("/" + package if package else "")
    base = package + "/" if package else ""
    if not src.short_path.startswith(base) or src.owner.workspace_name != ctx.label.workspace_name:
        # Each output keeps its file's path below the package's folder, which
        # a file of another package (but one below it) or repository has not.
        fail(("mirdcng_seal: %s is outside the folder of package %s, and each output " +
              "keeps its file's path below that folder; seal it with a mirdcng_seal " +
              "in its own package (or in one above it)") %
             (src.owner, ("@" + ctx.label.workspace_name if ctx.label.workspace_name else "") +
                         "//" + ctx.label.package))
    strip = ctx.attr.strip_prefix.strip("/")
    if strip:
        base += strip + "/"
    if not src.short_path.startswith(base):
        fail("mirdcng_seal: %s is not below %s of package %s" %
             (src.short_path, strip or "the folder", ctx.label.package or "//"))
    return src.short_path[len(base):]

def _command(ctx):
    """The command's executable and what the action needs to run it."""
    target = ctx.attr.command
    files_to_run = target[DefaultInfo].files_to_run
    if files_to_run and files_to_run.executable:
        return files_to_run.executable, [files_to_run]
    programs = [f for f in ctx.files.command if f.basename in ["mirdcng", "mirdcng.exe"]]
    if len(programs) != 1:
        fail("mirdcng_seal: command %s is no executable target and holds %d files named mirdcng" %
             (target.label, len(programs)))
    return programs[0], ctx.files.command

# Each seal may be served by a persistent worker of the command's (the
# protocol's binary form, which needs no flag of Bazel's), or run as a
# process of its own: `mirdcng @FILE`, its command line in FILE, one
# argument a line. The files are written beside the outputs' folder
# (NAME.args/, and a generated folder's list of names in NAME.names/), not
# in it.
WORKER_REQUIREMENTS = {
    "supports-workers": "1",
    "requires-worker-protocol": "proto",
}

def _tree_relative(file):
    return file.tree_relative_path

def _folder_names(ctx, src, relative):
    """A file of the names of the folder `src`'s files, one a line, below it
    (written once the folder is made). It is NAME.names/FOLDER, where no
    asset's file goes: beside the argument files, an asset FOLDER.names would
    have its own there."""
    names = ctx.actions.declare_file(ctx.attr.name + ".names/" + relative)
    listed = ctx.actions.args()
    listed.set_param_file_format("multiline")
    listed.add_all([src], map_each = _tree_relative)
    ctx.actions.write(names, listed)
    return names

def _seal_arguments(ctx, tag, src, output, names):
    """The command line of one seal: a file into a file, or a generated
    folder into a folder. A folder's files are named in a list rather than
    walked, as a sandbox gives each of them as a link, which a walk does not
    follow; each is sealed at its place below the output folder."""
    args = ctx.actions.args()
    args.set_param_file_format("multiline")
    # --new-time: Bazel tells an output that changed by its time and size;
    # a seal stamped with its source's time, as the command stamps it
    # otherwise, and as long as the last one would pass for it.
    # --copy-empty: an empty file with no tag is copied as it is, as a
    # folder's (-o) would be; sealed, it would open as no pipe.
    args.add_all(["encrypt", "--reproducible", "--seal-marked", "--new-time", "--copy-empty"])
    args.add_all(["--tag-file", tag.path])
    # Paths, not files: Args would expand a folder into its files.
    if names:
        args.add_all(["-q", "-o", output.path, "--files-from", names.path])
        args.add_all(["--relative-to", src.path])
    else:
        args.add_all(["--", src.path, output.path])
    return args

def _seal(ctx, command, tag, src, relative):
    """Declares the output of `src` and the action that seals it into it."""
    path = ctx.attr.name + "/" + relative
    output = ctx.actions.declare_directory(path) if src.is_directory else ctx.actions.declare_file(path)
    names = _folder_names(ctx, src, relative) if src.is_directory else None
    line = ctx.actions.declare_file(ctx.attr.name + ".args/" + relative)
    ctx.actions.write(line, _seal_arguments(ctx, tag, src, output, names))
    ctx.actions.run(
        executable = command[0],
        tools = command[1],
        inputs = [src, tag, line] + ([names] if names else []),
        outputs = [output],
        arguments = ["@" + line.path],
        mnemonic = "MirdcngSeal",
        progress_message = "Sealing %s" % relative,
        execution_requirements = WORKER_REQUIREMENTS,
    )
    return output

def _batch_arguments(ctx, tag, base, folder, names):
    """The command line of a batch: the files `names` lists, below `base`,
    each sealed at its place below `folder`, the rule's output folder."""
    args = ctx.actions.args()
    args.set_param_file_format("multiline")
    args.add_all(["encrypt", "--reproducible", "--seal-marked", "--new-time", "--copy-empty"])
    args.add_all(["--tag-file", tag.path, "-q", "--force", "-o", folder])
    args.add_all(["--files-from", names.path, "--relative-to", base])
    return args

def _head(relative):
    """The first folder of `relative`, empty for a file with none."""
    return relative.split("/")[0] if "/" in relative else ""

def _below_head(path, relative):
    """`path`, which ends in `relative`, up to the end of `relative`'s head,
    without a final separator: "." for none."""
    head = _head(relative)
    kept = path[:len(path) - len(relative)] + head
    return kept.rstrip("/") or "."

def _seal_batch(ctx, command, tag, number, batch):
    """Declares the outputs of `batch`, pairs of a file and its place, which
    lie below one folder (the head of their places), and the action that
    seals them all. The names listed go from that folder on: the folders
    above it may be links into the workspace (as an exec root's top folders
    are), which a list's names may not lead through."""
    outputs = [ctx.actions.declare_file(ctx.attr.name + "/" + relative) for _, relative in batch]
    src, relative = batch[0]
    skip = len(_head(relative)) + 1 if _head(relative) else 0
    names = ctx.actions.declare_file("%s.names/batch-%d" % (ctx.attr.name, number))
    ctx.actions.write(names, "".join([place[skip:] + "\n" for _, place in batch]))
    line = ctx.actions.declare_file("%s.args/batch-%d" % (ctx.attr.name, number))
    base = _below_head(src.path, relative)
    folder = _below_head(outputs[0].path, relative)
    ctx.actions.write(line, _batch_arguments(ctx, tag, base, folder, names))
    ctx.actions.run(
        executable = command[0],
        tools = command[1],
        inputs = [s for s, _ in batch] + [tag, line, names],
        outputs = outputs,
        arguments = ["@" + line.path],
        mnemonic = "MirdcngSeal",
        progress_message = "Sealing %d files from %s" % (len(batch), relative),
        execution_requirements = WORKER_REQUIREMENTS,
    )
    return outputs

def _place(pair):
    return pair[1]

def _batches(files, size):
    """`files`, pairs of a file and its place, in batches of `size` at most,
    the files of a batch below one folder: the same root (sources, or a
    generated file's) and the same head of their places."""
    by_folder = {}
    for src, relative in sorted(files, key = _place):
        by_folder.setdefault((src.root.path, _head(relative)), []).append((src, relative))
    batches = []
    for folder in sorted(by_folder):
        pairs = by_folder[folder]
        batches += [pairs[at:at + size] for at in range(0, len(pairs), size)]
    return batches

def _mirdcng_seal_impl(ctx):
    command = _command(ctx)
    tag = ctx.file.tag
    if ctx.attr.batch < 1:
        fail("mirdcng_seal: batch must be 1 or more, not %d" % ctx.attr.batch)
    outputs = []
    batched = []
    for src in ctx.files.srcs:
        if src == tag:
            # Sealed, the tag would be served from the cache as an asset.
            fail("mirdcng_seal: the tag file %s is among the files to seal" % tag.short_path)
        if ctx.attr.batch > 1 and not src.is_directory:
            batched.append((src, _relative(ctx, src)))
        else:
            outputs.append(_seal(ctx, command, tag, src, _relative(ctx, src)))
    for number, batch in enumerate(_batches(batched, ctx.attr.batch)):
        outputs += _seal_batch(ctx, command, tag, number, batch)
    # As runfiles too: a program or test that takes the target as `data`
    # finds the sealed files beside it.
    return [DefaultInfo(files = depset(outputs), runfiles = ctx.runfiles(files = outputs))]

mirdcng_seal = rule(
    implementation = _mirdcng_seal_impl,
    attrs = {
        "srcs": attr.label_list(
            allow_files = True,
            mandatory = True,
            doc = "The files to seal, in this package or in its folders " +
                  "(another package's are refused: their outputs would have no path)",
        ),
        "tag": attr.label(
            allow_single_file = True,
            mandatory = True,
            doc = "The tag's file (--tag-file): its content, less one final " +
                  "line ending; empty: no tag",
        ),
        "strip_prefix": attr.string(
            doc = "A folder of the package that the outputs' paths start below",
        ),
        "batch": attr.int(
            default = 1,
            doc = "How many files one action seals: 1, an action each, so " +
                  "that a changed file reseals alone; more, fewer actions, " +
                  "each of which reseals its whole batch when one of its " +
                  "files changes (a generated folder is one action either way)",
        ),
        "command": attr.label(
            default = Label("//bazel:command"),
            allow_files = True,
            cfg = "exec",
            doc = "The command: an executable target, or files of which one is " +
                  "named mirdcng (with the libraries it loads); by default " +
                  "//bazel:command, the command built from source",
        ),
    },
    doc = "Seals files reproducibly with mirdcng, one action for each.",
)
