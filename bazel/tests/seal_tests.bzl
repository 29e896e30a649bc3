"""Analysis tests of mirdcng_seal: what it declares, never what it runs."""

load("@bazel_skylib//lib:unittest.bzl", "analysistest", "asserts", "unittest")
load("//bazel:seal.bzl", "mirdcng_seal")

def _below_package(env, file):
    """The path of `file` below the test's package in its output root."""
    label = env.ctx.label
    package = label.package
    if label.workspace_name:
        package = "../%s/%s" % (label.workspace_name, package)
    asserts.true(env, file.short_path.startswith(package + "/"), file.short_path)
    return file.short_path[len(package) + 1:]

def _written(actions, argument):
    """What the action that writes the argument file `@PATH` writes."""
    return [a.content for a in actions if ["@" + f.path for f in a.outputs.to_list()] == [argument]]

def _outputs_test_impl(ctx):
    env = analysistest.begin(ctx)
    files = analysistest.target_under_test(env)[DefaultInfo].files.to_list()
    asserts.equals(
        env,
        ["sealed/levels/two.txt", "sealed/one.txt"],
        sorted([_below_package(env, f) for f in files]),
    )
    for file in files:
        asserts.false(env, file.is_source, "%s is a source" % file.path)
    return analysistest.end(env)

outputs_test = analysistest.make(_outputs_test_impl)

def _seal_actions(env):
    return [a for a in analysistest.target_actions(env) if a.mnemonic == "MirdcngSeal"]

def _worker_test_impl(ctx):
    env = analysistest.begin(ctx)
    actions = analysistest.target_actions(env)
    seals = [a for a in actions if a.mnemonic == "MirdcngSeal"]
    asserts.equals(env, 2, len(seals))
    for action in seals:
        # The argument file alone: a worker's requests carry it expanded,
        # and one worker serves every seal (nothing else is in its key).
        asserts.equals(env, 2, len(action.argv), "the command and its argument file")
        inputs = action.inputs.to_list()
        line = [f for f in inputs if "@" + f.path == action.argv[-1]]
        asserts.equals(env, 1, len(line), "the argument file is an input")
        tag = [f.path for f in inputs if f.is_source and f.basename == "tag.txt"]
        src = [f.path for f in inputs if f.is_source and f.basename != "tag.txt"]
        want = ["encrypt", "--reproducible", "--seal-marked", "--new-time", "--copy-empty", "--tag-file"] + tag + ["--"] + src
        want += [f.path for f in action.outputs.to_list()]
        asserts.equals(env, ["\n".join(want) + "\n"], _written(actions, action.argv[-1]))
    return analysistest.end(env)

worker_test = analysistest.make(_worker_test_impl)

# Three files, two in one folder, in batches of ten: an action for the files
# below each folder, which declares their outputs at their places and seals
# the files its list of names holds below that folder.
def _batch_test_impl(ctx):
    env = analysistest.begin(ctx)
    actions = analysistest.target_actions(env)
    seals = [a for a in actions if a.mnemonic == "MirdcngSeal"]
    asserts.equals(env, 2, len(seals), "an action for the files of each folder")
    seal = [a for a in seals if len(a.outputs.to_list()) == 2]
    asserts.equals(env, 1, len(seal), "both files of one folder in one batch")
    outputs = seal[0].outputs.to_list()
    asserts.equals(env, ["batch/levels/three.txt", "batch/levels/two.txt"],
                   sorted([_below_package(env, f) for f in outputs]))
    inputs = seal[0].inputs.to_list()
    names = [f for f in inputs if "/batch.names/batch-" in f.short_path]
    asserts.equals(env, 1, len(names), "the batch's names are an input")
    asserts.equals(env, ["three.txt\ntwo.txt\n"],
                   [a.content for a in actions if names[0] in a.outputs.to_list()])
    tag = [f.path for f in inputs if f.basename == "tag.txt"]
    folder = outputs[0].path[:outputs[0].path.rindex("/")]
    base = [f.path for f in inputs if f.basename == "two.txt"][0][:-len("/two.txt")]
    want = ["encrypt", "--reproducible", "--seal-marked", "--new-time", "--copy-empty", "--tag-file"]
    want += tag + ["-q", "--force", "-o", folder, "--files-from", names[0].path, "--relative-to", base]
    asserts.equals(env, ["\n".join(want) + "\n"], _written(actions, seal[0].argv[-1]))
    return analysistest.end(env)

batch_test = analysistest.make(_batch_test_impl)

def _folder_test_impl(ctx):
    env = analysistest.begin(ctx)
    files = analysistest.target_under_test(env)[DefaultInfo].files.to_list()
    asserts.equals(env, ["folder/generated"], [_below_package(env, f) for f in files])
    asserts.true(env, files[0].is_directory, "a folder is sealed into a folder")
    actions = analysistest.target_actions(env)
    seal = [a for a in actions if a.mnemonic == "MirdcngSeal"][0]
    inputs = seal.inputs.to_list()
    tag = [f.path for f in inputs if f.basename == "tag.txt"]
    src = [f.path for f in inputs if f.is_directory]
    names = [f.path for f in inputs if f.short_path.endswith("/folder.names/generated")]
    want = ["encrypt", "--reproducible", "--seal-marked", "--new-time", "--copy-empty", "--tag-file"] + tag
    want += ["-q", "-o", files[0].path, "--files-from"] + names + ["--relative-to"] + src
    asserts.equals(env, ["\n".join(want) + "\n"], _written(actions, seal.argv[-1]))
    asserts.equals(env, 1, len(names), "the folder's names are an input")
    return analysistest.end(env)

