#pragma once
// The pictures of the Windows CE pages, by the list indexes the pages use (our own, from
// resources/vorlink.qrc); a null pixmap outside a list.

#include <QPixmap>

// imgListCom (24x24): 0 the port is open, 1 it is not.
QPixmap ComStatusImage(int index);
// imgListMenu (32x32): 0 the boot menu is ready.
QPixmap MenuStatusImage(int index);
