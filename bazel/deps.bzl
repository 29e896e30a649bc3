"""What a workspace that builds mirdcng from its sources declares.

    local_repository(name = "mirdcng", path = "third_party/mirdcng")
    load("@mirdcng//bazel:deps.bzl", "mirdcng_dependencies")
    mirdcng_dependencies()

declares, unless the workspace has them already: `mirdcng_system`, the
system's headers and libraries that mirdcng is built with (OpenSSL 3's
libcrypto, CLI11, nlohmann/json: libssl-dev, libcli11-dev,
nlohmann-json3-dev); `bazel_skylib` from Debian's bazel-skylib, which only
the rule's own tests load; and `rules_cc`, which Bazel's C++ toolchain loads
its rules from: Bazel's own rules under that name, since the rules_cc that
Debian packages (0.0.4) needs a later Bazel than Debian's (4.2.3) and the
one Bazel would download is not there offline.
"""

load("@bazel_tools//tools/build_defs/repo:utils.bzl", "maybe")

def _header_folder(rctx, folder, name):
    """Links the system's header folder `name` into include/."""
    source = folder.get_child(name)
    if not source.exists:
        fail("mirdcng_system: %s is missing; install %s" % (source, {
            "CLI": "libcli11-dev",
            "nlohmann": "nlohmann-json3-dev",
        }[name]))
    rctx.symlink(source, "include/" + name)

def _multiarch(rctx):
    """The Debian multiarch triplet of the compiler Bazel builds with (its
    own folders below include/ and lib/), or "" where it has none."""
    if rctx.attr.multiarch != "auto":
        return rctx.attr.multiarch
    compiler = rctx.os.environ.get("CC", "") or "gcc"
    result = rctx.execute([compiler, "-print-multiarch"])
    if result.return_code != 0:
        fail("mirdcng_system: `%s -print-multiarch` failed (%s); give `multiarch`" %
             (compiler, result.stderr.strip()))
    return result.stdout.strip()

def _openssl_headers(rctx, folder, multiarch):
    """Links OpenSSL's headers into include/openssl: the common ones and the
    host's own (configuration.h, in its multiarch folder), as one folder.
    Another architecture's folder beside it is never looked at."""
    common = folder.get_child("openssl")
    if not common.get_child("evp.h").exists:
        fail("mirdcng_system: %s/evp.h is missing; install libssl-dev" % common)
    folders = [common]
    if multiarch and folder.get_child(multiarch).get_child("openssl").exists:
        folders.append(folder.get_child(multiarch).get_child("openssl"))
    for source in folders:
        for header in source.readdir():
            rctx.symlink(header, "include/openssl/" + header.basename)

def _libcrypto(rctx, multiarch):
    """Links the system's libcrypto.so (the name the linker takes) into lib/:
    the first of each library folder's own, then its host's multiarch one."""
    for folder in rctx.attr.library_dirs:
        directory = rctx.path(folder)
        candidates = [directory] + ([directory.get_child(multiarch)] if multiarch else [])
        for candidate in candidates:
            library = candidate.get_child("libcrypto.so")
            if library.exists:
                rctx.symlink(library, "lib/libcrypto.so")
                return
    fail("mirdcng_system: no libcrypto.so in %s (multiarch folder %s); install libssl-dev" %
         (", ".join(rctx.attr.library_dirs), multiarch or "none"))

def _mirdcng_system_impl(rctx):
    include = rctx.path(rctx.attr.include_dir)
    multiarch = _multiarch(rctx)
    _header_folder(rctx, include, "CLI")
    _header_folder(rctx, include, "nlohmann")
    _openssl_headers(rctx, include, multiarch)
    _libcrypto(rctx, multiarch)
    rctx.file("WORKSPACE", "workspace(name = \"%s\")\n" % rctx.name)
    rctx.template("BUILD.bazel", rctx.attr._build_file)

mirdcng_system = repository_rule(
    implementation = _mirdcng_system_impl,
    attrs = {
        "include_dir": attr.string(default = "/usr/include"),
        "library_dirs": attr.string_list(default = ["/usr/lib", "/usr/lib64"]),
        "multiarch": attr.string(
            default = "auto",
            doc = "The multiarch folder below include_dir and each of library_dirs " +
                  "whose OpenSSL files are taken (x86_64-linux-gnu); \"\": none; " +
                  "\"auto\": what the compiler ($CC, else gcc) prints for -print-multiarch",
        ),
        "_build_file": attr.label(default = Label("//bazel:system.BUILD.bazel")),
    },
    environ = ["CC"],
    doc = "The system's OpenSSL, CLI11 and nlohmann/json, as declared inputs: " +
          "their digests are in the key of each action that compiles with them.",
)

# Bazel's own rules, under the names that rules_cc and rules_java give them.
_NATIVE_RULES = {
    "cc": [
        "cc_binary",
        "cc_import",
        "cc_library",
        "cc_proto_library",
        "cc_test",
        "cc_toolchain",
        "cc_toolchain_suite",
        "fdo_prefetch_hints",
        "fdo_profile",
        "objc_import",
        "objc_library",
    ],
    "java": [
        "java_binary",
        "java_import",
        "java_library",
        "java_lite_proto_library",
        "java_package_configuration",
        "java_plugin",
        "java_proto_library",
        "java_runtime",
        "java_test",
        "java_toolchain",
    ],
}

def _native_rules_impl(rctx):
    folder = rctx.attr.folder
    rctx.file("WORKSPACE", "workspace(name = \"%s\")\n" % rctx.name)
    rctx.file("BUILD.bazel", "")
    rctx.file(folder + "/BUILD.bazel", 'exports_files(["defs.bzl"])\n')
    rctx.file(folder + "/defs.bzl", "".join([
        '"""Bazel\'s own rules, as %s//%s:defs.bzl names them."""\n' % (rctx.name, folder),
    ] + [
        "\ndef %s(**attrs):\n    native.%s(**attrs)\n" % (rule, rule)
        for rule in _NATIVE_RULES[folder]
    ]))

native_rules = repository_rule(
    implementation = _native_rules_impl,
    attrs = {"folder": attr.string(mandatory = True, values = _NATIVE_RULES.keys())},
    doc = "Bazel's own rules as @NAME//FOLDER:defs.bzl.",
)

def mirdcng_dependencies(bazel_skylib = "/usr/share/bazel/tools/skylib"):
    """Declares what mirdcng's BUILD files load and link, where the workspace
    has not declared it already; `bazel_skylib` is where Debian installs it."""
    maybe(native_rules, name = "rules_cc", folder = "cc")
    maybe(native_rules, name = "rules_java", folder = "java")
    maybe(native.local_repository, name = "bazel_skylib", path = bazel_skylib)
    maybe(mirdcng_system, name = "mirdcng_system")
