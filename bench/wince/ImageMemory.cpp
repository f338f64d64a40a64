// Peak memory of loading and stamping an image, for sizes from 3 to 65 MiB (goal: the
// growth of the peak within 1.1x the image size). Each measuring runs in a fresh process,
// so nothing of the image's making counts.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchImage.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) {
    // Resident now (the peak so far may still be the forking parent's).
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(statm);
    }
    const double before = static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
    TPosImage image;
    image.LoadFromFile(argv[2]);
    image.ApplyStamp({1234, 7, 14, 5, 9, 3, 26});
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double size = static_cast<double>(image.Data.size()), peak = after.ru_maxrss * 1024.0;
    std::printf("image %8.2f MiB: peak resident %7.1f MiB (%.1f MiB before loading), growth / image = %.3f\n",
                size / 1048576, peak / 1048576, before / 1048576, (peak - before) / size);
    return 0;
  }
  int failed = 0;
  for (size_t size : bench::BenchImageSizes()) {
    bench::TBenchFiles files;
    const std::string file = files.Make(size);
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
      execl("/proc/self/exe", argv[0], "--measure", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  return failed;
}
