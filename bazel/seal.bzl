"""mirdcng_seal: files sealed reproducibly, each by an action of its own.

    load("@mirdcng_rules//:seal.bzl", "mirdcng_seal")
    mirdcng_seal(
        name = "sealed",
        srcs = glob(["assets/**"]),
        tag = "tag.txt",
    )

seals each file of `srcs` into `<name>/<its path below the package>` in the
package's output folder (`bazel-bin/PACKAGE/sealed/assets/levels/one.txt`),
less `strip_prefix`: names are kept, as the CMake step keeps them.

Each seal is `mirdcng encrypt --reproducible --seal-marked --tag-file TAG -- SRC DST`, whose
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
empty file fails its action: sealed with no tag, it would open as no pipe.
"""

def _relative(ctx, src):
    """The place of `src` below the rule's package, less strip_prefix."""
    package = ctx.label.package
    if ctx.label.workspace_name:
        package = "../" + ctx.label.workspace_name + ("/" + package if package else "")
    base = package + "/" if package else ""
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

def _mirdcng_seal_impl(ctx):
    program, tools = _command(ctx)
    tag = ctx.file.tag
    outputs = []
    for src in ctx.files.srcs:
        if src == tag:
            # Sealed, the tag would be served from the cache as an asset.
            fail("mirdcng_seal: the tag file %s is among the files to seal" % tag.short_path)
        relative = _relative(ctx, src)
        output = ctx.actions.declare_file(ctx.attr.name + "/" + relative)
        args = ctx.actions.args()
        args.add_all(["encrypt", "--reproducible", "--seal-marked", "--tag-file", tag, "--", src, output])
        ctx.actions.run(
            executable = program,
            tools = tools,
            inputs = [src, tag],
            outputs = [output],
            arguments = [args],
            mnemonic = "MirdcngSeal",
            progress_message = "Sealing %s" % relative,
        )
        outputs.append(output)
    # As runfiles too: a program or test that takes the target as `data`
    # finds the sealed files beside it.
    return [DefaultInfo(files = depset(outputs), runfiles = ctx.runfiles(files = outputs))]

mirdcng_seal = rule(
    implementation = _mirdcng_seal_impl,
    attrs = {
        "srcs": attr.label_list(
            allow_files = True,
            mandatory = True,
            doc = "The files to seal, in this package or in its folders",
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
        "command": attr.label(
            default = Label("@mirdcng//:command"),
            allow_files = True,
            cfg = "exec",
            doc = "The command: an executable target, or files of which one is " +
                  "named mirdcng (with the libraries it loads)",
        ),
    },
    doc = "Seals files reproducibly with mirdcng, one action for each.",
)
