/*
 * Updates widgets that the caller owns and asks the stop question; nothing is kept between calls.
 */
#include "wince/fmuWinProgress.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <algorithm>

#include "core/Format.h"
#include "wince/fmuWinImages.h"
#include "wizard/Dialogs.h"

void ShowPercent(QProgressBar* bar, QLabel* label, int percent) {
  // Bar and label share the clamped value, so 250 shows as 100 and -5 as 0 in both.
  const int shown = std::clamp(percent, 0, 100);
  bar->setValue(shown);
  // "%.d" would print nothing at all for 0.
  label->setText(ToQString(Format("%d%%", shown)));
}

void ShowJobStatus(QLabel* image, int index, const QPlainTextEdit* memo, int raise) {
  image->setPixmap(JobStatusImage(index));
  // Both positions are relative to the parent widget, so image and memo need the same parent to
  // line up. Only the height changes.
  image->move(image->x(), memo->y() - raise);
}

bool AskStopOperation() {
  return MessageDlg(nullptr, QString::fromUtf8("Остановить операцию?"), QString::fromUtf8("Подтверждение"),
                    QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
