/* Preloaded into the program by the whole-program tests: the address space and data limits
   (RLIMIT_AS, RLIMIT_DATA) read as unlimited, while the kernel still holds the process to them.
   The program then loads what its estimate would refuse, and memory runs out for real. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/resource.h>

static int Hidden(int resource) { return resource == RLIMIT_AS || resource == RLIMIT_DATA; }

int getrlimit(__rlimit_resource_t resource, struct rlimit* limit) {
  int (*real)(__rlimit_resource_t, struct rlimit*) = (int (*)(__rlimit_resource_t, struct rlimit*))dlsym(RTLD_NEXT, "getrlimit");
  const int result = real(resource, limit);
  if (result == 0 && Hidden((int)resource)) limit->rlim_cur = RLIM_INFINITY;
  return result;
}

int getrlimit64(__rlimit_resource_t resource, struct rlimit64* limit) {
  int (*real)(__rlimit_resource_t, struct rlimit64*) =
      (int (*)(__rlimit_resource_t, struct rlimit64*))dlsym(RTLD_NEXT, "getrlimit64");
  const int result = real(resource, limit);
  if (result == 0 && Hidden((int)resource)) limit->rlim_cur = RLIM64_INFINITY;
  return result;
}
