/*
 * Maps the pages' picture indexes to embedded PNG resources; each function owns a name list and
 * leaves the loading to FromList.
 */
#include "wince/fmuWinImages.h"

#include <QIcon>

#include "wizard/Images.h"

namespace {
// The count must match the list's length, as it is the only bound checked. Index 1 of the job list
// loads ":/images/status/Failed.png".
QPixmap FromList(const char* const* names, int count, int index) {
  if (index < 0 || index >= count) return QPixmap();
  // Registers the resources before the path below is looked up.
  InitWizardResources();
  return QPixmap(QStringLiteral(":/images/%1.png").arg(QLatin1String(names[index])));
}
}  // namespace

QPixmap ComStatusImage(int index) {
  static const char* const kNames[] = {"wince/PortOpen", "wince/PortClosed"};
  return FromList(kNames, 2, index);
}

QPixmap MenuStatusImage(int index) {
  static const char* const kNames[] = {"wince/MenuReady"};
  return FromList(kNames, 1, index);
}

QPixmap JobStatusImage(int index) {
  // The same status pictures as the other load pages.
  static const char* const kNames[] = {"status/Busy", "status/Failed", "status/Warning", "status/Done"};
  return FromList(kNames, 4, index);
}

QIcon StopButtonIcon() {
  static const char* const kNames[] = {"button/Stop"};
  return QIcon(FromList(kNames, 1, 0));
}
