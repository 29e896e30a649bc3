"""What every C++ target of mirdcng's BUILD files is compiled with."""

# As CMakeLists.txt compiles the project: C++20, symbols hidden unless
# exported. No warnings are made errors: a user's compiler may warn of more.
MIRDCNG_COPTS = [
    "-std=c++20",
    "-fvisibility=hidden",
    "-fvisibility-inlines-hidden",
]

# What the BUILD files' globs leave out: what is only Windows' (its files
# and its CNG's) and what only the tests link (the platform's and
# mirdutils' fault injection).
LEFT_OUT = [
    "**/*_windows.cc",
    "**/*_bcrypt.cc",
    "**/testing/**",
]

# The project's version, as CMakeLists.txt's project() gives it
# (scripts/test-bazel.sh checks that they agree).
MIRDCNG_VERSION = "1.0.0"
