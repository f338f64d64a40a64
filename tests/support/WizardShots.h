#pragma once
// What the screenshot tools (vorlink-*-screenshots OUTDIR) share: their main() around a
// vorlink-sim terminal, and the wizard's main window driven page by page. Any step that
// does not go as expected throws std::runtime_error, which ends the tool with exit 1.

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class SimProcess;
class TAppManager;
class TPage;
class TfmMain;

namespace shots {

[[noreturn]] void Fail(const std::string& what);

class TWizardShots {
 public:
  TWizardShots(TfmMain& main, QString out) : Main(main), Out(std::move(out)) {}

  TPage* Page() const;
  // The current page's class name; empty without a page.
  QString PageName() const;
  // Presses the button of that name inside scope; it must be there and enabled.
  void Click(QWidget* scope, const char* name);
  // Presses Next; the page that comes must be the expected one.
  void Next(const char* expected);
  // Processes events until done holds.
  void WaitUntil(const std::function<bool()>& done, int timeoutMs, const char* what);
  // Until Next is enabled.
  void WaitNext(int timeoutMs, const char* what);
  // The window as OUTDIR/name; the file's path goes to stdout.
  void Save(const char* name);

 private:
  TfmMain& Main;
  QString Out;
};

// What a tool's run gets, all set up.
struct TShotsRun {
  SimProcess& Sim;
  const std::string& Images;  // model 7's image files, made by the simulator
  const QString& Out;         // OUTDIR, created
  TAppManager& Manager;       // the catalogue loaded, model 7's image folder set to Images
};

// main() of a tool: OUTDIR from the command line, the offscreen display unless another is
// set, the settings and catalogue in a temporary folder (VORLINK_HOME), vorlink-sim with
// simArgs and its COM folder exported, model 7's images, the application with the
// main-thread queue. Then run. Exit code 0 when run returns, 1 when anything threw (said
// on stderr after the tool's name), 2 for a wrong command line.
int ShotsMain(int argc, char* argv[], const char* tool, const std::vector<std::string>& simArgs,
              const std::function<void(TShotsRun&)>& run);

}  // namespace shots
