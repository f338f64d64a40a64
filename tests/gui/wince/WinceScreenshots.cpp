// vorlink-wince-screenshots OUTDIR: the Windows CE pages after a real run, with no display.
// A vorlink-sim terminal (EBoot console on COM5, BOOTME and TFTP on loopback) is updated
// through the wizard's pages, and the window is saved on the connection page once the
// menu is caught, on the formatting page after the format and on the load page after the
// load. Settings, catalogue and images live in a temporary folder. Exit 0 only when the
// load succeeded and the terminal accepted the image.

#include <csignal>
#include <cstdio>
#include <string>

#include "manager/AppManager.h"
#include "support/LoopbackPort.h"
#include "support/SimProcess.h"
#include "support/WizardShots.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/fmuMain.h"

using shots::Fail;

namespace {
constexpr int kCom = 5;
}

int main(int argc, char* argv[]) {
  const uint16_t netPort = testsupport::FreeLoopbackUdpPort();
  return shots::ShotsMain(
      argc, argv, "vorlink-wince-screenshots",
      {"--eboot", std::to_string(kCom), "--eboot-boot", "signal", "--bootme-port", std::to_string(netPort),
       "--tftp-port", "0", "--model", "7", "--boot-delay", "1", "--llformat-ms", "200", "--format-ms", "1200"},
      [netPort](shots::TShotsRun& run) {
        TAppManager& manager = run.Manager;
        TAppParamsRec& params = manager.Params.AppParams;
        params.DeviceID = 7;
        params.TaskType = 1;
        params.PortNumber = kCom;
        params.DHCPEnabled = false;
        params.IPAddress = "127.0.0.1";
        params.SubnetMask = "255.0.0.0";
        params.Serial = 4660;
        manager.Params.SysParams.PauseBeforeLoad = 200;
        manager.Params.SysParams.FormatFlashTimeout = 20000;
        manager.ApplyParams();
        TWinLoader& loader = GetWinLoader();
        loader.GetBootMeWaiter().Port = netPort;
        loader.GetTrivialFTP().LocalPort = netPort;

        {
          TfmMain main;
          shots::TWizardShots shots(main, run.Out);
          shots.Next("TfmSelectTask");
          shots.Next("TfmWinConnection");
          run.Sim.Signal(SIGUSR2);  // the terminal switched on
          shots.WaitNext(10000, "no boot menu");
          shots.Save("wince-connection-ready.png");
          shots.Next("TfmIPAddress");
          shots.Next("TfmSetSerial");
          shots.Next("TfmFormatConfirm");
          shots.Next("TfmFormatFlash");
          shots.WaitNext(30000, "format");
          shots.Save("wince-format-done.png");
          shots.Next("TfmWinLoadConfirm");
          shots.Next("TfmLoadWinCE");
          shots.WaitNext(60000, "load");
          shots.Save("wince-load-done.png");
          std::string line;
          if (!loader.TaskState.GetSuccess()) Fail("load: " + loader.TaskState.GetMessage());
          if (!run.Sim.WaitForLine("IMAGE ", 5000, &line) || line.rfind("IMAGE OK ", 0) != 0)
            Fail("the terminal's check: " + line);
          std::printf("%s\n", line.c_str());
        }
        loader.ClosePort();
      });
}
