// Loaded into a road's processes (LD_PRELOAD) for the crash test's control:
// every sync they ask for does nothing, as on a system that ignores them, so
// that the checks must find results lost or not durable, or they see nothing.
// Declared without the system's headers, whose own declarations these are;
// seen from outside, whatever the build hides by default.
#define MIRDCNG_INTERPOSED extern "C" __attribute__((visibility("default")))
MIRDCNG_INTERPOSED int fsync(int /*descriptor*/) { return 0; }
MIRDCNG_INTERPOSED int fdatasync(int /*descriptor*/) { return 0; }
MIRDCNG_INTERPOSED int syncfs(int /*descriptor*/) { return 0; }
MIRDCNG_INTERPOSED void sync() {}
MIRDCNG_INTERPOSED int sync_file_range(int /*descriptor*/, long /*offset*/,
                                       long /*length*/, unsigned /*flags*/) {
  return 0;
}
