"""copied_folder: a folder made at build time, as an unpacked archive or a
generator's output is (a declare_directory), for mirdcng_seal to seal."""

def _copied_folder_impl(ctx):
    folder = ctx.actions.declare_directory(ctx.attr.name)
    ctx.actions.run_shell(
        inputs = ctx.files.srcs,
        outputs = [folder],
        command = 'into=$1; shift; cp -- "$@" "$into/"',
        arguments = [folder.path] + [f.path for f in ctx.files.srcs],
        mnemonic = "CopiedFolder",
    )
    return [DefaultInfo(files = depset([folder]))]

copied_folder = rule(
    implementation = _copied_folder_impl,
    attrs = {"srcs": attr.label_list(allow_files = True)},
)
