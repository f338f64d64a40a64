/*
 * Drives the load pages' rate label from a progress model sized by the run's files. Start makes a
 * fresh model, Show feeds it a reading and prints its snapshot, and Clear drops it, so Show does
 * nothing until the next Start.
 */
#include "ui/wizard/RunProgress.h"

#include <QLabel>

#include "comm/ProgressText.h"
#include "comm/TaskState.h"
#include "platform/Platform.h"
#include "ui/wizard/Dialogs.h"

void TRunRateLabel::Start(const std::vector<std::string>& files) {
  int64_t total = 0;
  for (const std::string& file : files) {
    bool regular = false;
    uint64_t size = 0;
    // A 300-byte file listed beside a directory gives a total of 300.
    if (platform::FileSizeOf(file, regular, size) && regular) total += static_cast<int64_t>(size);
  }
  Model.emplace(total);
  if (Label) Label->clear();
}

void TRunRateLabel::Show(const TTaskState& state) {
  if (!Model || !Label) return;
  Model->Update(state);
  Label->setText(ToQString(FormatRateAndTimeLeft(Model->Snapshot())));
}

void TRunRateLabel::Clear() {
  Model.reset();
  if (Label) Label->clear();
}

void ShowLoadHeading(QLabel* heading, bool finished, bool success) {
  const char* text = !finished ? "Дождитесь окончания загрузки" : success ? "Загрузка завершена" : "Загрузка не выполнена";
  heading->setText(QString::fromUtf8(text));
}
