"""The mirdcng command of this machine, as a repository that sealing rules use.

    load("@mirdcng//bazel:command.bzl", "mirdcng_command")
    mirdcng_command(name = "mirdcng_installed", prefix = "/opt/mirdcng")

makes `@mirdcng_installed//:command`, which mirdcng_seal runs in place of the
command built from source when the build says so
(--@mirdcng//bazel:command=@mirdcng_installed//:command) or a rule's
`command` names it: the
install's `bin/mirdcng` and the project's libraries beside it (`lib*/`,
multiarch folders included), at the places they have in the install. Those
files are inputs of every seal, so their digests are in each action's key: a
changed command reseals everything, and a remote executor receives the
command with the pipe library where the command's run path ($ORIGIN/../lib)
looks for it. What the command loads from the system (the C++ runtime,
OpenSSL's libcrypto) is not carried: an executor needs them installed, as
any Debian 12 has them with libssl3.

The environment variable MIRDCNG_PREFIX, when set, replaces `prefix` (a
farm's machines that install mirdcng elsewhere, or a test's own install);
changing it makes Bazel look again. The files are linked, not copied, so
that a command installed again over the same prefix is seen at the next
build.
"""

def _is_folder(rctx, path):
    """Whether `path` is a folder, or a link to one. (Bazel 4's paths cannot
    tell: Debian's lib64 holds the dynamic loader, a file named *-linux-*.)"""
    return rctx.execute(["test", "-d", str(path)]).return_code == 0

def _libraries(rctx, root, folder, found):
    """Appends to `found` the paths below `root` of the project's libraries
    in `folder` and in its folders one level down (Debian's multiarch)."""
    directory = root.get_child(folder)
    if not directory.exists:
        return
    for entry in directory.readdir():
        name = entry.basename
        if name.startswith("libmirdutils.so") or name.startswith("libmirdcng.so"):
            found.append(folder + "/" + name)
        elif "-linux-" in name and _is_folder(rctx, entry):
            for inner in entry.readdir():
                if inner.basename.startswith("libmirdutils.so") or inner.basename.startswith("libmirdcng.so"):
                    found.append(folder + "/" + name + "/" + inner.basename)

def _mirdcng_command_impl(rctx):
    prefix = rctx.os.environ.get("MIRDCNG_PREFIX", "") or rctx.attr.prefix
    if not prefix:
        fail("mirdcng_command: no prefix; give `prefix`, or set MIRDCNG_PREFIX " +
             "to the folder mirdcng is installed in (its bin/mirdcng)")
    root = rctx.path(prefix)
    program = rctx.path(prefix + "/bin/mirdcng")
    if not program.exists:
        fail("mirdcng_command: %s does not exist; install mirdcng into %s " % (program, prefix) +
             "(cmake --install BUILD_DIR --prefix %s), or set MIRDCNG_PREFIX" % prefix)
    files = ["bin/mirdcng"]
    rctx.symlink(program, "bin/mirdcng")
    libraries = []
    for folder in ["lib", "lib64", "lib32"]:
        _libraries(rctx, root, folder, libraries)
    for library in libraries:
        rctx.symlink(rctx.path(prefix + "/" + library), library)
    files += libraries
    rctx.file("WORKSPACE", "workspace(name = \"%s\")\n" % rctx.name)
    rctx.file("BUILD.bazel", "\n".join([
        "# mirdcng from %s, made by mirdcng_command." % prefix,
        "filegroup(",
        "    name = \"command\",",
        "    srcs = %s," % repr(files),
        "    visibility = [\"//visibility:public\"],",
        ")",
        "",
    ]))

mirdcng_command = repository_rule(
    implementation = _mirdcng_command_impl,
    attrs = {
        "prefix": attr.string(
            doc = "The folder mirdcng is installed in: bin/mirdcng below it",
        ),
    },
    environ = ["MIRDCNG_PREFIX"],
    local = True,
    configure = True,
    doc = "The mirdcng command installed on this machine, as @NAME//:command.",
)
