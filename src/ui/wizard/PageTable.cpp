// The wizard's page graph. Three paths share pages 1 and 2:
//   Windows CE   1, 2 (skipped for single-task models), 9 .. 15, back to 1
//   boot loader  1, 2, 3, 4, 5, back to 1
//   power board  1, 2, 6, 7, 8, back to 1
// Back follows PrevPage, so it skips the confirmation pages (5 to 3, 8 to 6, 13 to 11, 15 to 13).

#include "ui/bootloader/fmuJTAGConfirm.h"
#include "ui/bootloader/fmuJTAGLoad.h"
#include "ui/comm/fmuJTAGConnection.h"
#include "ui/comm/fmuPwrConnection.h"
#include "ui/power/fmuPwrConfirm.h"
#include "ui/power/fmuPwrLoad.h"
#include "ui/wince/fmuFormatConfirm.h"
#include "ui/wince/fmuFormatFlash.h"
#include "ui/wince/fmuIPAddress.h"
#include "ui/wince/fmuLoadWinCE.h"
#include "ui/wince/fmuSetSerial.h"
#include "ui/wince/fmuWinConnection.h"
#include "ui/wince/fmuWinLoadConfirm.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/fmuSelectDevice.h"
#include "ui/wizard/fmuSelectTask.h"

namespace {
// One template argument supplies both the factory and the class the page is found by, so the two
// cannot disagree. Because the class is filled in, TPages delays making the page until its first
// lookup.
template <class TForm>
TPageRow Row(int stepNo, int imageIndex, TPageClass nextPage, TPageClass prevPage) {
  // Made without a parent widget; the list that receives the page deletes it.
  return {[] { return static_cast<TPage*>(new TForm(nullptr)); }, stepNo, imageIndex, nextPage, prevPage,
          PageClass<TForm>()};
}
}  // namespace

// The arguments read step, image, next, previous. No row leads forward to TfmJTAGConnection or
// TfmPwrConnection: TfmSelectTask names TfmWinConnection, so the other two paths open only when
// NextPage is changed before Next looks it up.
std::vector<TPageRow> TPageController::WizardPageTable() {
  // The first row must stay the start page, and it is its own PrevPage, so Back there reports a
  // change to the same page. A confirmation page shares its step and PrevPage with the page after
  // it: TfmFormatConfirm and TfmFormatFlash are both step 6 and go back to TfmSetSerial.
  return {
      Row<TfmSelectDevice>(1, 1, PageClass<TfmSelectTask>(), PageClass<TfmSelectDevice>()),
      Row<TfmSelectTask>(2, 1, PageClass<TfmWinConnection>(), PageClass<TfmSelectDevice>()),
      Row<TfmJTAGConnection>(3, 0, PageClass<TfmJTAGConfirm>(), PageClass<TfmSelectTask>()),
      Row<TfmJTAGConfirm>(4, 2, PageClass<TfmJTAGLoad>(), PageClass<TfmJTAGConnection>()),
      Row<TfmJTAGLoad>(4, 2, PageClass<TfmSelectDevice>(), PageClass<TfmJTAGConnection>()),
      Row<TfmPwrConnection>(3, 0, PageClass<TfmPwrConfirm>(), PageClass<TfmSelectTask>()),
      Row<TfmPwrConfirm>(4, 4, PageClass<TfmPwrLoad>(), PageClass<TfmPwrConnection>()),
      Row<TfmPwrLoad>(4, 4, PageClass<TfmSelectDevice>(), PageClass<TfmPwrConnection>()),
      Row<TfmWinConnection>(3, 0, PageClass<TfmIPAddress>(), PageClass<TfmSelectTask>()),
      Row<TfmIPAddress>(4, 1, PageClass<TfmSetSerial>(), PageClass<TfmWinConnection>()),
      Row<TfmSetSerial>(5, 1, PageClass<TfmFormatConfirm>(), PageClass<TfmIPAddress>()),
      Row<TfmFormatConfirm>(6, 2, PageClass<TfmFormatFlash>(), PageClass<TfmSetSerial>()),
      Row<TfmFormatFlash>(6, 2, PageClass<TfmWinLoadConfirm>(), PageClass<TfmSetSerial>()),
      Row<TfmWinLoadConfirm>(7, 3, PageClass<TfmLoadWinCE>(), PageClass<TfmFormatFlash>()),
      Row<TfmLoadWinCE>(7, 3, PageClass<TfmSelectDevice>(), PageClass<TfmFormatFlash>()),
  };
}

TPageController::TPageController() : TPageController(WizardPageTable()) {}