folder_test = analysistest.make(_folder_test_impl)

# A generated folder X and an asset X.names in one rule: each seal has its
# own argument file, and the folder's list of names is neither of them.
def _folder_beside_names_test_impl(ctx):
    env = analysistest.begin(ctx)
    actions = analysistest.target_actions(env)
    seals = [a for a in actions if a.mnemonic == "MirdcngSeal"]
    asserts.equals(env, 2, len(seals))
    arguments = sorted([a.argv[-1] for a in seals])
    asserts.equals(env, 2, len(depset(arguments).to_list()), "one argument file each")
    written = [f for a in actions if a.mnemonic != "MirdcngSeal" for f in a.outputs.to_list()]
    lists = [f for f in written if "@" + f.path not in arguments]
    asserts.equals(env, 1, len(lists), "the folder's list of names, beside the argument files")
    asserts.true(env, lists[0].short_path.endswith("/folder_beside_names.names/generated"), lists[0].short_path)
    readers = [a for a in seals if lists[0] in a.inputs.to_list()]
    asserts.equals(env, 1, len(readers), "one seal reads the list")
    outputs = sorted([_below_package(env, f) for a in seals for f in a.outputs.to_list()])
    asserts.equals(env, ["folder_beside_names/generated", "folder_beside_names/generated.names"], outputs)
    return analysistest.end(env)

folder_beside_names_test = analysistest.make(_folder_beside_names_test_impl)

def _refused_test_impl(ctx):
    env = analysistest.begin(ctx)
    for message in ctx.attr.messages:
        asserts.expect_failure(env, message)
    return analysistest.end(env)

refused_test = analysistest.make(
    _refused_test_impl,
    expect_failure = True,
    attrs = {"messages": attr.string_list(doc = "Parts of the failure's message")},
)

def _generated_folder_impl(ctx):
    folder = ctx.actions.declare_directory(ctx.attr.name)
    ctx.actions.run_shell(
        outputs = [folder],
        command = 'printf "generated\\n" >"$1/file.txt"',
        arguments = [folder.path],
    )
    return [DefaultInfo(files = depset([folder]))]

generated_folder = rule(implementation = _generated_folder_impl)

def seal_test_suite(name):
    """The tests, and the targets they analyse (built by no wildcard)."""
    mirdcng_seal(
        name = "sealed",
        srcs = ["assets/one.txt", "assets/levels/two.txt"],
        strip_prefix = "assets",
        tag = "tag.txt",
        tags = ["manual"],
    )
    mirdcng_seal(
        name = "batch",
        srcs = ["assets/one.txt", "assets/levels/two.txt", "assets/levels/three.txt"],
        strip_prefix = "assets",
        tag = "tag.txt",
        batch = 10,
        tags = ["manual"],
    )
    generated_folder(name = "generated", tags = ["manual"])
    mirdcng_seal(name = "folder", srcs = [":generated"], tag = "tag.txt", tags = ["manual"])
    mirdcng_seal(
        name = "wrong_strip_prefix",
        srcs = ["assets/levels/two.txt", "assets/one.txt"],
        strip_prefix = "assets/levels",
        tag = "tag.txt",
        tags = ["manual"],
    )
    mirdcng_seal(name = "tag_sealed", srcs = ["assets/one.txt", "tag.txt"], tag = "tag.txt", tags = ["manual"])
    mirdcng_seal(
        name = "folder_beside_names",
        srcs = [":generated", "generated.names"],
        tag = "tag.txt",
        tags = ["manual"],
    )
    mirdcng_seal(
        name = "other_package",
        srcs = ["assets/one.txt", "//bazel:seal.bzl"],
        tag = "tag.txt",
        tags = ["manual"],
    )
    outputs_test(name = "outputs_test", target_under_test = ":sealed")
    worker_test(name = "worker_test", target_under_test = ":sealed")
    batch_test(name = "batch_test", target_under_test = ":batch")
    folder_test(name = "folder_test", target_under_test = ":folder")
    folder_beside_names_test(name = "folder_beside_names_test", target_under_test = ":folder_beside_names")
    refused_test(
        name = "wrong_strip_prefix_test",
        target_under_test = ":wrong_strip_prefix",
        messages = ["assets/one.txt is not below assets/levels of package bazel/tests"],
    )
    refused_test(
        name = "tag_among_srcs_test",
        target_under_test = ":tag_sealed",
        messages = ["bazel/tests/tag.txt is among the files to seal"],
    )
    refused_test(
        name = "other_package_test",
        target_under_test = ":other_package",
        messages = [
            "//bazel:seal.bzl is outside the folder of package ",
            "//bazel/tests, and each output keeps its file's path below that folder",
        ],
    )
    native.test_suite(
        name = name,
        tests = [
            ":outputs_test",
            ":worker_test",
            ":batch_test",
            ":folder_test",
            ":folder_beside_names_test",
            ":other_package_test",
            ":wrong_strip_prefix_test",
            ":tag_among_srcs_test",
        ],
    )
