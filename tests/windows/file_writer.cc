// A program that holds a file open for writing, as an exporter does while it
// saves: it opens FILE for writing (shared with readers and writers, as the
// C runtime's own streams are), says "ready" on its standard output, and
// lets go once its standard input ends. Share modes hold between the
// programs of one wineserver: the test's other program runs beside it.
//   file_writer.exe FILE
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: file_writer FILE\n", stderr);
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "file_writer: cannot open %s: %lu\n", argv[1], GetLastError());
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  CloseHandle(file);
  return 0;
}
