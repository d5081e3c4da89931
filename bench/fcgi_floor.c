/* The FastCGI floor: the cheapest possible persistent responder. It reads
 * the file named by its argument (a page with its CGI header) once, then
 * answers every request with those bytes in one call to libfcgi, without
 * reading the request's input. Started by a FastCGI process manager. */
#include <fcgiapp.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: fcgi_floor PAGE-FILE\n", stderr);
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (!file) {
    perror(argv[1]);
    return 1;
  }
  static char page[1 << 20];
  size_t size = fread(page, 1, sizeof page, file);
  fclose(file);
  if (size == 0 || size == sizeof page) {
    fprintf(stderr, "%s: empty or over 1 MiB\n", argv[1]);
    return 1;
  }
  if (FCGX_Init() != 0) return 1;
  FCGX_Request request;
  if (FCGX_InitRequest(&request, 0, 0) != 0) return 1;
  while (FCGX_Accept_r(&request) >= 0) {
    FCGX_PutStr(page, (int)size, request.out);
    FCGX_Finish_r(&request);
  }
  return 0;
}
