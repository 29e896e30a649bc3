// Writes FILE to standard output as the framework's hosts read it: through
// the pipe create_cng77_pipe makes of it, which serves a sealed file's
// content and any other file as it is.
//
// usage: pipe-cat FILE
#include <cstdio>

#include "mirdcng/mirdcng.h"
#include "mirdutils/mirdutils.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::FILE* stream = std::fopen(argv[1], "rb");
  if (stream == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  int err = 0;
  zulpipe* pipe = create_cng77_pipe(stream, argv[1], false, err);
  if (pipe == nullptr) {
    std::fprintf(stderr, "cannot open %s as a pipe (result code %d)\n", argv[1], err);
    std::fclose(stream);
    return 1;
  }
  char chunk[4096];
  long long got = 0;
  while ((got = zulread(pipe, chunk, sizeof chunk)) > 0) {
    std::fwrite(chunk, 1, static_cast<std::size_t>(got), stdout);
  }
  zulclose(pipe);
  std::fclose(stream);
  return got < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
