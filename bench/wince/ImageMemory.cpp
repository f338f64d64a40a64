// Peak memory of loading and stamping a 64 MiB image (goal: within 2.5x the image size).
// The measuring runs in a fresh process, so nothing of the image's making counts.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "BenchImage.h"

int main(int argc, char** argv) {
  const double size = 64.0 * 1024 * 1024;
  if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    TPosImage image;
    image.LoadFromFile(argv[2]);
    image.ApplyStamp({1234, 7, 14, 5, 9, 3, 26});
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("image %.0f MiB: peak resident %.1f MiB (%.1f MiB before loading), peak / image = %.2f\n",
                size / 1048576, after.ru_maxrss / 1024.0, before.ru_maxrss / 1024.0, after.ru_maxrss * 1024.0 / size);
    return 0;
  }
  const std::string file = MakeBenchImageFile();
  pid_t child = fork();
  if (child == 0) {
    execl("/proc/self/exe", argv[0], "--measure", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::remove(file.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
