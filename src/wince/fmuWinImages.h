#pragma once
// The pictures of the Windows CE pages, by the list indexes the pages use (our own, from
// resources/vorlink.qrc); a null pixmap outside a list.

#include <QPixmap>

// imgListCom (24x24): 0 the port is open, 1 it is not.
QPixmap ComStatusImage(int index);
// imgListMenu (32x32): 0 the boot menu is ready.
QPixmap MenuStatusImage(int index);
// imgList of the two progress pages (32x32): 0 running, 1 failed, 2 warning, 3 done.
QPixmap JobStatusImage(int index);
// The picture of the progress pages' Stop button.
QIcon StopButtonIcon();
