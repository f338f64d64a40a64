// bench_first_paint: the wizard's start-up, from the process's start to the first paint of
// its window, beside a bare Qt window of the same size (a QApplication and a QWidget with a
// label and a button: its first paint loads the fonts, as any window with text does; a blank
// one is shown too), and beside the wizard with all its pages made before the window shows
// (as it was when every page was made at start). Each figure is a whole process: exec, the
// libraries, Qt, the program's own start; the runs of the kinds are interleaved, on Qt's
// offscreen platform, each process on one CPU (VORLINK_BENCH_CPUS, else the last allowed).
//
//   bench_first_paint [RUNS]        the comparison (default 21 runs of each)
//   bench_first_paint --child KIND  one start (blank, bare, wizard, eager); prints the ms

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchPin.h"
#include "BenchStats.h"
#include "comm/MainThreadQueue.h"
#include "manager/AppManager.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/WizardApp.h"
#include "ui/wizard/fmuMain.h"

namespace {

// The first paint of a top-level window ends the child's measurement.
class TFirstPaint : public QObject {
 public:
  explicit TFirstPaint(long long startNs) : StartNs(startNs) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!Done && event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
      Done = true;
      const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
      std::printf("%.3f\n", static_cast<double>(now - StartNs) / 1e6);
      std::fflush(stdout);
      // exit, not quit: quit would close the windows first, and the wizard asks before it closes.
      QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
    return false;
  }

 private:
  long long StartNs;
  bool Done = false;
};

int Child(const std::string& kind, long long startNs) {
  int argc = 1;
  char name[] = "bench_first_paint";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  TFirstPaint watch(startNs);
  app.installEventFilter(&watch);
  if (kind == "blank" || kind == "bare") {
    // "bare": a label and a button, so that its first paint loads the fonts and the style as
    // any window with text must; "blank" paints nothing but its background.
    QWidget window;
    window.setFixedSize(626, 447);
    if (kind == "bare") {
      (new QLabel(QStringLiteral("Vorlink"), &window))->move(16, 16);
      (new QPushButton(QStringLiteral("OK"), &window))->move(391, 411);
    }
    window.show();
    return app.exec();
  }
  InitWizardApplication(app);
  ConnectMainThreadQueue();
  int result = 0;
  {
    std::function<TPageController*()> make;
    if (kind == "eager")
      make = [] {
        auto* controller = new TPageController();
        for (int i = 0; i < controller->Pages->Count(); ++i) controller->Pages->Items(i);
        return controller;
      };
    TfmMain window(make);
    result = app.exec();
  }
  DisconnectMainThreadQueue();
  FreeAppManager();
  return result;
}

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One child start; its time to the first paint, counted from just before exec, in ms
// (kFailed when it printed none).
double RunChild(const char* self, const char* kind) {
  int out[2];
  if (pipe(out) != 0) return bench::kFailed;
  const long long start = NowNs();
  const pid_t pid = fork();
  if (pid == 0) {
    // One CPU for every child: runs of the kinds then compete for the same one alike.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(bench::PairCpus().second, &one);
    sched_setaffinity(0, sizeof one, &one);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const std::string startText = std::to_string(start);
    execl(self, self, "--child", kind, startText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[64];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::atof(text.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && ms > 0 ? ms : bench::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2], std::atoll(argv[3]));
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 21;

  // Every child on the offscreen platform, with a data folder of its own and no COM ports.
  QTemporaryDir home;
  QDir().mkpath(home.filePath("no-ports"));
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("VORLINK_HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("VORLINK_COM_DIR", home.filePath("no-ports").toLocal8Bit().constData(), 1);
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;

  const char* const kinds[] = {"blank", "bare", "wizard", "eager"};
  constexpr int kKinds = 4;
  std::vector<double> times[kKinds];
  for (const char* kind : kinds) RunChild(self, kind);  // warm the page cache: not counted
  for (int run = 0; run < runs; ++run)
    for (int k = 0; k < kKinds; ++k) times[k].push_back(RunChild(self, kinds[k]));

  std::printf("process start to the window's first paint, ms, median (min-max) of %d runs each:\n", runs);
  std::printf("  blank Qt window (626x447)            %s\n", bench::Spread(times[0]).c_str());
  std::printf("  bare Qt window with a label, button  %s\n", bench::Spread(times[1]).c_str());
  std::printf("  wizard, pages made when first shown  %s\n", bench::Spread(times[2]).c_str());
  std::printf("  wizard, every page made first        %s\n", bench::Spread(times[3]).c_str());
  std::printf("ratios to the bare window, run by run, median (min-max):\n");
  std::printf("  wizard                               %s\n", bench::Spread(bench::Ratios(times[2], times[1]), "%.3f").c_str());
  std::printf("  wizard, every page made first        %s\n", bench::Spread(bench::Ratios(times[3], times[1]), "%.3f").c_str());
  for (int k = 0; k < kKinds; ++k) {
    const size_t failed = times[k].size() - bench::Valid(times[k]).size();
    if (failed) std::printf("  %zu run(s) of %s failed and are left out\n", failed, kinds[k]);
  }
  return 0;
}
