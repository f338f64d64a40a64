#pragma once
// The program's pictures (our own, from resources/vorlink.qrc), by the names and indexes
// the forms use. Icons made from them are drawn greyed when their button is disabled.

#include <QIcon>
#include <QPixmap>
#include <QString>

// The host's caption pictures: "Serial" (0), "Info" (1), "Flash" (2), "Load" (3),
// "PngImage4" (4); a null pixmap outside the range.
QPixmap CaptionImage(int index);
constexpr int kCaptionImageCount = 5;

// File state of the device page: 0 missing, 1 present.
QPixmap FileStateImage(int index);

// Task page pictures: 0/1 Windows CE, 2/3 boot loader, 4/5 power board; the first of each
// pair for an available task, the second for an unavailable one.
QPixmap TaskImage(int index);

// Button images: "About", "Settings", "Refresh", "Folder", "Stop", ...; and the program's picture.
QIcon ButtonIcon(const char* name);
QPixmap ProgramImage();
// The program's picture as the windows' icon, read when first drawn.
QIcon ProgramIcon();

// Status of the load and progress pages: 0 running, 1 failed, 2 warning, 3 done; a null
// pixmap outside the range.
QPixmap StatusImage(int index);

// A picture of the resources by its path (":/images/caption/Info"), the resources registered
// first; a null pixmap for a path that holds no picture.
QPixmap ResourcePixmap(const QString& path);

// Makes sure the resources of the static library are registered.
void InitWizardResources();
