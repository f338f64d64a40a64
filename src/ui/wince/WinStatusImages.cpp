/*
 * Turns a list index into a resource picture. Each list hands FromList its names and their count;
 * the two must agree, as the bounds check relies on the count.
 */
#include "ui/wince/WinStatusImages.h"

#include "ui/wizard/Images.h"

namespace {
QPixmap FromList(const char* const* names, int count, int index) {
  if (index < 0 || index >= count) return QPixmap();
  return ResourcePixmap(QStringLiteral(":/images/%1").arg(QLatin1String(names[index])));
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
